#!/usr/bin/env bash
# Whole-program cases of brimlo-cli bootload on the simulated controller. One
# case a run:
#   bootload_cases.sh CASE CLI DEMO_DIR WORK_DIR [EMULATOR]
# DEMO_DIR holds the demo firmware and its simulator configuration; files
# are copied into WORK_DIR and passed by relative names.
set -euo pipefail

case_name=$1 cli=$2 demo_dir=$3 work=$4
emulator=${5:-}
source "$(dirname "$0")/e2e_lib.sh"
e2e_use_build_prefix "$cli"
e2e_enter "$work"
# The single-instance mutex of the case's own, beside the other cases.
export BRIMLO_OBJECT_TAG=e2e-bootload-$case_name-$$
cp "$demo_dir/brimlo-demo.tfw" "$demo_dir/brimlo-demo.ini" .
# The demo layout on a link without delay, so that the cases run fast.
sed 's/^report_us = .*/report_us = 0/' brimlo-demo.ini >fast.ini

# run ARGS...: runs brimlo-cli with ARGS, see e2e_run.
run() { e2e_run "$cli" "$@"; }

# expect STATUS TEXT ARGS...: the run ends with STATUS and its output or
# message contains TEXT.
expect() {
    local want=$1 text=$2
    shift 2
    run "$@"
    [ "$status" -eq "$want" ] || fail "exit $status instead of $want for: $* ($(cat err.txt))"
    grep -qF -- "$text" out.txt err.txt || fail "output lacks '$text' for: $*: $(cat out.txt err.txt)"
}

case "$case_name" in
demo_success)
    expect 0 "100% Success to update Touchscreen" bootload --simulate --sim-config fast.ini \
        --sim-memory-out memory.hex brimlo-demo.tfw
    for stage in "70% Download mode start." "80% Updating..." "90% Verifying..."; do
        grep -qF -- "$stage" out.txt || fail "no stage '$stage'"
    done
    run images --family 2 --region 1,0x0000,0x0004 --region 1,0x1400,0x9C00 \
        --region 3,0xF80000,0x0018 brimlo-demo.tfw -o images.hex
    [ "$status" -eq 0 ] || fail "images failed: $(cat err.txt)"
    cmp memory.hex images.hex || fail "the simulated memory differs from the region images"
    # --json: one result object and no progress; -vv: every report on
    # standard error, from the first query to the reset.
    run bootload --json -vv --simulate --sim-config fast.ini brimlo-demo.tfw
    [ "$status" -eq 0 ] || fail "bootload --json -vv: $(cat err.txt)"
    /usr/bin/python3 -c '
import json
[line] = open("out.txt").read().splitlines()
o = json.loads(line)
assert (o["schema"], o["outcome"], o["exitCode"], o["message"]) == (1, "verified", 0, None), o
assert o["file"] == "brimlo-demo.tfw" and o["bytesVerified"] > 0, o' || fail "bootload --json: $(cat out.txt)"
    grep -qE '^   report 1 sent query at [0-9.]+ s \(\+[0-9.]+ ms\)$' err.txt || fail "no first report: $(head -3 err.txt)"
    grep -qE '^   report [0-9]+ received read back 0x[0-9A-F]+, [0-9]+ bytes at ' err.txt || fail "no read-back reply: $(cat err.txt)"
    tail -1 err.txt | grep -qE '^   report [0-9]+ sent reset ' || fail "the reset is not last: $(tail -3 err.txt)"
    run bootload -v --simulate --sim-config fast.ini brimlo-demo.tfw
    grep -q "report 1 " out.txt err.txt && fail "-v alone shows the reports"
    ;;
faults)
    # Each fault makes the run fail with a message that says what happened,
    # and the memory is still written. The demo's programming ends before
    # its 600th report; its read-back runs past the 1500th.
    unplug_in_verify=1000
    for case in "unplug_after_reports = 20|erasing or programming the device failed" \
        "corrupt_readback = 5|the device's memory did not read back as programmed" \
        "drop_reply = 9|a read-back reply did not answer its request" \
        "fail_open = 3|the verification could not open the device" \
        "unplug_after_reports = UNPLUG_IN_VERIFY|the verification could not read the device"; do
        IFS='|' read -r fault message <<<"$case"
        fault=${fault/UNPLUG_IN_VERIFY/$unplug_in_verify}
        { cat fast.ini; echo "[faults]"; echo "$fault"; } | grep -v '^unplug_after_reports = 0' >fault.ini
        expect 1 "Fail to update Touchscreen. Please, Retry again." bootload --simulate --sim-config fault.ini \
            --sim-memory-out memory.hex brimlo-demo.tfw
        grep -qF -- "$message" err.txt || fail "no message '$message' with $fault: $(cat err.txt)"
        [ -s memory.hex ] || fail "no memory written with $fault"
        grep -qF "100%" out.txt && fail "success shown with $fault"
    done
    { cat fast.ini; echo "[faults]"; echo "fail_open = 1"; } | grep -v '^unplug_after_reports = 0' >fault.ini
    expect 1 "cannot open the device" bootload --simulate --sim-config fault.ini brimlo-demo.tfw
    ;;
shapes)
    # with_bootloader FILE LINES...: fast.ini with the [bootloader] section
    # replaced by LINES.
    with_bootloader() {
        local file=$1
        shift
        { awk '/^\[/ { skip = ($0 == "[bootloader]") } !skip' fast.ini; echo "[bootloader]"; printf '%s\n' "$@"; } >"$file"
    }
    # Two bytes per address with an odd packet size: every packet carries
    # whole addresses, so even the type-3 region, never read back, holds
    # its image.
    run images --family 2 --region 1,0x0,0x4 --region 3,0xF80000,0x18 brimlo-demo.tfw -o images.hex
    [ "$status" -eq 0 ] || fail "images failed: $(cat err.txt)"
    for size in 15 57; do
        with_bootloader odd.ini "family = 2" "packet_size = $size" "region = 1, 0x0, 0x4" "region = 3, 0xF80000, 0x18"
        expect 0 "100% Success to update Touchscreen" bootload --simulate --sim-config odd.ini \
            --sim-memory-out memory.hex brimlo-demo.tfw
        cmp memory.hex images.hex || fail "packet size $size: the simulated memory differs from the region images"
    done
    # Overlapping or repeated regions are refused at the query: nothing is
    # erased or programmed, so the memory is what a run that never got
    # through the open leaves.
    for regions in "region = 1, 0x0, 0x20|region = 3, 0x10, 0x20" "region = 1, 5120, 8|region = 1, 5120, 8"; do
        IFS='|' read -r first second <<<"$regions"
        with_bootloader overlap.ini "family = 2" "packet_size = 56" "$first" "$second"
        { cat overlap.ini; echo "[faults]"; echo "fail_open = 1"; } | grep -v '^unplug_after_reports = 0' >untouched.ini
        run bootload --simulate --sim-config untouched.ini --sim-memory-out untouched.hex brimlo-demo.tfw
        expect 1 "the device reports regions that overlap or repeat" bootload --simulate --sim-config overlap.ini \
            --sim-memory-out memory.hex brimlo-demo.tfw
        cmp memory.hex untouched.hex || fail "$regions: the refused run changed the memory"
    done
    ;;
refusals)
    expect 2 "usage" bootload brimlo-demo.tfw
    expect 2 "usage" bootload --simulate
    expect 2 "usage" bootload --device x --sim-memory-out m.hex brimlo-demo.tfw
    expect 2 "--sim-config needs --simulate" bootload --sim-config fast.ini --device x brimlo-demo.tfw
    expect 1 "cannot open the device no-such-device" bootload --device no-such-device brimlo-demo.tfw
    expect 2 "--device PATH is needed" bootload brimlo-demo.tfw
    printf '[bootloader]\nfamily = 7\n' >family7.ini
    expect 1 "the device reports a family code other than 1, 2 or 3" bootload --simulate --sim-config family7.ini brimlo-demo.tfw
    expect 1 "brimlo-demo.ini" bootload --simulate --sim-config fast.ini brimlo-demo.ini
    ;;
stopped)
    # Ctrl-C while programming: the conversation ends before its next packet,
    # the memory is still written out, and nothing is reported as done.
    sed 's/^report_us = .*/report_us = 10000/' brimlo-demo.ini >slow.ini
    "$cli" bootload --simulate --sim-config slow.ini --sim-memory-out memory.hex brimlo-demo.tfw >out.txt 2>err.txt &
    pid=$!
    for _ in $(seq 600); do
        grep -qF "80% Updating..." out.txt && break
        sleep 0.05
    done
    kill -INT "$pid"
    set +e
    wait "$pid"
    status=$?
    set -e
    [ "$status" -eq 1 ] || fail "exit $status after Ctrl-C: $(cat out.txt err.txt)"
    grep -qF "stopped; the controller stays in download mode" err.txt || fail "no message: $(cat err.txt)"
    ! grep -qF "Success" out.txt || fail "a success after Ctrl-C: $(cat out.txt)"
    [ -s memory.hex ] || fail "the memory was not written out"
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "ok ($case_name)"
