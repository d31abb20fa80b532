#!/usr/bin/env bash
# Whole-program cases of brimlo-cli update beside another local process that
# the hostile soak (hostile_soak.py) found to break the update: each case is
# one of its findings made repeatable. One case a run:
#   hostile_cases.sh CASE CLI HOSTILE DEMO_DIR WORK_DIR
# HOSTILE is hostile_client (hostile_client.cpp). Native Linux build only:
# the cases send signals and write the objects' shared memory.
set -euo pipefail

case_name=$1 cli=$2 hostile=$3 demo_dir=$4 work=$5
emulator=""
source "$(dirname "$0")/e2e_lib.sh"
e2e_enter "$work"
e2e_state_folder
export BRIMLO_OBJECT_TAG=e2e-hostile-$case_name-$$
cp "$demo_dir/brimlo-demo.tfw" demo.tfw
sed -e 's/^report_us = .*/report_us = 0/' "$demo_dir/brimlo-demo.ini" >fast.ini
sed -e 's/^report_us = .*/report_us = 2000/' "$demo_dir/brimlo-demo.ini" >slow.ini
demo_regions=(--family 2 --region 1,0x0000,0x0004 --region 1,0x1400,0x9C00 --region 3,0xF80000,0x0018)

run() { e2e_run "$cli" "$@"; }

# Whatever the case started in the background ends with it, and so do the
# named objects that a killed process left behind.
helpers=()
finish() {
    local pid
    for pid in "${helpers[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -f /dev/shm/*"$BRIMLO_OBJECT_TAG" /dev/shm/*"$BRIMLO_OBJECT_TAG"_Event
}
trap finish EXIT

# update_within SECONDS CONFIG: one update of demo.tfw, killed when it has
# not ended within SECONDS; it must end by itself with 0, 1 or 3.
update_within() {
    rm -f memory.hex
    set +e
    timeout -s KILL "$1" "$cli" update demo.tfw --simulate --sim-config "$2" --sim-state state.txt \
        --sim-memory-out memory.hex --wait 5 >out.txt 2>err.txt
    status=$?
    set -e
    [ "$status" -ne 137 ] || fail "the update did not end within $1 s: $(grep '^ ' out.txt | tail -1)"
    [ "$status" -le 128 ] || fail "the update ended by signal $((status - 128)): $(grep '^ ' out.txt | tail -1)"
    case "$status" in 0 | 1 | 3) ;; *) fail "exit $status: $(cat err.txt)" ;; esac
    no_sanitizer_report err.txt
    if [ "$status" -ne 1 ]; then expect_memory "${demo_regions[@]}" demo.tfw; fi
}

# no_sanitizer_report FILE: a sanitizer build reports a crash and exits 1.
no_sanitizer_report() {
    ! grep -q 'Sanitizer\|runtime error:' "$1" ||
        fail "a sanitizer's report: $(grep -m1 'Sanitizer\|runtime error:' "$1")"
}

# background_line LINE: waits (up to 30 s) until the update in the
# background wrote LINE to background.txt.
background_line() {
    for _ in $(seq 600); do
        grep -qxF -- "$1" background.txt 2>/dev/null && return 0
        sleep 0.05
    done
    fail "no '$1' in time: $(cat background.txt)"
}

case "$case_name" in
restart_scan_requests)
    # A peer that asks the manager to scan again (request 5, what
    # `brimlo-cli request 5` posts) over and over: found ending the update by
    # SIGSEGV or SIGABRT as the update ends: a scanner that the rescan
    # started still runs while the manager closes its blocks.
    for attempt in 1 2 3; do
        (while :; do "$cli" request 5 >/dev/null 2>&1 || true; done) &
        helpers+=($!)
        update_within 60 fast.ini
        kill "${helpers[-1]}"
        rm -f state.txt "$ini"
    done
    ;;
restart_scan_once)
    # One request 5 while the update verifies: found starting a second
    # bootloader conversation beside the first, once the rescan shows the
    # controller in download mode again.
    "$cli" update demo.tfw --simulate --sim-config slow.ini --sim-state state.txt --sim-memory-out memory.hex \
        >background.txt 2>&1 &
    update=$!
    helpers+=($update)
    background_line " Verifying..."
    run request 5
    set +e
    wait "$update"
    status=$?
    set -e
    starts=$(grep -cxF " Download mode start." background.txt || true)
    [ "$starts" -eq 1 ] || fail "$starts bootloader conversations: $(grep '^ ' background.txt | tr '\n' '|')"
    case "$status" in 0 | 1 | 3) ;; *) fail "exit $status: $(cat background.txt)" ;; esac
    no_sanitizer_report background.txt
    if [ "$status" -ne 1 ]; then expect_memory "${demo_regions[@]}" demo.tfw; fi
    ;;
device_mutex_held)
    # A peer that takes the device mutex and keeps it: found keeping the
    # update waiting without bound, and Ctrl-C does not end it.
    "$hostile" hold 1 120000 120000 &
    helpers+=($!)
    sleep 0.5
    "$cli" update demo.tfw --simulate --sim-config fast.ini --sim-state state.txt >background.txt 2>&1 &
    update=$!
    helpers+=($update)
    sleep 3
    kill -INT "$update" 2>/dev/null || true
    for _ in $(seq 100); do
        kill -0 "$update" 2>/dev/null || break
        sleep 0.1
    done
    ! kill -0 "$update" 2>/dev/null ||
        fail "the update did not end within 10 s of Ctrl-C: $(grep '^ ' background.txt | tail -1)"
    set +e
    wait "$update"
    status=$?
    set -e
    [ "$status" -eq 1 ] || fail "exit $status after Ctrl-C: $(cat background.txt)"
    ;;
device_mutex_bytes)
    # Random bytes in the shared memory of the device mutex (on Linux a
    # segment every user may write): found ending the update by SIGSEGV or
    # SIGABRT, or keeping it waiting without bound.
    for seed in 1 2 3; do
        (sleep 0.3 && exec "$hostile" segments mutex "$seed" 60000) &
        helpers+=($!)
        update_within 40 fast.ini
        kill "${helpers[-1]}" 2>/dev/null || true
        rm -f state.txt "$ini"
    done
    ;;
*)
    fail "unknown case"
    ;;
esac
