#!/usr/bin/env bash
# The whole update from outside, on the simulated controller of the demo
# (report_us 1000, re-enumeration 300 ms):
#   - brimlo-cli update against brimlo-cli bootload plus the two
#     re-enumerations (into download mode and back): the flow's own overhead,
#     median of 3, most of it the acknowledgement waits that other processes
#     rely on (bench_update_timeline names each and holds the rest to its
#     goal);
#   - the CPU share of one core that an idle update waiting 20 s for a
#     controller takes (goal below 0.5 %).
#   update_flow.sh BUILD_BIN DEMO_DIR
set -euo pipefail

bin=$(cd "$1" && pwd) demo=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin/brimlo-cli" "$bin/libHIDTavik.so" "$work"
export BRIMLO_OBJECT_TAG=bench-$$
# Brimlo.ini of the bench's own: a developer's pending update stays as it is.
export XDG_STATE_HOME=$work/state
cd "$work"

# seconds COMMAND...: the command's wall time in seconds.
seconds() {
    local TIMEFORMAT=%R
    { time "$@" >/dev/null 2>&1; } 2>&1
}

updates=() bootloads=()
for _ in 1 2 3; do
    updates+=("$(seconds ./brimlo-cli update "$demo/brimlo-demo.tfw" --simulate --sim-config "$demo/brimlo-demo.ini")")
    bootloads+=("$(seconds ./brimlo-cli bootload --simulate --sim-config "$demo/brimlo-demo.ini" "$demo/brimlo-demo.tfw")")
done
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
update=$(median "${updates[@]}") bootload=$(median "${bootloads[@]}")
awk -v u="$update" -v b="$bootload" 'BEGIN {
    printf "whole update %.0f ms, bootload %.0f ms + re-enumerations 600 ms: overhead %.0f ms\n",
        u * 1000, b * 1000, (u - b - 0.6) * 1000 }'

TIMEFORMAT='%R %U %S'
read -r wall user system < <({ time ./brimlo-cli update "$demo/brimlo-demo.tfw" --wait 20 >/dev/null 2>&1; } 2>&1)
awk -v w="$wall" -v u="$user" -v s="$system" 'BEGIN {
    printf "idle update waiting for a controller: %.3f %% of one core over %.0f s (goal below 0.5 %%)\n",
        100 * (u + s) / w, w }'
