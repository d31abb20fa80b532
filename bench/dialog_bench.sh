#!/usr/bin/env bash
# Brimlo.exe under Wine and Xvfb, by hand (not part of make bench, which
# runs the native bench build): the time from the start of the program to
# its dialog shown, and to the simulated controller shown with "Update
# Start" enabled (idle); then the CPU share of the idle program, and of
# Wine's server beside it, over SECONDS with the controller attached.
#
# Usage: bench/dialog_bench.sh [WINDOWS_BUILD] [SECONDS] [RUNS]
#        (defaults build/windows, 30, 5)
set -euo pipefail

build=$(cd "${1:-build/windows}" && pwd)
seconds=${2:-30}
runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
bin_dir=$build/bin
prefix=$build/dialog-wine-prefix
wine_run=$here/../scripts/wine-run
fail() {
    echo "dialog_bench: $*" >&2
    exit 1
}
source "$here/../tests/e2e/dialog_lib.sh"

work=$build/bench-results/dialog
rm -rf "$work" && mkdir -p "$work/app" && cd "$work"
cp "$bin_dir/Brimlo.exe" "$bin_dir/HIDTavik.dll" app/
dialog_enter
exe=$(windows_path app/Brimlo.exe)

# CPU ticks (user and system) of one process.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# The Linux process of a Windows program of the prefix, by its command line.
program_pid() {
    local pid
    for pid in $(prefix_pids); do
        if tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -qF "$1"; then echo "$pid"; return; fi
    done
}

for run in $(seq "$runs"); do
    drive ready "$exe"
    if [ "$run" -lt "$runs" ]; then in_prefix "$wine_run" "$bin_dir/dialog_driver.exe" close "$exe" >/dev/null; fi
done

brimlo=$(program_pid 'Brimlo.exe')
server=$(program_pid 'wineserver')
[ -n "$brimlo" ] || fail "Brimlo.exe is not running"
hz=$(getconf CLK_TCK)
brimlo_before=$(ticks "$brimlo")
server_before=$([ -n "$server" ] && ticks "$server" || echo 0)
sleep "$seconds"
brimlo_after=$(ticks "$brimlo")
server_after=$([ -n "$server" ] && ticks "$server" || echo 0)
awk -v b=$((brimlo_after - brimlo_before)) -v s=$((server_after - server_before)) -v hz="$hz" -v t="$seconds" \
    'BEGIN { printf "idle CPU over %d s: Brimlo.exe %.2f %% of one core, wineserver %.2f %%\n", t, 100 * b / hz / t, 100 * s / hz / t }'
in_prefix "$wine_run" "$bin_dir/dialog_driver.exe" close "$exe" >/dev/null
