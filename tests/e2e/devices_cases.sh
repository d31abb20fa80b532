#!/usr/bin/env bash
# Whole-program cases of brimlo-cli devices. One case a run:
#   devices_cases.sh CASE CLI WORK_DIR [EMULATOR]
# EMULATOR, when given, runs the program (Wine for the Windows build).
set -euo pipefail

case_name=$1 cli=$2 work=$3
emulator=${4:-}
source "$(dirname "$0")/e2e_lib.sh"
e2e_enter "$work"
# The single-instance mutex of the case's own, beside the other cases.
export BRIMLO_OBJECT_TAG=e2e-devices-$case_name-$$

# run ARGS...: runs brimlo-cli with ARGS, see e2e_run.
run() { e2e_run "$cli" "$@"; }

expect_status() {
    [ "$status" -eq "$1" ] || fail "exit $status instead of $1: $(cat err.txt)"
}

# The columns are as wide as their widest cells: compared with blanks squeezed.
header="location serial mode model version"
line_of() { sed -n "$1p" out.txt | tr -s ' '; }
# field N ROW: the Nth column of table row ROW (counted from 1).
field() { sed -n "$2p" out.txt | awk -v n="$1" '{print $n}'; }

# check_json PYTHON: runs PYTHON with `o`, the one object of out.txt.
check_json() {
    /usr/bin/python3 -c "
import json
lines = open('out.txt').read().splitlines()
assert len(lines) == 1, lines
o = json.loads(lines[0])
assert o['schema'] == 1, o
$1" || fail "JSON: $(cat out.txt)"
}

case $case_name in
    simulated_controller)
        printf '[controller]\nproduct_id = 0x0205\nmanufacturer = Maker\nproduct = Panel 7\nversion = 0x0124\n' >sim.ini
        run devices --simulate --sim-config sim.ini
        expect_status 0
        [ "$(line_of 1)" = "$header" ] || fail "header: $(sed -n 1p out.txt)"
        # The model is the product text's last word; the version as the
        # dialog shows it.
        [ "$(field 1 2) $(field 2 2) $(field 3 2) $(field 4 2) $(field 5 2)" = "sim-1 - normal 7 HM124" ] ||
            fail "row: $(sed -n 2p out.txt)"
        [ "$(wc -l <out.txt)" -eq 2 ] || fail "more than one controller: $(cat out.txt)"
        # -v: the controller's interfaces below it, with their paths. A
        # simulated device shows as Windows writes device paths there, and as
        # a device node on Linux.
        run devices -v --simulate --sim-config sim.ini
        expect_status 0
        if [ -n "$emulator" ]; then
            path_parts=('\\?\brimlo-sim#vid_' "&pid_0205#1#")
        else
            path_parts=("/dev/brimlo-sim/vid_" "&pid_0205/1/")
        fi
        for part in "${path_parts[@]}"; do
            grep -qF -- "$part" out.txt || fail "no path with '$part': $(cat out.txt)"
        done
        grep -qE '^1 +0x0205 +HID +read/(write)? +65 +65 ' out.txt || fail "devices -v: $(cat out.txt)"
        # A Windows device path is one word of some 80 characters: only a
        # Linux path, which breaks after a "/", keeps the table to 80 columns.
        if [ -z "$emulator" ]; then
            awk 'length > 80 { exit 1 }' out.txt || fail "devices -v is wider than 80 columns: $(cat out.txt)"
        fi
        run devices --json --simulate --sim-config sim.ini
        expect_status 0
        check_json '
[c] = o["controllers"]
assert (c["location"], c["serial"], c["mode"], c["model"], c["version"]) == ("sim-1", None, "normal", "7", "HM124"), c
assert c["path"].startswith("/dev/brimlo-sim/") or c["path"].startswith("\\\\?\\brimlo-sim#"), c
[i] = c["interfaces"]
assert i["path"] == c["path"] and i["productId"] == 0x0205 and i["kind"] == "hid" and i["canWrite"], i
assert sorted(c) == ["interfaces", "location", "mode", "model", "path", "serial", "version"], sorted(c)'
        # Two controllers of one model: told apart by location and serial.
        printf '[controller]\nserial = PANEL-0001\n[controller 2]\nlocation = hub-1.4\nserial = PANEL-0002\n' >two.ini
        run devices --simulate --sim-config two.ini
        expect_status 0
        # A row's cells wrap within 80 columns (the model here); each row's
        # first line starts with its location.
        awk 'length > 80 { exit 1 }' out.txt || fail "devices is wider than 80 columns: $(cat out.txt)"
        [ "$(grep -E '^[^ ]' out.txt | sed 1d | awk '{print $1, $2}' | tr '\n' ' ')" = "sim-1 PANEL-0001 hub-1.4 PANEL-0002 " ] ||
            fail "rows: $(cat out.txt)"
        # Every row's version starts under the heading's "version".
        start=$(($(sed -n 1p out.txt | grep -bo ' version' | cut -d: -f1) + 2))
        for row in $(grep -nE '^[^ ]' out.txt | sed 1d | cut -d: -f1); do
            [ "$(sed -n "${row}p" out.txt | cut -c$start)" = R ] || fail "the columns are not aligned: $(cat out.txt)"
        done
        run devices --json --simulate --sim-config two.ini
        expect_status 0
        check_json '
assert [(c["location"], c["serial"]) for c in o["controllers"]] == [("sim-1", "PANEL-0001"), ("hub-1.4", "PANEL-0002")], o'
        ;;
    download_mode)
        # A controller left waiting in download mode (its state kept by
        # --sim-state) shows so; the bootloader tells no model or version,
        # and the listing leaves the state as it found it.
        run devices --simulate --sim-state state.txt
        expect_status 0
        grep -qx "mode normal" state.txt || fail "no state written: $(cat state.txt)"
        sed -i 's/^mode normal$/mode download/' state.txt
        run devices --simulate --sim-state state.txt
        expect_status 0
        [ "$(field 1 2) $(field 3 2) $(field 4 2) $(field 5 2)" = "sim-1 download - -" ] || fail "row: $(cat out.txt)"
        run devices --json --simulate --sim-state state.txt
        check_json '
[c] = o["controllers"]
assert "pid_0010" in c["path"], c
assert c["mode"] == "download" and c["model"] is None and c["version"] is None, c'
        grep -qx "mode download" state.txt || fail "the state changed: $(cat state.txt)"
        # info of the same controller: in download mode, no texts.
        run info --json --simulate --sim-state state.txt
        expect_status 0
        check_json '
assert o["downloadMode"] is True and o["productId"] == 16 and o["location"] == "sim-1", o
assert o["model"] is None and o["version"] is None and o["manufacturer"] is None, o'
        ;;
    info_of_several)
        printf '[controller]\nserial = PANEL-0001\nproduct = Panel 15\n[controller 2]\nlocation = hub-1.4\nserial = PANEL-0002\nproduct = Panel 21\nversion = 0x0125\n' >two.ini
        run info --simulate --sim-config two.ini
        expect_status 0
        grep -qF "2 controllers are connected" out.txt || fail "info does not count them: $(cat out.txt)"
        for selector in hub-1.4 PANEL-0002; do
            run info --device "$selector" --simulate --sim-config two.ini
            expect_status 0
            grep -qx " Product : Panel 21" out.txt && grep -qx " Version : R125" out.txt ||
                fail "info --device $selector: $(cat out.txt)"
            grep -qF "controllers are connected" out.txt && fail "a chosen controller is counted: $(cat out.txt)"
        done
        run info --json --device PANEL-0001 --simulate --sim-config two.ini
        check_json '
assert (o["controllers"], o["location"], o["serial"], o["model"]) == (2, "sim-1", "PANEL-0001", "15"), o'
        run info --device nowhere --simulate --sim-config two.ini
        expect_status 1
        grep -qF -- "--device nowhere names no controller" err.txt && grep -qF "hub-1.4" err.txt ||
            fail "info of no such controller: $(cat err.txt)"
        ;;
    real_buses)
        # Whatever this machine has, the scan runs and the listing prints;
        # the build machines have none of the maker's controllers.
        run devices
        expect_status 0
        [ "$(cat out.txt)" = "no controllers" ] || [ "$(line_of 1)" = "$header" ] || fail "listing: $(cat out.txt)"
        run devices --json
        expect_status 0
        check_json 'assert isinstance(o["controllers"], list), o'
        if [ "$(cat out.txt)" = '{"controllers":[],"schema":1}' ]; then
            # No controller: nothing that looks like one, only nulls.
            run info --json
            expect_status 1
            check_json '
assert o["controllers"] == 0 and o["productId"] is None and o["downloadMode"] is None, o
assert all(o[k] is None for k in ("location", "serial", "model", "path", "version", "manufacturer", "product")), o'
        fi
        ;;
    refusals)
        printf '[controller]\nproduct_id = 16\n' >bad.ini
        run devices --simulate --sim-config bad.ini
        expect_status 1
        grep -qF "bad.ini: line 2: product_id 16 is the download-mode product id" err.txt || fail "$(cat err.txt)"
        run devices --sim-config bad.ini
        expect_status 2
        grep -qF -- "--sim-config needs --simulate" err.txt || fail "$(cat err.txt)"
        run devices --simulate --sim-config
        expect_status 2
        run devices extra
        expect_status 2
        run devices --sim-state state.txt
        expect_status 2
        grep -qF -- "--sim-state needs --simulate" err.txt || fail "$(cat err.txt)"
        ;;
    *)
        fail "unknown case"
        ;;
esac
