#!/usr/bin/env bash
# Makes the signature table's fixtures in OUT_DIR with Debian's minisign: two
# test-only key pairs made afresh on every run (no private key is kept in the
# tree), a firmware file's bytes, and the signatures minisign writes for it.
# The table test derives its other cases (edited comment, flipped bits, line
# ends ...) from these.
set -euo pipefail

source "$(dirname "$0")/../signature_fixture_folder.sh"
fixture_folder_begin make_signature_fixtures "$1"

name=ABC_15_X_R124.tfw
# Any bytes do: the signature does not read the container.
head -c 3000 /dev/urandom >"$name"

sign() {  # sign KEY SIGNATURE-FILE [minisign options...]
    local key=$1 signature=$2
    shift 2
    minisign -S -s "$key" -m "$name" -x "$signature" "$@" >/dev/null
}
sign maker.key good.minisig -t "brimlo=1 model=15 version=R124 file=$name"
sign maker.key legacy.minisig -l -t "brimlo=1 model=15 version=R124 file=$name"
sign other.key other-key.minisig -t "brimlo=1 model=15 version=R124 file=$name"
sign maker.key not-bound.minisig

# The maker's key id, as minisign names it in the public key's comment.
sed -n 's/^untrusted comment: minisign public key //p' maker.pub >revoked-keys

fixture_folder_end
