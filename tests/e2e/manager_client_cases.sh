#!/usr/bin/env bash
# Whole-program cases of brimlo-cli state, request and watch against a
# running `brimlo-cli manager --simulate`, and of the plain C client of the
# shared objects. One case a run:
#   manager_client_cases.sh CASE CLI WORK_DIR C_CLIENT [EMULATOR]
# C_CLIENT is the C client program, or "-" where there is none (Windows).
# Each run uses named objects of its own (BRIMLO_OBJECT_TAG), so it never
# meets the machine's manager or another case's.
set -euo pipefail

case_name=$1 cli=$2 work=$3 c_client=$4
emulator=${5:-}
source "$(dirname "$0")/e2e_lib.sh"
e2e_use_build_prefix "$cli"
e2e_enter "$work"
export BRIMLO_OBJECT_TAG="-e2e-$case_name-$$-$RANDOM"

printf '[controller]\nproduct_id = 0x0205\nmanufacturer = Maker\nproduct = Panel 7\n' >sim.ini

# run ARGS...: runs brimlo-cli with ARGS, see e2e_run.
run() { e2e_run "$cli" "$@"; }

# expect STATUS TEXT ARGS...: the run ends with STATUS and its output or
# message contains TEXT.
expect() {
    local want=$1 text=$2
    shift 2
    run "$@"
    [ "$status" -eq "$want" ] || fail "exit $status instead of $want for: $* ($(cat out.txt err.txt))"
    grep -qF -- "$text" out.txt err.txt || fail "output lacks '$text' for: $*: $(cat out.txt err.txt)"
}

# background ARGS...: starts brimlo-cli with ARGS in the background
# (through the emulator when there is one); its pid in $!.
background() {
    if [ -n "$emulator" ]; then
        "$emulator" "$cli" "$@" &
    else
        "$cli" "$@" &
    fi
}

manager_pid=
stop_manager() {
    if [ -n "$manager_pid" ]; then
        kill -TERM "$manager_pid" 2>/dev/null || true
        wait "$manager_pid" 2>/dev/null || true
        manager_pid=
    fi
}
trap stop_manager EXIT

# start_manager ARGS...: runs the manager with ARGS and waits (at most 60 s,
# Wine starts slowly) until its state block shows a device, or only until
# the block exists with "any".
start_manager() {
    local wanted=$1
    shift
    background manager "$@" >manager.out 2>manager.err
    manager_pid=$!
    for _ in $(seq 600); do
        run state --json
        if [ "$status" -eq 0 ] && { [ "$wanted" = any ] || grep -qF "\"currentProductId\":$wanted" out.txt; }; then
            return 0
        fi
        kill -0 "$manager_pid" 2>/dev/null || fail "the manager ended: $(cat manager.err)"
        sleep 0.1
    done
    fail "the manager did not publish $wanted in time: $(cat out.txt err.txt manager.err)"
}

no_manager_message="no device manager is running"

case "$case_name" in
no_manager)
    expect 1 "$no_manager_message" state
    expect 1 "$no_manager_message" state --json
    expect 1 "$no_manager_message" request 7
    expect 1 "$no_manager_message" watch
    # Looking did not create the state block: a manager started now is its
    # creator and publishes the defaults.
    start_manager any
    grep -qF '"sizeX":1024' out.txt || fail "no fresh defaults: $(cat out.txt)"
    ;;
state_and_request)
    start_manager 517 --simulate --sim-config sim.ini
    expect 0 "currentProductId: 517 (hid)" state
    for line in 'manufacturer: "Maker"' 'product: "Panel 7"' "deviceFlags: 0x0000000" "hidCurrent" \
        "sizeX: 1024" "sizeY: 768" "matrixFloat: 1 0 0 0 1 0 1" "auxFlags: 0x00000001"; do
        grep -qF -- "$line" out.txt || fail "state lacks '$line': $(cat out.txt)"
    done
    [ "$(wc -l <out.txt)" -eq 12 ] || fail "state is not 12 lines: $(cat out.txt)"
    expect 0 '"manufacturer":"Maker"' state --json
    [ "$(wc -l <out.txt)" -eq 1 ] || fail "JSON state is not one line: $(cat out.txt)"

    expect 0 "reply: 7" request 7
    grep -qF "reportLength: 65" out.txt || fail "reply length: $(cat out.txt)"
    grep -qiF "pid_0205" out.txt || fail "reply path: $(cat out.txt)"
    expect 0 '"reportLength":65' request 7 --json
    grep -qF '"event":"reply"' out.txt && grep -qF '"code":7' out.txt || fail "JSON reply: $(cat out.txt)"
    expect 0 "reply: 4" request 4 --b 1
    expect 0 "request 9 posted; it gets no reply" request 9
    # The manager goes on serving after a request it ignores.
    expect 0 "reply: 7" request 7

    expect 2 "usage: brimlo-cli request" request
    expect 2 "usage: brimlo-cli request" request 70000
    expect 2 "usage: brimlo-cli request" request 7 --a 300
    expect 2 "usage: brimlo-cli request" request 7 --timeout
    expect 2 "usage: brimlo-cli state" state --verbose
    expect 2 "usage: brimlo-cli watch" watch --count 0
    ;;
no_device)
    # The real buses of the build machines hold none of the maker's
    # controllers: request 7 gets no reply.
    start_manager 0
    expect 1 "no reply to request 7 within 300 ms" request 7 --timeout 300
    expect 1 '"event":"noReply"' request 7 --timeout 300 --json
    ;;
watch)
    start_manager 517 --simulate --sim-config sim.ini
    background watch --json --count 2 >watch.out 2>watch.err
    watch_pid=$!
    for _ in $(seq 600); do
        grep -qF "watching the device manager" watch.err && break
        kill -0 "$watch_pid" 2>/dev/null || fail "watch ended: $(cat watch.err)"
        sleep 0.1
    done
    # Request 5 restarts scanning: the stop publishes "no device", the first
    # scan after it selects the controller again.
    expect 0 "request 5 posted" request 5
    wait "$watch_pid" || fail "watch failed: $(cat watch.err)"
    [ "$(grep -c '"event":"stateChanged"' watch.out)" -eq 2 ] || fail "watch: $(cat watch.out)"
    sed -n 1p watch.out | grep -qF '"currentProductId":0,"device":"none"' || fail "watch saw no stop: $(cat watch.out)"
    sed -n 2p watch.out | grep -qF '"currentProductId":517,"device":"hid"' ||
        fail "watch saw no reselection: $(cat watch.out)"
    sed -n 2p watch.out | grep -qF '"manufacturer":"Maker"' || fail "watch state: $(cat watch.out)"
    ;;
killed_manager)
    start_manager 517 --simulate --sim-config sim.ini
    kill -KILL "$manager_pid"
    wait "$manager_pid" 2>/dev/null || true
    manager_pid=
    expect 1 "$no_manager_message" state
    ;;
c_client)
    [ "$c_client" != "-" ] || fail "no C client in this build"
    start_manager 517 --simulate --sim-config sim.ini
    e2e_run "$c_client" state
    [ "$status" -eq 0 ] || fail "C client state: $(cat err.txt)"
    for line in "currentProductId=517" "manufacturer=Maker" "product=Panel 7" "sizeX=1024 sizeY=768"; do
        grep -qxF -- "$line" out.txt || fail "C client state lacks '$line': $(cat out.txt)"
    done
    e2e_run "$c_client" request7 2000
    [ "$status" -eq 0 ] || fail "C client request 7: $(cat err.txt)"
    grep -qF "code=7 value=65 path=" out.txt || fail "C client reply: $(cat out.txt)"
    grep -qiF "pid_0205" out.txt || fail "C client reply path: $(cat out.txt)"
    stop_manager
    e2e_run "$c_client" state
    [ "$status" -eq 3 ] || fail "C client with no manager: exit $status"
    ;;
*)
    fail "unknown case"
    ;;
esac
