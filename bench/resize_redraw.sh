#!/usr/bin/env bash
# How soon brimlo-cli draws its progress again after the terminal narrows
# from 120 to 60 columns (tmux, SIGWINCH): the single update's bar and line
# mode's bars (two controllers), each while the bytes move. Seconds from the
# resize until the visible screen holds no line wider than 60 again, looked
# at every 10 ms; "never" after 5 s. Goal: within 0.1 s (the drawings'
# 0.2 s pass alone would take up to 0.2 s). Median of 5 each.
#   resize_redraw.sh BUILD_BIN DEMO_DIR
set -euo pipefail

bin=$(cd "$1" && pwd) demo=$(cd "$2" && pwd)
work=$(mktemp -d)
socket=$work/tmux.sock
tmux_() { tmux -S "$socket" "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$bin/brimlo-cli" "$bin/libHIDTavik.so" "$work"
export BRIMLO_OBJECT_TAG=bench-resize-$$ XDG_STATE_HOME=$work/state
cd "$work"
cp "$demo/brimlo-demo.tfw" demo.tfw
sed -e 's/^report_us = .*/report_us = 2500/' "$demo/brimlo-demo.ini" >one.ini
{ cat one.ini; printf '[controller 2]\nserial = PANEL-2\n[link 2]\nreport_us = 2500\n'; } >two.ini

# once PATTERN ARGS...: `brimlo-cli update ARGS...` in a 120-column terminal;
# once a visible line matches PATTERN (grep -E) the terminal narrows to 60,
# and the seconds until every visible line fits are printed.
once() {
    local pattern=$1
    shift
    rm -rf state.txt "$XDG_STATE_HOME"
    tmux_ -f /dev/null new-session -d -x 120 -y 40 -s bench \
        "cd '$work' && env TERM=xterm-256color XDG_STATE_HOME='$XDG_STATE_HOME' BRIMLO_OBJECT_TAG=$BRIMLO_OBJECT_TAG ./brimlo-cli update $*; sleep 600"
    local polls=0
    until tmux_ capture-pane -p -J -t bench | grep -qE -- "$pattern"; do
        sleep 0.01
        polls=$((polls + 1))
        [ "$polls" -lt 3000 ] || { echo "no bar"; tmux_ kill-server; return; }
    done
    local start
    start=$(date +%s.%N)
    tmux_ resize-window -t bench -x 60 -y 40
    polls=0
    while tmux_ capture-pane -p -J -t bench | awk 'length($0) > 60 { found = 1 } END { exit !found }'; do
        sleep 0.01
        polls=$((polls + 1))
        [ "$polls" -lt 500 ] || break
    done
    if [ "$polls" -ge 500 ]; then echo never; else echo "$(date +%s.%N) - $start" | bc; fi
    tmux_ kill-server
}

measure() {
    local name=$1
    shift
    local times=()
    for _ in 1 2 3 4 5; do times+=("$(once "$@")"); done
    printf '%-12s %s\n' "$name" "$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)"
}

echo "view         seconds from the resize to a drawing that fits (median of 5)"
measure "single bar" '% verifying [0-9.]+ of [0-9.]+ KiB, [0-9.]+ KiB/s' demo.tfw --simulate --sim-config one.ini
measure "line mode" '^sim-2 +\[[# ]+\] +[0-9]+% verifying [0-9.]+ of [0-9.]+ KiB, [0-9.]+ KiB/s' \
    --all --force demo.tfw --simulate --sim-config two.ini --sim-state state.txt
