#!/usr/bin/env bash
# Whole-program cases of brimlo-cli read on the simulated controller, each
# process a new one; --sim-state keeps the controller between them. One case
# a run:
#   read_cases.sh CASE CLI DECODER DEMO_DIR WORK_DIR [EMULATOR]
# What read saves is held against the simulated memory (--sim-memory-out),
# and taken back through pack and update.
set -euo pipefail

case_name=$1 cli_built=$2 decoder=$3 demo_dir=$4 work=$5
emulator=${6:-}
source "$(dirname "$0")/e2e_lib.sh"
e2e_cli_case read
cp "$demo_dir/brimlo-demo.tfw" demo.tfw
# The demo layout on a fast link, with the version the update brings.
sed -e 's/^report_us = .*/report_us = 0/' -e 's/^version = .*/version = 0x0123\nupdated_version = 0x0124/' \
    "$demo_dir/brimlo-demo.ini" >fast.ini

run() { e2e_run "$cli" "$@"; }

mode_of_controller() { awk '/^mode /{print $2; exit}' "${1:-state.txt}"; }


# read_to_stdout FILE ARGS...: read - with standard output kept byte for
# byte in FILE (e2e_run drops CRs), messages in err.txt.
read_to_stdout() {
    local file=$1
    shift
    set +e
    if [ -n "$emulator" ]; then
        "$emulator" "$cli" read - "$@" >"$file" 2>err.txt
    else
        "$cli" read - "$@" >"$file" 2>err.txt
    fi
    status=$?
    set -e
}

sim=(--simulate --sim-config fast.ini --sim-state state.txt)

case "$case_name" in
family2_round_trip)
    expect 0 update -q demo.tfw "${sim[@]}"
    cp state.txt programmed.txt
    expect 0 read out.hex "${sim[@]}" --sim-memory-out memory.hex
    grep -qF "saved 3 regions (79928 bytes) to out.hex" out.txt || fail "no saved line: $(cat out.txt)"
    [ "$(mode_of_controller)" = normal ] || fail "the controller is not back in normal mode"
    cmp -s <(grep '^region' state.txt) <(grep '^region' programmed.txt) || fail "read changed the memory"
    e2e_compare_hex out.hex memory.hex vector-moved || fail "the read file and the memory differ"
    # The file, packed, puts the same memory into an erased controller.
    expect 0 pack out.hex back.tfw
    expect 0 update -q back.tfw --simulate --sim-config fast.ini --sim-state fresh.txt --sim-memory-out back.hex
    cmp -s memory.hex back.hex || fail "the packed read did not give the same memory back"
    # To standard output: the same bytes, CR LF and all; messages apart.
    read_to_stdout stdout.hex "${sim[@]}"
    [ "$status" -eq 0 ] || fail "read - failed: $(cat err.txt)"
    cmp -s stdout.hex out.hex || fail "read - wrote other bytes than read out.hex"
    grep -qF "saved 3 regions (79928 bytes) to standard output" err.txt || fail "no message on stderr: $(cat err.txt)"
    expect 0 read --json again.hex "${sim[@]}"
    grep -qF '"outcome":"read"' out.txt || fail "no read outcome: $(cat out.txt)"
    grep -qF '"bytes":79928' out.txt || fail "no byte count: $(cat out.txt)"
    grep -qF '{"length":24,"start":16252928,"type":3}' out.txt || fail "the type-3 region is not listed: $(cat out.txt)"
    ;;
family1_byte_for_byte)
    # One byte per address: the read file is the memory file itself.
    /usr/bin/python3 - <<'PY'
def record(kind, address, data):
    b = bytes([len(data), address >> 8 & 0xFF, address & 0xFF, kind]) + bytes(data)
    return ":" + b.hex().upper() + "%02X" % (-sum(b) & 0xFF) + "\n"
text = "".join(record(0, a, [(a + i) * 7 & 0xFF for i in range(16)]) for a in range(0, 0x300, 16))
text += record(0, 0x2000, list(range(9))) + ":00000001FF\n"
open("family1.hex", "w").write(text)
open("family1.ini", "w").write("[bootloader]\nfamily = 1\npacket_size = 48\nregion = 1, 0x0000, 0x0401\n"
                               "region = 3, 0x2000, 0x0010\n[link]\nreport_us = 0\nreenumerate_ms = 200\n")
PY
    expect 0 pack family1.hex family1.tfw
    expect 0 update -q family1.tfw --simulate --sim-config family1.ini --sim-state state.txt
    expect 0 read -q out.hex --simulate --sim-config family1.ini --sim-state state.txt --sim-memory-out memory.hex
    [ -z "$(cat out.txt)" ] || fail "-q printed: $(cat out.txt)"
    cmp -s out.hex memory.hex || fail "the read file is not the memory byte for byte"
    ;;
unplugged)
    # The controller leaves the bus in the middle of the read: no file, the
    # one already there untouched, exit 1 with the reason.
    expect 0 update -q demo.tfw "${sim[@]}"
    printf 'earlier\n' >out.hex
    { cat fast.ini; echo "unplug_after_reports = 40"; } | sed '/^unplug_after_reports = 0$/d' >unplug.ini
    expect 1 read out.hex --simulate --sim-config unplug.ini --sim-state state.txt
    grep -qF "brimlo-cli: the firmware was not read: the device could not be read: it left the bus" err.txt ||
        fail "no reason given: $(cat err.txt)"
    [ "$(cat out.hex)" = earlier ] || fail "the file already there was changed"
    [ ! -e out.hex.part ] || fail "the temporary file was left behind"
    expect 1 read new.hex --simulate --sim-config unplug.ini --sim-state state.txt
    [ ! -e new.hex ] && [ ! -e new.hex.part ] || fail "a failed read left a file"
    ;;
never_enters)
    # A controller that never takes the download-mode request: the read ends
    # once the mode wait is over, says where it looked, and writes nothing.
    expect 0 update -q demo.tfw "${sim[@]}"
    { cat fast.ini; printf '[faults]\nstall_normal_writes = 1\n'; } >deaf.ini
    expect 1 read out.hex --mode-wait 1 --simulate --sim-config deaf.ini --sim-state state.txt
    grep -qF "no bootloader showed up at sim-1 within 1 s" err.txt || fail "no reason given: $(cat err.txt)"
    [ ! -e out.hex ] && [ ! -e out.hex.part ] || fail "a read that never began left a file"
    ;;
waiting_in_download_mode)
    # A controller found in download mode is read and left there.
    expect 0 update -q demo.tfw "${sim[@]}"
    sed -i 's/^mode normal$/mode download/' state.txt
    expect 0 read out.hex "${sim[@]}"
    grep -qF "warning: the controller was found in download mode and stays there" err.txt ||
        fail "no warning: $(cat err.txt)"
    grep -qF "asking the controller" out.txt && fail "a controller in download mode was asked again: $(cat out.txt)"
    [ "$(mode_of_controller)" = download ] || fail "the controller was restarted"
    expect 0 pack out.hex back.tfw
    ;;
refusals)
    # The output is checked before the controller is touched: the state file
    # is not even written, so the controller never left normal mode.
    expect 0 update -q demo.tfw "${sim[@]}"
    cp state.txt before.txt
    expect 1 read nosuch/out.hex "${sim[@]}"
    grep -qF "brimlo-cli: nosuch/out.hex: the folder nosuch does not exist" err.txt || fail "missing folder: $(cat err.txt)"
    mkdir taken.hex
    expect 1 read taken.hex "${sim[@]}"
    grep -qF "brimlo-cli: taken.hex: a folder stands at that name" err.txt || fail "folder at the name: $(cat err.txt)"
    mkdir blocked.hex.part
    expect 1 read blocked.hex "${sim[@]}"
    grep -qF "brimlo-cli: blocked.hex: cannot write the file there: " err.txt || fail "unwritable: $(cat err.txt)"
    grep -q "reading\|asking" out.txt && fail "the controller was touched: $(cat out.txt)"
    cmp -s state.txt before.txt || fail "the state changed"
    # Command lines that name no output, or put JSON beside the firmware.
    expect 2 read "${sim[@]}"
    grep -qF "OUT.hex is required" err.txt || grep -qF "OUT.hex" err.txt || fail "no OUT named: $(cat err.txt)"
    expect 2 read --json - "${sim[@]}"
    grep -qF -- "--json cannot share standard output with OUT.hex -" err.txt || fail "json with -: $(cat err.txt)"
    expect 2 read out.hex --sim-state state.txt
    grep -qF -- "--sim-state needs --simulate" err.txt || fail "sim option alone: $(cat err.txt)"
    # A selector that names nothing lists what is there.
    expect 1 read out.hex --device nowhere "${sim[@]}"
    grep -qF -- "--device nowhere names no controller; these are there:" err.txt || fail "selector: $(cat err.txt)"
    grep -qF "sim-1" err.txt || fail "the controller is not listed: $(cat err.txt)"
    [ ! -e out.hex ] || fail "a refused read left a file"
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS ($case_name)"
