#!/usr/bin/env bash
# Whole-program cases of brimlo-cli devices. One case a run:
#   devices_cases.sh CASE CLI WORK_DIR [EMULATOR]
# EMULATOR, when given, runs the program (Wine for the Windows build).
set -euo pipefail

case_name=$1 cli=$2 work=$3
emulator=${4:-}
source "$(dirname "$0")/e2e_lib.sh"
e2e_enter "$work"

# run ARGS...: runs brimlo-cli with ARGS, see e2e_run.
run() { e2e_run "$cli" "$@"; }

expect_status() {
    [ "$status" -eq "$1" ] || fail "exit $status instead of $1: $(cat err.txt)"
}

header="index  vendor  product  kind  access      width  input  output  path  description"

case $case_name in
    simulated_controller)
        printf '[controller]\nproduct_id = 0x0205\nmanufacturer = Maker\nproduct = Panel 7\n' >sim.ini
        run devices --simulate --sim-config sim.ini
        expect_status 0
        [ "$(sed -n 1p out.txt)" = "$header" ] || fail "header: $(sed -n 1p out.txt)"
        row=$(sed -n 2p out.txt)
        for part in "0x0205" "HID" "read/write" "65" '\\?\brimlo-sim#vid_' "&pid_0205#1#" "Maker Panel 7"; do
            [[ "$row" == *"$part"* ]] || fail "row lacks '$part': $row"
        done
        [ "$(wc -l <out.txt)" -eq 2 ] || fail "more than one device: $(cat out.txt)"
        ;;
    real_buses)
        # Whatever this machine has, the scan runs and the table prints; the
        # build machines have none of the maker's controllers.
        run devices
        expect_status 0
        [ "$(sed -n 1p out.txt)" = "$header" ] || fail "header: $(sed -n 1p out.txt)"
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
