#!/usr/bin/env bash
# How long brimlo-cli takes to end after SIGTERM, at each stage where a run
# waits: a controller awaited in download mode (single update and line
# mode), programming at 3 ms per report (single, line mode, bootload), the
# device manager, and a FIFO at the firmware file's name. Goal: every run
# ends within 1 s of the signal. Median of 3 each, in seconds.
#   stop_latency.sh BUILD_BIN DEMO_DIR
set -euo pipefail

bin=$(cd "$1" && pwd) demo=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin/brimlo-cli" "$bin/libHIDTavik.so" "$work"
export BRIMLO_OBJECT_TAG=bench-stop-$$ XDG_STATE_HOME=$work/state
cd "$work"
cp "$demo/brimlo-demo.tfw" demo.tfw
sed -e 's/^report_us = .*/report_us = 0/' "$demo/brimlo-demo.ini" >fast.ini
{ cat fast.ini; echo "stall_normal_writes = 1"; } >stall.ini
sed -e 's/^report_us = .*/report_us = 3000/' "$demo/brimlo-demo.ini" >slow.ini
mkfifo fifo.tfw

# once DELAY ARGS...: seconds from SIGTERM to the end of `brimlo-cli ARGS...`
# signalled DELAY seconds after its start; "hung" after 30 s.
once() {
    local delay=$1
    shift
    rm -rf state.txt "$XDG_STATE_HOME"
    ./brimlo-cli "$@" >/dev/null 2>&1 &
    local pid=$!
    sleep "$delay"
    local start
    start=$(date +%s.%N)
    kill -TERM "$pid" 2>/dev/null || true
    local polls=0
    while kill -0 "$pid" 2>/dev/null && [ "$polls" -lt 3000 ]; do
        sleep 0.01
        polls=$((polls + 1))
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        echo hung
    else
        echo "$(date +%s.%N) - $start" | bc
    fi
    wait "$pid" 2>/dev/null || true
}

measure() {
    local name=$1
    shift
    local times=()
    for _ in 1 2 3; do times+=("$(once "$@")"); done
    printf '%-34s %s\n' "$name" "$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)"
}

echo "stage                              seconds from SIGTERM to exit (median of 3)"
measure "single: waiting for download mode" 1.5 update demo.tfw --simulate --sim-config stall.ini --sim-state state.txt
measure "line: waiting for download mode" 1.5 update --device sim-1 demo.tfw --simulate --sim-config stall.ini \
    --sim-state state.txt
measure "single: programming" 3 update demo.tfw --simulate --sim-config slow.ini --sim-state state.txt
measure "line: programming" 3 update --device sim-1 demo.tfw --simulate --sim-config slow.ini --sim-state state.txt
measure "bootload: programming" 1 bootload --simulate --sim-config slow.ini demo.tfw
measure "manager" 1 manager --simulate --sim-config fast.ini
measure "FIFO at the firmware name" 1 update --device sim-1 fifo.tfw --simulate --sim-config fast.ini \
    --sim-state state.txt
