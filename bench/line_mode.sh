#!/usr/bin/env bash
# Line mode from outside: brimlo-cli update --all on 8 simulated controllers,
# each on a link of its own at one report per 1 ms frame each way (the
# demo's layout and file), against one controller alone with the same
# command. Goal: the 8 within 1.2 times the one; also the CPU share of one
# core per controller. Median of 3 each.
#   line_mode.sh BUILD_BIN DEMO_DIR
set -euo pipefail

bin=$(cd "$1" && pwd) demo=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin/brimlo-cli" "$bin/libHIDTavik.so" "$work"
export BRIMLO_OBJECT_TAG=bench-line-$$
# BrimloLine.ini of the bench's own.
export XDG_STATE_HOME=$work/state
cd "$work"

# bus.N.ini: N controllers, each with the demo's bootloader and a link of its
# own (report_us 1000, re-enumeration 300 ms).
for count in 1 8; do
    : >"bus.$count.ini"
    for n in $(seq "$count"); do
        section="controller $n" link="link $n"
        [ "$n" -eq 1 ] && section=controller link=link
        printf '[%s]\n[%s]\nreport_us = 1000\nreenumerate_ms = 300\n' "$section" "$link" >>"bus.$count.ini"
    done
done

# run COUNT: "wall user system" of one update --all on COUNT controllers.
run() {
    local TIMEFORMAT='%R %U %S'
    { time ./brimlo-cli update --all --force "$demo/brimlo-demo.tfw" --simulate --sim-config "bus.$1.ini" \
        >"out.$1.txt" 2>&1; } 2>&1
    grep -c ' verified' "out.$1.txt" | grep -qx "$1" || { echo "not every controller verified:" >&2; cat "out.$1.txt" >&2; exit 1; }
}

median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
for count in 1 8; do
    walls=() cpus=()
    for _ in 1 2 3; do
        read -r wall user system < <(run "$count")
        walls+=("$wall")
        cpus+=("$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')")
    done
    eval "wall_$count=$(median "${walls[@]}") cpu_$count=$(median "${cpus[@]}")"
done
awk -v w1="$wall_1" -v w8="$wall_8" -v c1="$cpu_1" -v c8="$cpu_8" 'BEGIN {
    printf "update --all, 1 controller: %.0f ms, %.2f %% of one core\n", w1 * 1000, 100 * c1 / w1
    printf "update --all, 8 controllers: %.0f ms, %.2f %% of one core per controller\n", w8 * 1000, 100 * c8 / w8 / 8
    printf "8 against 1: %.2f times (goal at most 1.2)\n", w8 / w1 }'
