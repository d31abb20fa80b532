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
header="index vendor product kind access width input output location serial path description"
line_of() { sed -n "$1p" out.txt | tr -s ' '; }
# field N ROW: the Nth column of table row ROW (counted from 1).
field() { sed -n "$2p" out.txt | awk -v n="$1" '{print $n}'; }

case $case_name in
    simulated_controller)
        printf '[controller]\nproduct_id = 0x0205\nmanufacturer = Maker\nproduct = Panel 7\n' >sim.ini
        run devices --simulate --sim-config sim.ini
        expect_status 0
        [ "$(line_of 1)" = "$header" ] || fail "header: $(sed -n 1p out.txt)"
        row=$(sed -n 2p out.txt)
        [ "$(field 9 2) $(field 10 2)" = "sim-1 -" ] || fail "location and serial: $row"
        # A simulated device shows as Windows writes device paths there, and
        # as a device node on Linux.
        if [ -n "$emulator" ]; then
            path_parts=('\\?\brimlo-sim#vid_' "&pid_0205#1#")
        else
            path_parts=("/dev/brimlo-sim/vid_" "&pid_0205/1/")
        fi
        for part in "0x0205" "HID" "read/write" "65" "${path_parts[@]}" "Maker Panel 7"; do
            [[ "$row" == *"$part"* ]] || fail "row lacks '$part': $row"
        done
        [ "$(wc -l <out.txt)" -eq 2 ] || fail "more than one device: $(cat out.txt)"
        run devices --json --simulate --sim-config sim.ini
        expect_status 0
        /usr/bin/python3 - out.txt <<'PY' || fail "devices --json: $(cat out.txt)"
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1])]
assert len(rows) == 1, rows
row = rows[0]
assert row["productId"] == 0x0205 and row["kind"] == "hid" and row["canRead"] and row["canWrite"], row
assert row["inputReportLength"] == 65 and row["description"] == "Maker Panel 7", row
assert row["path"].startswith("/dev/brimlo-sim/") or row["path"].startswith("\\\\?\\brimlo-sim#"), row
assert row["location"] == "sim-1" and row["serial"] is None and row["schema"] == 1, row
assert row["model"] is None and row["version"] is None, row
assert sorted(row) == ["canRead", "canWrite", "contactWidth", "description", "index", "inputReportLength", "kind",
                       "location", "model", "outputReportLength", "path", "productId", "schema", "serial", "vendorId",
                       "version"], sorted(row)
PY
        # Two controllers of one model: told apart by location and serial.
        printf '[controller]\nserial = PANEL-0001\n[controller 2]\nlocation = hub-1.4\nserial = PANEL-0002\n' >two.ini
        run devices --simulate --sim-config two.ini
        expect_status 0
        [ "$(field 9 2) $(field 10 2)" = "sim-1 PANEL-0001" ] || fail "first row: $(cat out.txt)"
        [ "$(field 9 3) $(field 10 3)" = "hub-1.4 PANEL-0002" ] || fail "second row: $(cat out.txt)"
        # Every row's path starts under the heading's "path".
        start=$(($(sed -n 1p out.txt | grep -bo ' path ' | cut -d: -f1) + 2))
        for n in 2 3; do
            case "$(sed -n "${n}p" out.txt | cut -c$start)" in
                / | \\) ;;
                *) fail "the columns are not aligned: $(cat out.txt)" ;;
            esac
        done
        run devices --json --simulate --sim-config two.ini
        expect_status 0
        /usr/bin/python3 - out.txt <<'PY' || fail "devices --json of two: $(cat out.txt)"
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1])]
assert [(r["location"], r["serial"]) for r in rows] == [("sim-1", "PANEL-0001"), ("hub-1.4", "PANEL-0002")], rows
PY
        ;;
    real_buses)
        # Whatever this machine has, the scan runs and the table prints; the
        # build machines have none of the maker's controllers.
        run devices
        expect_status 0
        [ "$(line_of 1)" = "$header" ] || fail "header: $(sed -n 1p out.txt)"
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
        ;;
    *)
        fail "unknown case"
        ;;
esac
