#!/usr/bin/env bash
# brimlo-cli update as a person sees it: in a real terminal (tmux, with a
# server of the case's own), on a terminal that says it is dumb, and with the
# output going to a file. One case a run:
#   terminal_cases.sh CASE CLI DECODER DEMO_DIR WORK_DIR
#   screen     the bar moves with the bytes while programming and verifying,
#              its percentage follows the work (not the stages' values) and
#              it tells the time left; it is drawn in place (one bar line on
#              the screen), and ends at "100% done"; every status line
#              stands on a line of its own
#   narrow     a 60-column terminal: no line is ever wider, one bar line
#   resize     the terminal narrowed from 120 to 60 columns while the bar
#              runs: drawn again to fit, still one bar line
#   failed     a controller that leaves during the update: the bar ends with
#              "failed" where the work stopped, not full
#   ctrl_c     Ctrl-C while programming: one message line, on its own line
#   dumb       TERM=dumb: plain lines only, no escape sequence in the bytes
#   no_terminal  output to a file: plain lines, no escape, no carriage return
#   line_resize  line mode's bars (update --all, two controllers) while the
#              terminal narrows from 120 to 60 columns: drawn again to fit,
#              one bar line per controller; after Ctrl-C the summary keeps
#              to 80 columns, its long outcomes wrapped at their blanks
set -euo pipefail

case_name=$1 cli_built=$2 decoder=$3 demo_dir=$4 work=$5
emulator=
source "$(dirname "$0")/e2e_lib.sh"
e2e_enter "$work"
e2e_state_folder
export BRIMLO_OBJECT_TAG=e2e-terminal-$case_name-$$
e2e_place "$cli_built" "$decoder" .
cli=$PWD/$(basename "$cli_built")
cp "$demo_dir/brimlo-demo.tfw" demo.tfw
# A link slow enough for the bar to be seen between its stages.
sed -e 's/^report_us = .*/report_us = 2500/' "$demo_dir/brimlo-demo.ini" >slow.ini

socket=$PWD/tmux.sock
tmux_() { tmux -S "$socket" "$@"; }
cleanup() { tmux_ kill-server 2>/dev/null || true; }
trap cleanup EXIT

# start_update TERM ARGS...: update ARGS... in a new terminal of $width
# (120) columns and 40 lines whose TERM is TERM; its bytes go to raw.txt as
# well.
start_update() {
    local term=$1
    shift
    tmux_ -f /dev/null new-session -d -x "${width:-120}" -y 40 -s case \
        "cd '$PWD' && env TERM=$term XDG_STATE_HOME='$XDG_STATE_HOME' BRIMLO_OBJECT_TAG=$BRIMLO_OBJECT_TAG '$cli' update $* ; echo EXIT=\$?; sleep 600"
    tmux_ pipe-pane -o -t case 'cat >raw.txt'
}

# With the history: a terminal that rewraps its lines on a resize may push
# the first ones out of sight.
screen() { tmux_ capture-pane -p -J -S - -t case; }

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
    # While the bytes move, the bar stands where the work is, with the bytes
    # done, the rate and the time left. The demo writes 8 KiB and reads back
    # 78: halfway through the read-back the bar is near half, never at the
    # stage's 90.
    seen_moving= seen_left=
    for _ in $(seq 1200); do
        screen >screen.txt
        if line=$(grep -E '^\[[# ]{30}\] +[0-9]+% (programming|verifying) [0-9.]+ of [0-9.]+ KiB, [0-9.]+ KiB/s' screen.txt); then
            [ "$(grep -c '^\[[# ]*\]' screen.txt)" -eq 1 ] || fail "more than one bar on the screen: $(cat screen.txt)"
            seen_moving=$line
            read -r percent done_kib total_kib < <(sed -E 's/^[^]]*\] +([0-9]+)% [a-z]+ ([0-9.]+) of ([0-9.]+) KiB.*/\1 \2 \3/' <<<"$line")
            if [[ $line == *verifying* ]]; then
                awk -v p="$percent" -v d="$done_kib" -v t="$total_kib" \
                    'BEGIN { share = (8.1 + d) / (8.1 + t) * 100; exit !(p >= share - 15 && p <= share + 5) }' ||
                    fail "the bar does not follow the work: $line"
            fi
            [[ $line =~ ,\ [0-9:]+(\ s)?\ left$ ]] && seen_left=$line
        fi
        grep -q '^EXIT=' screen.txt && break
        sleep 0.05
    done
    [ -n "$seen_moving" ] || fail "the bar did not move with the bytes: $(cat screen.txt)"
    [ -n "$seen_left" ] || fail "the bar never told the time left: $seen_moving"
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
narrow | resize)
    # The screen is captured with wrapped lines joined: a line that wrapped
    # shows as one wider than the terminal.
    fits() {
        local columns=$1
        awk -v c="$columns" 'length($0) > c { exit 1 }' screen.txt || fail "a line wider than $columns: $(cat screen.txt)"
        [ "$(grep -c '^\[[# ]*\]' screen.txt)" -le 1 ] || fail "more than one bar on the screen: $(cat screen.txt)"
    }
    if [ "$case_name" = narrow ]; then width=60; else width=120; fi
    start_update xterm-256color demo.tfw --simulate --sim-config slow.ini
    if [ "$case_name" = resize ]; then
        wait_for '% verifying [0-9.]+ of [0-9.]+ KiB, [0-9.]+ KiB/s'
        tmux_ resize-window -t case -x 60 -y 40
        sleep 0.5
    fi
    seen_bar=
    for _ in $(seq 1200); do
        screen >screen.txt
        fits 60
        grep -qE '^\[[# ]+\] +[0-9]+% (programming|verifying)' screen.txt && seen_bar=yes
        grep -q '^EXIT=' screen.txt && break
        sleep 0.05
    done
    [ -n "$seen_bar" ] || fail "no bar while the bytes moved: $(cat screen.txt)"
    wait_for '^EXIT='
    grep -qx 'EXIT=0' screen.txt || fail "the update failed: $(cat screen.txt)"
    [ "$(grep '^\[[# ]*\]' screen.txt)" = "[##############################] 100% done" ] || fail "$(cat screen.txt)"
    for line in "${status_lines[@]}"; do
        grep -qxF -- "$line" screen.txt || fail "'$line' not on a line of its own: $(cat screen.txt)"
    done
    ;;
failed)
    sed -e 's/^unplug_after_reports = .*/unplug_after_reports = 600/' slow.ini >unplug.ini
    start_update xterm-256color demo.tfw --simulate --sim-config unplug.ini
    wait_for '^EXIT='
    grep -qx 'EXIT=1' screen.txt || fail "the update did not fail: $(cat screen.txt)"
    bars=$(grep '^\[[# ]*\]' screen.txt)
    [ "$(wc -l <<<"$bars")" -eq 1 ] || fail "more than one bar: $(cat screen.txt)"
    [[ $bars =~ ^\[[#\ ]{30}\]\ +([0-9]+)%\ failed$ ]] || fail "the bar does not end with the outcome: '$bars'"
    percent=${BASH_REMATCH[1]}
    [ "$percent" -gt 0 ] && [ "$percent" -lt 100 ] || fail "the bar is not where the work stopped: '$bars'"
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
line_resize)
    # Two controllers on the slow link; the demo file's name names no model,
    # which --all takes only with --force.
    { cat slow.ini; printf '[controller 2]\nserial = PANEL-2\n[link 2]\nreport_us = 2500\n'; } >two.ini
    start_update xterm-256color --all --force demo.tfw --simulate --sim-config two.ini --sim-state bus.txt
    wait_for '^sim-2 +\[[# ]+\] +[0-9]+% programming'
    tmux_ resize-window -t case -x 60 -y 40
    # Once the bars were drawn again, and for as long as they are, on the
    # visible screen (tmux moves a screen cleared from its top into the
    # history, so the history holds every drawing): every line within 60
    # columns (the capture joins a line the terminal wrapped), one bar line
    # per controller.
    visible() { tmux_ capture-pane -p -J -t case; }
    for _ in $(seq 1200); do
        visible >screen.txt
        awk 'length($0) > 60 { exit 1 }' screen.txt && break
        sleep 0.05
    done
    seen_bars=
    for _ in $(seq 40); do
        visible >screen.txt
        awk 'length($0) > 60 { exit 1 }' screen.txt || fail "a line wider than 60: $(cat screen.txt)"
        for n in 1 2; do
            [ "$(grep -cE "^sim-$n +\[" screen.txt)" -le 1 ] || fail "sim-$n has more than one bar: $(cat screen.txt)"
        done
        grep -qE '^sim-2 +\[[# ]+\] +[0-9]+% (programming|verifying)' screen.txt && seen_bars=yes
        sleep 0.05
    done
    [ -n "$seen_bars" ] || fail "no bar after the resize: $(cat screen.txt)"
    tmux_ resize-window -t case -x 120 -y 40
    tmux_ send-keys -t case C-c
    wait_for '^EXIT='
    grep -qx 'EXIT=1' screen.txt || fail "Ctrl-C did not end with 1: $(cat screen.txt)"
    # The summary from its heading on: no line wider than 80, and each row's
    # outcome read back whole from its column's lines (a path may go on
    # after a "/", a word never breaks).
    sed -n '/^location  /,/^EXIT=/p' screen.txt | sed '$d' >summary.txt
    awk 'length($0) > 80 { exit 1 }' summary.txt || fail "a summary line wider than 80: $(cat summary.txt)"
    [ "$(wc -l <summary.txt)" -gt 3 ] || fail "no outcome was wrapped: $(cat summary.txt)"
    outcomes=$(awk 'NR == 1 { at = index($0, "outcome"); next }
        /^sim-/ { if (name) print name " " text; name = $1; text = "" }
        { piece = substr($0, at); text = text (text == "" || text ~ /\/$/ ? "" : " ") piece }
        END { print name " " text }' summary.txt)
    pending="stopped: the controller stays in download mode; the update stays pending in $XDG_STATE_HOME/brimlo/BrimloLine.ini"
    [ "$outcomes" = "sim-1 $pending"$'\n'"sim-2 $pending" ] || fail "the outcomes do not read back whole: $outcomes"
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "ok ($case_name)"
