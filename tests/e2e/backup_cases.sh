#!/usr/bin/env bash
# Whole-program cases of brimlo-cli update --backup DIR on the simulated
# controller, each process a new one; --sim-state keeps the controllers
# between them. One case a run:
#   backup_cases.sh CASE CLI DECODER DEMO_DIR WORK_DIR [EMULATOR]
# The backup is held against the memory an earlier run left
# (--sim-memory-out), which the update then replaces.
set -euo pipefail

case_name=$1 cli_built=$2 decoder=$3 demo_dir=$4 work=$5
emulator=${6:-}
source "$(dirname "$0")/e2e_lib.sh"
e2e_cli_case backup
history=$state/history.jsonl
cp "$demo_dir/brimlo-demo.tfw" demo.tfw
# The demo layout on a fast link, with the version the update brings.
sed -e 's/^report_us = .*/report_us = 0/' -e 's/^version = .*/version = 0x0123\nupdated_version = 0x0124/' \
    -e 's/^\[controller\]$/[controller]\nserial = PANEL-7/' "$demo_dir/brimlo-demo.ini" >fast.ini

run() { e2e_run "$cli" "$@"; }

regions_of() { grep '^region' "${1:-state.txt}" || true; }
mode_of_controller() { awk '/^mode /{print $2; exit}' "${1:-state.txt}"; }

# old.tfw: the demo firmware with other bytes in one application record, so
# that the memory before an update of demo.tfw is not the memory after it.
make_old_file() {
    run unpack demo.tfw demo.hex
    [ "$status" -eq 0 ] || fail "unpack failed: $(cat err.txt)"
    /usr/bin/python3 - demo.hex old.hex <<'PY'
import sys
out, seen = [], 0
for line in open(sys.argv[1]).read().splitlines():
    b = bytearray.fromhex(line[1:]) if line.startswith(":") else None
    if b and b[3] == 0 and b[0] > 0:
        seen += 1
        if seen == 30:
            b[4] ^= 0x5A
            b[-1] = -sum(b[:-1]) & 0xFF
            line = ":" + b.hex().upper()
    out.append(line)
open(sys.argv[2], "w").write("\n".join(out) + "\n")
PY
    run pack old.hex old.tfw
    [ "$status" -eq 0 ] || fail "pack failed: $(cat err.txt)"
}

# same_memory A.hex B.hex: the HEX files hold the same byte at every address,
# but that with two bytes per address a read's first six bytes are the copy
# of the reset vector the memory keeps at byte 0x2800.
same_memory() { e2e_compare_hex "$1" "$2" vector || fail "$1 is not the memory $2 holds"; }

# history_check PYTHON: the assertions run on `records`, the history's lines.
history_check() {
    /usr/bin/python3 - "$history" "$1" <<'PY' || fail "history: $(cat "$history" 2>/dev/null)"
import json, sys
records = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
exec(sys.argv[2])
PY
}

sim=(--simulate --sim-config fast.ini --sim-state state.txt)

case "$case_name" in
single)
    make_old_file
    expect 0 update -q old.tfw "${sim[@]}" --sim-memory-out before.hex
    mkdir saved
    expect 0 update -q demo.tfw "${sim[@]}" --backup saved --sim-memory-out after.hex
    files=(saved/*)
    [ "${#files[@]}" -eq 1 ] || fail "not one backup: ${files[*]}"
    [[ "$(basename "${files[0]}")" =~ ^PANEL-7-[0-9]{8}T[0-9]{6}Z\.hex$ ]] || fail "backup named ${files[0]}"
    same_memory "${files[0]}" before.hex
    cmp -s before.hex after.hex && fail "the update did not change the memory"
    # The backup goes back in: packed and flashed, it is the old memory.
    expect 0 pack "${files[0]}" back.tfw
    expect 0 update -q back.tfw "${sim[@]}" --sim-memory-out restored.hex
    cmp -s restored.hex before.hex || fail "the backup flashed back is not the memory before"
    # The history names the backup of the run that saved one, and only there.
    history_check '
assert len(records) == 3, records
assert "backup" not in records[0] and "backup" not in records[2], records
r = records[1]
assert r["outcome"] == "verified" and r["backup"].replace("\\", "/") == "'"${files[0]}"'", r
keys = list(r)
assert keys[keys.index("sha256") + 1] == "backup", keys
'
    expect 0 history
    ;;
read_fault)
    # The bootloader loses a reply in the middle of the read-back: the update
    # stops before the erase, the memory stays, the controller waits in
    # download mode and the update stays pending for the next run.
    expect 0 update -q demo.tfw "${sim[@]}"
    cp state.txt before.txt
    { cat fast.ini; } | sed 's/^unplug_after_reports = 0$/drop_reply = 12/' >drop.ini
    mkdir saved
    expect 1 update demo.tfw --simulate --sim-config drop.ini --sim-state state.txt --backup saved
    grep -qF "the firmware backup could not be read: " err.txt || fail "no reason: $(cat err.txt)"
    grep -qF "; nothing was erased" err.txt || fail "the erase is not told of: $(cat err.txt)"
    grep -qF " Fail to update Touchscreen. Please, Retry again." out.txt || fail "status: $(cat out.txt)"
    grep -qF " Updating..." out.txt && fail "the programming began: $(cat out.txt)"
    [ -z "$(ls saved)" ] || fail "a failed backup left a file: $(ls saved)"
    [ "$(regions_of)" = "$(regions_of before.txt)" ] || fail "the memory changed"
    [ "$(mode_of_controller)" = download ] || fail "the controller left download mode"
    [ -e "$ini" ] || fail "the update is no longer pending"
    history_check 'assert records[-1]["outcome"] == "failed" and "backup" not in records[-1], records'
    # The next run takes it up in download mode and saves the backup then.
    expect 0 update -q "${sim[@]}" --backup saved
    [ "$(ls saved | wc -l)" -eq 1 ] || fail "the take-up saved no backup: $(ls saved)"
    ;;
line_two)
    # Line mode: one backup per controller, each named by its serial number
    # (the second has none: by its location), each the memory it held.
    make_old_file
    cat fast.ini >bus.ini
    printf '[controller 2]\nproduct_id = 0x0103\nversion = 0x0123\nupdated_version = 0x0124\n' >>bus.ini
    sed -n '/^\[bootloader\]/,/^\[faults\]/p' fast.ini | grep -v '^\[faults\]' |
        sed -e 's/^\[bootloader\]/[bootloader 2]/' -e 's/^\[link\]/[link 2]/' >>bus.ini
    line=(--simulate --sim-config bus.ini --sim-state state.txt)
    expect 0 update --all --force old.tfw "${line[@]}" --sim-memory-out before.hex
    mkdir "saved"
    expect 0 update --all --force demo.tfw "${line[@]}" --backup saved
    ls saved >names.txt
    [ "$(wc -l <names.txt)" -eq 2 ] || fail "not two backups: $(cat names.txt)"
    grep -qE '^PANEL-7-[0-9]{8}T[0-9]{6}Z\.hex$' names.txt || fail "no backup by serial: $(cat names.txt)"
    grep -qE '^sim-2-[0-9]{8}T[0-9]{6}Z\.hex$' names.txt || fail "no backup by location: $(cat names.txt)"
    same_memory saved/PANEL-7-*.hex before.sim-1.hex
    same_memory saved/sim-2-*.hex before.sim-2.hex
    history_check '
last = sorted(records[-2:], key=lambda r: r["location"])
assert [r["location"] for r in last] == ["sim-1", "sim-2"], last
names = open("names.txt").read().split()
assert all(r["outcome"] == "verified" for r in last), last
assert [r["backup"].replace("\\", "/") for r in last] == ["saved/" + n for n in sorted(names)], last
'
    ;;
refusals)
    # The folder is checked before the scan: the controller is never asked
    # (the state file is not even written) and no history is recorded.
    expect 0 update -q demo.tfw "${sim[@]}"
    cp state.txt before.txt
    lines_before=$(wc -l <"$history")
    touch plain
    for folder in nosuch plain; do
        for mode in single line; do
            extra=()
            [ "$mode" = line ] && extra=(--device sim-1)
            expect 1 update demo.tfw "${extra[@]}" "${sim[@]}" --backup "$folder"
            case $folder in
            nosuch) grep -qF "the backup folder nosuch does not exist" err.txt || fail "$mode: $(cat err.txt)" ;;
            plain) grep -qF "the backup folder plain is not a folder" err.txt || fail "$mode: $(cat err.txt)" ;;
            esac
            grep -q "Touchscreen\|asking" out.txt && fail "$mode: the run went on: $(cat out.txt)"
        done
    done
    cmp -s state.txt before.txt || fail "the state changed"
    [ "$(wc -l <"$history")" -eq "$lines_before" ] || fail "a refused run was recorded"
    expect 2 update demo.tfw "${sim[@]}" --backup ""
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS ($case_name)"
