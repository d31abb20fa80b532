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

# raw ARGS...: runs the program with ARGS, standard input and output as the
# caller redirects them, byte for byte (e2e_run drops CRs); messages in
# err.txt.
raw() {
    set +e
    if [ -n "$emulator" ]; then
        "$emulator" "$cli" "$@" 2>err.txt
    else
        "$cli" "$@" 2>err.txt
    fi
    status=$?
    set -e
    tr -d '\r' <err.txt >err.clean && mv err.clean err.txt
}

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

: >no-input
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
    expect 1 "missing.tfw: cannot open the file: " "$cli" unpack missing.tfw out.hex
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
    e2e_place "$cli" alone/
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
streams)
    # "-" is standard input and output; bytes pass unchanged both ways, so a
    # pipe of pack into unpack gives the CR LF text back, and a file name
    # that starts with '-' is taken after "--".
    run "$cli" pack demo.hex demo.tfw
    raw pack - packed.tfw <demo.hex
    [ "$status" -eq 0 ] || fail "pack from standard input: $(cat err.txt)"
    cmp packed.tfw demo.tfw || fail "pack - wrote another file than pack demo.hex"
    raw pack demo.hex - <no-input >piped.tfw
    [ "$status" -eq 0 ] && cmp piped.tfw demo.tfw || fail "pack to standard output: $(cat err.txt)"
    raw unpack - - <demo.tfw >piped.hex
    [ "$status" -eq 0 ] && cmp piped.hex demo-crlf.hex || fail "unpack - -: $(cat err.txt)"
    raw unpack - back.hex <demo.tfw
    [ "$status" -eq 0 ] && cmp back.hex demo-crlf.hex || fail "unpack from standard input: $(cat err.txt)"
    cp demo.hex ./-dashed.hex
    run "$cli" pack -- -dashed.hex -dashed.tfw
    [ "$status" -eq 0 ] && cmp ./-dashed.tfw demo.tfw || fail "pack -- -dashed.hex: $(cat err.txt)"
    expect 2 "unknown option -dashed.hex" "$cli" pack -dashed.hex out.tfw
    expect 2 "unexpected argument extra" "$cli" pack -- demo.hex out.tfw extra
    # A refused input from standard input is named so.
    raw unpack - out.hex <demo.hex
    [ "$status" -eq 1 ] && grep -qF "standard input: the decoding library does not accept the file" err.txt ||
        fail "unpack of a HEX text from standard input: $status $(cat err.txt)"
    raw pack - out.tfw <no-input
    [ "$status" -eq 1 ] && grep -qF "standard input: the text ends without an end-of-file record" err.txt ||
        fail "pack of an empty standard input: $status $(cat err.txt)"
    [ ! -e out.tfw ] && [ ! -e out.hex ] || fail "a refused run wrote a file"
    ;;
json_results)
    # Every command that prints a result prints it as one JSON object with
    # "schema", "outcome" and "exitCode"; what the run did not come to is
    # null. The exit code in the object is the program's.
    run "$cli" pack demo.hex demo.tfw
    json_case() {
        local want=$1 outcome=$2
        shift 2
        run "$cli" "$@"
        [ "$status" -eq "$want" ] || fail "exit $status instead of $want for: $*: $(cat out.txt err.txt)"
        /usr/bin/python3 -c '
import json, sys
lines = open("out.txt").read().splitlines()
assert len(lines) == 1, lines
o = json.loads(lines[0])
assert o["schema"] == 1 and o["exitCode"] == int(sys.argv[1]) and o["outcome"] == sys.argv[2], o
assert (o["message"] is None) == (o["exitCode"] == 0), o
for key in sys.argv[3:]:
    name, _, value = key.partition("=")
    assert json.dumps(o[name]) == value, (name, o[name])' "$want" "$outcome" "${json_keys[@]}" ||
            fail "--json of $*: $(cat out.txt)"
    }
    json_keys=(textBytes=780 'output="again.tfw"')
    json_case 0 packed pack --json demo.hex again.tfw
    json_keys=(textBytes=null output=null)
    json_case 1 failed pack --json missing.hex again.tfw
    json_keys=('output="back.hex"')
    json_case 0 unpacked unpack --json demo.tfw back.hex
    json_keys=(bytes=8 'regions=["1,0,4"]')
    json_case 0 written images --json --family 2 --region 1,0,4 demo.tfw -o images.hex
    json_keys=(bytes=null output=null)
    json_case 1 failed images --json --family 1 --region 1,0,16 --region 1,8,4 demo.tfw -o images.hex
    json_keys=(passed=true)
    json_case 0 passed check --json demo.tfw
    printf 'not a firmware file\n' >foreign.tfw
    json_keys=(passed=false)
    json_case 1 refused check --json foreign.tfw
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "ok ($case_name)"
