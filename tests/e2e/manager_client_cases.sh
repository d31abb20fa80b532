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

# start_watch ARGS...: runs `watch` with ARGS in the background (output in
# watch.out and watch.err, pid in $watch_pid) and waits until it follows the
# manager.
start_watch() {
    background watch "$@" >watch.out 2>watch.err
    watch_pid=$!
    for _ in $(seq 600); do
        grep -qF "watching the device manager" watch.err && break
        kill -0 "$watch_pid" 2>/dev/null || fail "watch ended: $(cat watch.err)"
        sleep 0.1
    done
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
    # The identity is announced after the selection: once it shows, the
    # manager has nothing left to announce before the watch begins.
    for _ in $(seq 600); do
        run state --json
        grep -qF '"manufacturer":"Maker"' out.txt && break
        sleep 0.1
    done
    start_watch --json --count 2
    # Request 5 restarts scanning: the stop publishes "no device", the first
    # scan after it selects the controller again.
    expect 0 "request 5 posted" request 5
    for _ in $(seq 300); do
        kill -0 "$watch_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$watch_pid" 2>/dev/null; then
        kill "$watch_pid"
        fail "watch saw fewer than two changes in 30 s: $(cat watch.out)"
    fi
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
    # The manager holds exactly the objects that docs/shared-objects.md
    # names, the tag before an event's "_Event" (and Brimlo's single-instance
    # mutex).
    tag=$BRIMLO_OBJECT_TAG
    blocks="{3D668B4F-90AD-472d-A8F6-1FAB728B5B18}$tag"
    ls /dev/shm | grep -F -- "$tag" | LC_ALL=C sort >objects.txt
    printf '%s\n' "TVBRIML-088FA840-B10D-11D3-BC36-006067709674$tag" \
        "tvCDevice_Mutex{1CB5FF4C-4AF2-4648-BA56-453B55E9E132}$tag" "tvDevManSData$blocks" \
        "tvDevManCmdOut$blocks" "tvDevManCmdOut${blocks}_Event" "tvDevManCmdIn$blocks" "tvDevManCmdIn${blocks}_Event" |
        LC_ALL=C sort >expected-objects.txt
    diff expected-objects.txt objects.txt >objects.diff ||
        fail "the objects in /dev/shm differ from the page's (< page, > /dev/shm): $(cat objects.diff)"

    e2e_run "$c_client" state
    [ "$status" -eq 0 ] || fail "C client state: $(cat err.txt)"
    for line in "currentProductId=517" "manufacturer=Maker" "product=Panel 7" "sizeX=1024 sizeY=768"; do
        grep -qxF -- "$line" out.txt || fail "C client state lacks '$line': $(cat out.txt)"
    done
    # A request is taken when cmdOut's event goes clear; for a code the
    # manager ignores that is all that happens.
    e2e_run "$c_client" post 9 2000
    [ "$status" -eq 0 ] && grep -qxF taken out.txt || fail "C client post 9: exit $status: $(cat out.txt err.txt)"
    e2e_run "$c_client" request7 2000
    [ "$status" -eq 0 ] || fail "C client request 7: $(cat err.txt)"
    [ "$(sed -n 1p out.txt)" = taken ] || fail "C client request 7 was not taken first: $(cat out.txt)"
    grep -qF "code=7 value=65 path=" out.txt || fail "C client reply: $(cat out.txt)"
    grep -qiF "pid_0205" out.txt || fail "C client reply path: $(cat out.txt)"

    # A client that holds the objects keeps them after the manager stopped:
    # the block is there, saying "no device", and nobody takes a request.
    start_watch
    stop_manager
    e2e_run "$c_client" state
    [ "$status" -eq 0 ] || fail "C client state of a held block: exit $status: $(cat err.txt)"
    for line in "currentProductId=0" "deviceFlags=0x0" "manufacturer=" "product=" "version="; do
        grep -qxF -- "$line" out.txt || fail "the block after a stop lacks '$line': $(cat out.txt)"
    done
    e2e_run "$c_client" post 9 300
    [ "$status" -eq 5 ] || fail "C client post 9 with no manager: exit $status: $(cat out.txt err.txt)"
    kill "$watch_pid"
    wait "$watch_pid" 2>/dev/null || true
    e2e_run "$c_client" state
    [ "$status" -eq 3 ] || fail "C client with no manager: exit $status"
    ;;
*)
    fail "unknown case"
    ;;
esac
