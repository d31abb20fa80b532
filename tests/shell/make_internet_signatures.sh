#!/usr/bin/env bash
# Makes the internet update's signature fixtures in OUT_DIR with Debian's
# minisign: a test-only maker key and an unknown one, made afresh on every
# run (no private key is kept), and signatures over the given firmware file
# under the names the test serves it as.
#   make_internet_signatures.sh OUT_DIR FIRMWARE.tfw
set -euo pipefail

firmware=$(realpath "$2")
source "$(dirname "$0")/../signature_fixture_folder.sh"
fixture_folder_begin make_internet_signatures "$1"

# sign KEY NAME SIGNATURE COMMENT: signs the firmware's bytes as file NAME.
sign() {
    cp "$firmware" "$2"
    minisign -S -s "$1" -m "$2" -x "$3" -t "$4" >/dev/null
    rm -f "$2"
}
sign maker.key TP_42_A_R110.tfw good-R110.minisig "brimlo=1 model=42 version=R110 file=TP_42_A_R110.tfw"
sign maker.key TP_42_A_R106.tfw good-R106.minisig "brimlo=1 model=42 version=R106 file=TP_42_A_R106.tfw"
sign other.key TP_42_A_R110.tfw unknown-key.minisig "brimlo=1 model=42 version=R110 file=TP_42_A_R110.tfw"
sign maker.key TP_42_A_R110.tfw version-differs.minisig "brimlo=1 model=42 version=R109 file=TP_42_A_R110.tfw"
sign maker.key TP_42_A_R110.tfw model-differs.minisig "brimlo=1 model=15 version=R110 file=TP_42_A_R110.tfw"
sign maker.key TP_42_A_R110.tfw other-name.minisig "brimlo=1 model=42 version=R110 file=TP_42_A_R111.tfw"

fixture_folder_end
