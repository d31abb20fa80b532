#!/usr/bin/env bash
# Makes the signature table's fixtures in OUT_DIR with Debian's minisign: two
# test-only key pairs made afresh on every run (no private key is kept in the
# tree), a firmware file's bytes, and the signatures minisign writes for it.
# The table test derives its other cases (edited comment, flipped bits, line
# ends ...) from these.
set -euo pipefail

out_dir=$1
if ! command -v minisign >/dev/null; then
    echo "make_signature_fixtures: minisign is missing (run scripts/setup)" >&2
    exit 1
fi

work=$(mktemp -d "${out_dir}.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

minisign -G -W -p maker.pub -s maker.key >/dev/null
minisign -G -W -p other.pub -s other.key >/dev/null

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

rm -f maker.key other.key
rm -rf "$out_dir"
mv "$work" "$out_dir"
trap - EXIT
