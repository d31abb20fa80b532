#!/usr/bin/env bash
# Whole-program cases of brimlo-cli pack, unpack, images, check and keys. One case a run:
#   cli_cases.sh CASE CLI DECODER_NAME NO_ENTRY_LIBRARY DATA_DIR WORK_DIR [EMULATOR]
# CLI is the built program (beside the decoding library DECODER_NAME);
# EMULATOR, when given, runs it (Wine for the Windows build). Files are
# passed by relative names from WORK_DIR, which both systems read alike.
set -euo pipefail

case_name=$1 cli=$2 decoder_name=$3 no_entry_library=$4 data_dir=$5 work=$6
emulator=${7:-}
source "$(dirname "$0")/e2e_lib.sh"
e2e_use_build_prefix "$cli"
e2e_enter "$work"

# run PROGRAM ARGS...: see e2e_run.
run() { e2e_run "$@"; }

# expect STATUS TEXT PROGRAM ARGS...: the run ends with STATUS and its
# message contains TEXT.
expect() {
    local want=$1 text=$2
    shift 2
    run "$@"
    [ "$status" -eq "$want" ] || fail "exit $status instead of $want for: $* ($(cat err.txt))"
    grep -qF -- "$text" err.txt || fail "message lacks '$text' for: $*: $(cat err.txt)"
}

# The HEX writer's checksum, for records written here.
record() {
    /usr/bin/python3 -c '
import sys
b = bytes.fromhex(sys.argv[1])
print(":" + b.hex().upper() + "%02X" % (-sum(b) & 0xFF))' "$1"
}

cp "$data_dir/demo-family2.hex" demo.hex
sed 's/$/\r/' demo.hex >demo-crlf.hex
demo_regions=(--region 1,0x0000,0x0004 --region 1,0x1400,0x9C00 --region 3,0xF80000,0x0018)

case "$case_name" in
pack_unpack_round_trip)
    run "$cli" pack demo.hex demo.tfw
    [ "$status" -eq 0 ] || fail "pack: $(cat err.txt)"
    run "$cli" unpack demo.tfw back.hex
    [ "$status" -eq 0 ] || fail "unpack: $(cat err.txt)"
    cmp back.hex demo-crlf.hex || fail "unpacked text differs from the CR LF source"
    # Packing CR LF text, and text without a final line ending, gives the same.
    printf '%s' "$(cat demo-crlf.hex)" >no-final-newline.hex
    for source in demo-crlf.hex no-final-newline.hex; do
        run "$cli" pack "$source" again.tfw
        [ "$status" -eq 0 ] || fail "pack $source: $(cat err.txt)"
        run "$cli" unpack again.tfw again.hex
        cmp again.hex demo-crlf.hex || fail "$source does not round-trip"
    done
    ;;
pack_refusals)
    { record 0100000011; record 0100010022; echo ":0100020033CC"; record 00000001; } >bad-checksum.hex
    { record 0100000011; printf '%s\r%s\n' "$(record 0100010022)" "$(record 00000001)"; } >stray-cr.hex
    { record 0100000011; } >no-eof.hex
    { record 0100000011; echo "0100010022DC"; } >no-colon.hex
    { record 0100000011; echo ":05000000AABB00"; } >short.hex
    { record "7B000000$(printf 'A5%.0s' $(seq 123))"; record 00000001; } >long.hex
    : >empty.hex
    { record 02000000AA11; record 0100010022; record 00000001; } >two-values.hex
    expect 1 "two-values.hex: line 1 and line 2 give address 0x00000001 two values (0x11, then 0x22)" \
        "$cli" pack two-values.hex out.tfw
    expect 1 "bad-checksum.hex: line 3: checksum mismatch" "$cli" pack bad-checksum.hex out.tfw
    expect 1 "stray-cr.hex: line 2: carriage return inside the line" "$cli" pack stray-cr.hex out.tfw
    expect 1 "no-eof.hex: the text ends without an end-of-file record" "$cli" pack no-eof.hex out.tfw
    expect 1 "no-colon.hex: line 2: does not begin with ':'" "$cli" pack no-colon.hex out.tfw
    expect 1 "short.hex: line 2: shorter than its record needs" "$cli" pack short.hex out.tfw
    expect 1 "long.hex: line 1: longer than 255 characters" "$cli" pack long.hex out.tfw
    expect 1 "empty.hex: the text ends without an end-of-file record" "$cli" pack empty.hex out.tfw
    expect 1 "missing.hex: cannot open the file" "$cli" pack missing.hex out.tfw
    [ ! -e out.tfw ] || fail "a refused file was packed"
    # A byte given twice with one value is no conflict.
    { record 02000000AA11; record 0100010011; record 00000001; } >same-value.hex
    run "$cli" pack same-value.hex out.tfw
    [ "$status" -eq 0 ] || fail "a repeated byte of one value was refused: $(cat err.txt)"
    expect 2 "usage: brimlo-cli pack" "$cli" pack demo.hex
    ;;
unpack_refusals)
    printf 'not a firmware file\n' >foreign.tfw
    run "$cli" pack demo.hex demo.tfw
    head -c 100 demo.tfw >cut.tfw
    expect 1 "foreign.tfw: the decoding library does not accept the file" "$cli" unpack foreign.tfw out.hex
    expect 1 "cut.tfw: the decoding library does not accept the file" "$cli" unpack cut.tfw out.hex
    expect 1 "missing.tfw: no such file" "$cli" unpack missing.tfw out.hex
    [ ! -e out.hex ] || fail "a refused file was unpacked"
    ;;
images_demo_layout)
    run "$cli" pack demo.hex demo.tfw
    run "$cli" images --family 2 "${demo_regions[@]}" demo.tfw -o images.hex
    [ "$status" -eq 0 ] || fail "images: $(cat err.txt)"
    # The first record of the file is F0 5D 9B 66 D1 87 7D FF: with two bytes
    # per address the image starts 87 04 04 00 00 00 7D FF, and the region at
    # 0x1400 (byte address 0x2800) begins with the six original bytes.
    grep -q '^:080000008704040000007DFF' images.hex || fail "first image bytes: $(head -2 images.hex)"
    grep -q '^:10280000F05D9B66D187' images.hex || fail "boot copy: $(grep -m1 ':102800' images.hex)"
    [ "$(tail -1 images.hex | tr -d '\r')" = ":00000001FF" ] || fail "no end-of-file record"
    # The output is a firmware text in its own right.
    run "$cli" pack images.hex images.tfw
    [ "$status" -eq 0 ] || fail "images output does not pack: $(cat err.txt)"
    ;;
images_refusals)
    run "$cli" pack demo.hex demo.tfw
    printf 'not a firmware file\n' >foreign.tfw
    # Values the command line cannot take are a wrong command line (2); a
    # layout no device could report fails the work (1).
    expect 2 "--family: 4 is not between 1 and 3" "$cli" images --family 4 --region 1,0,4 demo.tfw -o out.hex
    expect 2 "at most 6 regions" "$cli" images --family 1 --region 1,0,1 --region 1,1,1 --region 1,2,1 \
        --region 1,3,1 --region 1,4,1 --region 1,5,1 --region 1,6,1 demo.tfw -o out.hex
    expect 2 "--region: 1,0 is not TYPE,START,LENGTH" "$cli" images --family 1 --region 1,0 demo.tfw -o out.hex
    expect 2 "--region: 1,0x,4: START 0x is not a number" "$cli" images --family 1 --region 1,0x,4 demo.tfw -o out.hex
    expect 2 "--region: 0xFF,0,4: TYPE 0xFF is not between 0 and 254" "$cli" images --family 1 --region 0xFF,0,4 demo.tfw -o out.hex
    expect 1 "region 1 (1,0,4294967295): too large" "$cli" images --family 2 --region 1,0,0xFFFFFFFF demo.tfw -o out.hex
    expect 1 "region 1 (1,0,16) and region 2 (1,8,4) overlap" "$cli" images --family 1 --region 1,0,16 --region 1,8,4 demo.tfw -o out.hex
    expect 1 "foreign.tfw: the decoding library does not accept the file" "$cli" images --family 1 --region 1,0,4 foreign.tfw -o out.hex
    [ ! -e out.hex ] || fail "a refused run wrote images"
    # Bytes no region holds are written nowhere, and said so.
    { record 080000000102030405060708; record 00000001; } >eight.hex
    run "$cli" pack eight.hex eight.tfw
    run "$cli" images --family 1 --region 1,0,4 eight.tfw -o four.hex
    [ "$status" -eq 0 ] || fail "images of a partly fitting file: $(cat err.txt)"
    grep -qxF "brimlo-cli: warning: eight.tfw: 4 bytes of the file lie outside every region of the controller and were not written" err.txt ||
        fail "no warning of the bytes outside: $(cat err.txt)"
    rm -f four.hex
    expect 2 "usage: brimlo-cli images" "$cli" images --family 1 demo.tfw -o out.hex
    expect 2 "usage: brimlo-cli images" "$cli" images --family 1 --region 1,0,4 demo.tfw
    expect 2 "usage:" "$cli" no-such-command
    run "$cli" --help
    [ "$status" -eq 0 ] || fail "--help ended with $status"
    grep -qF "brimlo-cli update" out.txt || fail "--help does not list the commands on standard output"
    ;;
decoder_missing)
    run "$cli" pack demo.hex demo.tfw
    mkdir alone
    cp "$cli" alone/
    lonely=alone/$(basename "$cli")
    expect 1 "demo.tfw: the decoding library is not usable (cannot load" "$lonely" images --family 1 --region 1,0,4 demo.tfw -o out.hex
    grep -qF "$decoder_name" err.txt || fail "the message does not name $decoder_name: $(cat err.txt)"
    expect 1 "the decoding library is not usable (cannot load" "$lonely" unpack demo.tfw out.hex
    cp "$no_entry_library" "alone/$decoder_name"
    expect 1 "has no entry point tvXes_GetDecodedSize" "$lonely" images --family 1 --region 1,0,4 demo.tfw -o out.hex
    [ ! -e out.hex ] || fail "a run without a decoder wrote output"
    ;;
check_signatures)
    # A maker's key made for this run; the file signed as makers sign theirs.
    minisign -G -W -p maker.pub -s maker.key >/dev/null
    minisign -G -W -p other.pub -s other.key >/dev/null
    key_id=$(sed -n 's/^untrusted comment: minisign public key //p' maker.pub)
    name=ABC_15_X_R124.tfw
    cp "$data_dir/demo-family2.tfw" "$name"
    minisign -S -s maker.key -m "$name" -t "brimlo=1 model=15 version=R124 file=$name" >/dev/null
    sha=$(sha256sum "$name" | cut -d' ' -f1)

    run "$cli" check "$name" --trusted-key maker.pub
    [ "$status" -eq 0 ] || fail "check of a good file: $(cat out.txt err.txt)"
    for line in "file: $name" "sha256: $sha" "check: passed" \
        "signature: good, key $key_id (model 15, version R124)"; do
        grep -qxF -- "$line" out.txt || fail "check lacks '$line': $(cat out.txt)"
    done
    grep -q '^data: 0x[0-9A-F]*-0x[0-9A-F]* ([0-9]* bytes)$' out.txt || fail "check shows no data extent: $(cat out.txt)"

    run "$cli" check "$name" --trusted-key maker.pub --json
    /usr/bin/python3 -c '
import json, sys
o = json.loads(open("out.txt").read())
s = o["signature"]
assert o["passed"] and o["sha256"] == sys.argv[1], o
assert (s["standing"], s["keyId"], s["model"], s["version"]) == ("signed", sys.argv[2], "15", "R124"), s' \
        "$sha" "$key_id" || fail "check --json: $(cat out.txt)"

    # Without a key the file goes through, saying so; with another key only,
    # it is refused.
    run "$cli" check "$name"
    [ "$status" -eq 0 ] && grep -qxF "not signed: no trusted key" out.txt || fail "no key: $(cat out.txt err.txt)"
    run "$cli" check "$name" --trusted-key other.pub
    [ "$status" -eq 1 ] && grep -qF "which is not trusted" out.txt || fail "other key: $(cat out.txt err.txt)"

    # Renamed after signing, and one byte changed.
    cp "$name" ABC_15_X_R125.tfw
    cp "$name.minisig" ABC_15_X_R125.tfw.minisig
    run "$cli" check ABC_15_X_R125.tfw --trusted-key maker.pub
    [ "$status" -eq 1 ] && grep -qF "renamed after signing" out.txt || fail "renamed: $(cat out.txt err.txt)"
    /usr/bin/python3 -c '
import sys
b = bytearray(open(sys.argv[1], "rb").read()); b[-1] ^= 1; open(sys.argv[1], "wb").write(b)' "$name"
    run "$cli" check "$name" --trusted-key maker.pub
    [ "$status" -eq 1 ] && grep -qF "changed after signing" out.txt || fail "changed byte: $(cat out.txt err.txt)"
    ;;
keys_listing)
    minisign -G -W -p maker.pub -s maker.key >/dev/null
    key_id=$(sed -n 's/^untrusted comment: minisign public key //p' maker.pub)
    run "$cli" keys --trusted-key maker.pub
    [ "$status" -eq 0 ] && grep -qE "^$key_id +command line +maker.pub$" out.txt || fail "keys: $(cat out.txt err.txt)"
    run "$cli" keys --trusted-key maker.pub --json
    /usr/bin/python3 -c '
import json, sys
o = json.loads(open("out.txt").read())
assert [(k["id"], k["origin"], k["revoked"]) for k in o["keys"]] == [(sys.argv[1], "command line", False)], o' \
        "$key_id" || fail "keys --json: $(cat out.txt)"
    printf 'untrusted comment: x\nnot base64\n' >broken.pub
    expect 1 "--trusted-key broken.pub: not a minisign public key" "$cli" keys --trusted-key broken.pub
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "ok ($case_name)"
