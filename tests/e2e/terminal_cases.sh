#!/usr/bin/env bash
# brimlo-cli update as a person sees it: in a real terminal (tmux, with a
# server of the case's own), on a terminal that says it is dumb, and with the
# output going to a file. One case a run:
#   terminal_cases.sh CASE CLI DECODER DEMO_DIR WORK_DIR
#   screen     the bar moves with the bytes while programming and verifying,
#              is drawn in place (one bar line on the screen), and ends at
#              "100% done"; every status line stands on a line of its own
#   ctrl_c     Ctrl-C while programming: one message line, on its own line
#   dumb       TERM=dumb: plain lines only, no escape sequence in the bytes
#   no_terminal  output to a file: plain lines, no escape, no carriage return
set -euo pipefail

case_name=$1 cli_built=$2 decoder=$3 demo_dir=$4 work=$5
emulator=
source "$(dirname "$0")/e2e_lib.sh"
e2e_enter "$work"
e2e_state_folder
export BRIMLO_OBJECT_TAG=e2e-terminal-$case_name-$$
cp "$cli_built" "$decoder" .
cli=$PWD/$(basename "$cli_built")
cp "$demo_dir/brimlo-demo.tfw" demo.tfw
# A link slow enough for the bar to be seen between its stages.
sed -e 's/^report_us = .*/report_us = 2500/' "$demo_dir/brimlo-demo.ini" >slow.ini

socket=$PWD/tmux.sock
tmux_() { tmux -S "$socket" "$@"; }
cleanup() { tmux_ kill-server 2>/dev/null || true; }
trap cleanup EXIT

# start_update TERM ARGS...: update ARGS... in a new 120×40 terminal whose
# TERM is TERM; its bytes go to raw.txt as well.
start_update() {
    local term=$1
    shift
    tmux_ -f /dev/null new-session -d -x 120 -y 40 -s case \
        "cd '$PWD' && env TERM=$term XDG_STATE_HOME='$XDG_STATE_HOME' BRIMLO_OBJECT_TAG=$BRIMLO_OBJECT_TAG '$cli' update $* ; echo EXIT=\$?; sleep 600"
    tmux_ pipe-pane -o -t case 'cat >raw.txt'
}

screen() { tmux_ capture-pane -p -J -t case; }

# wait_for PATTERN [SECONDS]: until a line of the screen matches PATTERN
# (grep -E); the screen is then in screen.txt.
wait_for() {
    local pattern=$1 seconds=${2:-60}
    for _ in $(seq $((seconds * 20))); do
        screen >screen.txt
        grep -qE -- "$pattern" screen.txt && return 0
        sleep 0.05
    done
    fail "no '$pattern' on the screen: $(cat screen.txt)"
}

status_lines=(" Touchscreen update start." " Select update file." " Ready to update file." " Touchscreen update is ready."
    " Download mode start." " Updating..." " Verifying..." " Success to update Touchscreen")

case "$case_name" in
screen)
    start_update xterm-256color demo.tfw --simulate --sim-config slow.ini
    # While the bytes move, the bar stands between its stages' marks with
    # the bytes done and the rate.
    seen_moving=
    for _ in $(seq 1200); do
        screen >screen.txt
        if line=$(grep -E '^\[[# ]{30}\] +(8[1-9]|9[1-9])% (programming|verifying) [0-9.]+ of [0-9.]+ KiB, [0-9.]+ KiB/s$' screen.txt); then
            seen_moving=$line
            [ "$(grep -c '^\[[# ]*\]' screen.txt)" -eq 1 ] || fail "more than one bar on the screen: $(cat screen.txt)"
            break
        fi
        grep -q '^EXIT=' screen.txt && break
        sleep 0.05
    done
    [ -n "$seen_moving" ] || fail "the bar did not move with the bytes: $(cat screen.txt)"
    wait_for '^EXIT='
    grep -qx 'EXIT=0' screen.txt || fail "the update failed: $(cat screen.txt)"
    # The last line of the bar: 100 % done, never idle.
    last_bar=$(grep '^\[[# ]*\]' screen.txt | tail -1)
    [ "$last_bar" = "[##############################] 100% done" ] || fail "last bar: '$last_bar'"
    [ "$(grep -c '^\[[# ]*\]' screen.txt)" -eq 1 ] || fail "the bar was not drawn in place: $(cat screen.txt)"
    ! grep -q 'idle' screen.txt || fail "idle shown: $(cat screen.txt)"
    for line in "${status_lines[@]}"; do
        grep -qxF -- "$line" screen.txt || fail "'$line' not on a line of its own: $(cat screen.txt)"
    done
    ;;
ctrl_c)
    sed -e 's/^report_us = .*/report_us = 20000/' "$demo_dir/brimlo-demo.ini" >slower.ini
    start_update xterm-256color demo.tfw --simulate --sim-config slower.ini
    wait_for '% programming [0-9.]+ of'
    tmux_ send-keys -t case C-c
    wait_for '^EXIT='
    grep -qx 'EXIT=1' screen.txt || fail "Ctrl-C did not end with 1: $(cat screen.txt)"
    [ "$(grep -c 'stopped' screen.txt)" -eq 2 ] || fail "not one stop line and one status line: $(cat screen.txt)"
    grep -qxF " Touchscreen update stopped." screen.txt || fail "no status line: $(cat screen.txt)"
    grep -qE '^brimlo-cli: stopped; the started update stays pending in .*/Brimlo.ini$' screen.txt ||
        fail "the message is not one line of its own: $(cat screen.txt)"
    ;;
dumb)
    start_update dumb demo.tfw --simulate --sim-config slow.ini
    wait_for '^EXIT=' 120
    grep -qx 'EXIT=0' screen.txt || fail "the update failed: $(cat screen.txt)"
    tmux_ pipe-pane -t case
    ! grep -q $'\e' raw.txt || fail "an escape sequence on a dumb terminal: $(od -c raw.txt | grep -m3 '033')"
    # One plain line per stage, the last at 100 % done.
    grep -qxF '[##################            ]  60% entering download mode' screen.txt ||
        fail "no stage line: $(cat screen.txt)"
    [ "$(grep '^\[' screen.txt | tail -1)" = "[##############################] 100% done" ] || fail "$(cat screen.txt)"
    for line in "${status_lines[@]}"; do
        grep -qxF -- "$line" screen.txt || fail "'$line' not on a line of its own: $(cat screen.txt)"
    done
    ;;
no_terminal)
    set +e
    "$cli" update demo.tfw --simulate --sim-config slow.ini >out.txt 2>err.txt </dev/null
    status=$?
    set -e
    [ "$status" -eq 0 ] || fail "exit $status: $(cat out.txt err.txt)"
    ! grep -q $'[\e\r]' out.txt err.txt || fail "escape sequences or carriage returns in a file: $(od -c out.txt | head)"
    [ "$(tail -1 out.txt)" = "[##############################] 100% done" ] || fail "last line: $(tail -1 out.txt)"
    [ "$(grep -c '^\[' out.txt)" -eq 9 ] || fail "not one line per stage: $(cat out.txt)"
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "ok ($case_name)"
