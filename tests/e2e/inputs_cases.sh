#!/usr/bin/env bash
# Whole-program cases of brimlo-cli against inputs that are not what they
# seem: a FIFO (or another entry that is no regular file) at the name of a
# file it reads, and a state folder that someone else could have filled. One
# case a run:
#   inputs_cases.sh CASE CLI DEMO_DIR WORK_DIR
# Native Linux build only: FIFOs and ownership.
set -euo pipefail

case_name=$1 cli=$2 demo_dir=$3 work=$4
emulator=""
source "$(dirname "$0")/e2e_lib.sh"
e2e_enter "$work"
e2e_state_folder
export BRIMLO_OBJECT_TAG=e2e-inputs-$case_name-$$
cp "$demo_dir/brimlo-demo.tfw" demo.tfw
sed -e 's/^report_us = .*/report_us = 0/' "$demo_dir/brimlo-demo.ini" >fast.ini
sim=(--simulate --sim-config fast.ini --sim-state state.txt)

run() { e2e_run "$cli" "$@"; }

# A run that waited on a FIFO would never end: every run here is killed
# after this long, which fails the case. It bounds a hang, it times nothing.
hang_bound=20

# ends ARGS...: runs brimlo-cli ARGS... and fails the case when the run had
# to be killed.
ends() {
    e2e_run timeout -s KILL "$hang_bound" "$cli" "$@"
    [ "$status" -ne 137 ] || fail "still running after ${hang_bound} s: $*"
}

# refused_not_regular NAME ARGS...: the run ends with exit 1 and says NAME
# is not a regular file.
refused_not_regular() {
    local name=$1
    shift
    ends "$@"
    [ "$status" -eq 1 ] || fail "exit $status for: $*: $(cat out.txt err.txt)"
    grep -qF "$name: not a regular file" err.txt || fail "no reason for: $*: $(cat err.txt)"
}

# untouched: the simulated controller was never asked into download mode
# (no state kept, or kept in normal mode).
untouched() {
    [ ! -e state.txt ] || grep -qx "mode normal" state.txt || fail "the controller was touched: $(cat state.txt)"
}

case "$case_name" in
fifo_firmware)
    # The firmware file's name is a FIFO: every command that reads a
    # firmware file refuses it at once.
    mkfifo fifo.tfw
    fifo=$PWD/fifo.tfw
    refused_not_regular fifo.tfw update fifo.tfw "${sim[@]}"
    untouched
    refused_not_regular "$fifo" update --device sim-1 fifo.tfw "${sim[@]}"
    untouched
    refused_not_regular "$fifo" verify --device sim-1 fifo.tfw "${sim[@]}"
    refused_not_regular fifo.tfw bootload --simulate --sim-config fast.ini fifo.tfw
    refused_not_regular fifo.tfw unpack fifo.tfw out.hex
    refused_not_regular fifo.tfw images --family 1 --region 1,0,4 fifo.tfw -o out.hex
    refused_not_regular fifo.tfw pack fifo.tfw out.tfw
    # A character device is refused the same way.
    ln -s /dev/zero zero.tfw
    refused_not_regular zero.tfw update zero.tfw "${sim[@]}"
    untouched
    ;;
fifo_settings)
    # Brimlo.ini is a FIFO: the run is not held up by it (a new file on the
    # command line replaces the entry); BrimloLine.ini is a FIFO: line mode
    # refuses to go on without knowing what is pending.
    mkdir -p "$state" && chmod 0700 "$state"
    mkfifo "$ini"
    ends update demo.tfw "${sim[@]}"
    [ "$status" -eq 0 ] || fail "exit $status with a FIFO at Brimlo.ini: $(cat out.txt err.txt)"
    rm -f "$ini" state.txt
    mkfifo "$ini"
    ends update "${sim[@]}"
    [ "$status" -eq 1 ] || fail "exit $status without a file and a FIFO at Brimlo.ini: $(cat err.txt)"
    untouched
    rm -f "$ini"
    mkfifo "$state/BrimloLine.ini"
    refused_not_regular "$state/BrimloLine.ini" update --device sim-1 demo.tfw "${sim[@]}"
    untouched
    refused_not_regular "$state/BrimloLine.ini" update --all "${sim[@]}"
    ;;
fifo_sim_config)
    mkfifo fifo.ini
    refused_not_regular fifo.ini update demo.tfw --simulate --sim-config fifo.ini
    refused_not_regular fifo.ini bootload --simulate --sim-config fifo.ini demo.tfw
    refused_not_regular fifo.ini devices --simulate --sim-config fifo.ini
    ;;
planted_state)
    # The state folder is one another user could have filled: a
    # BrimloLine.ini planted there must not decide what root flashes.
    other=$PWD/other.tfw
    cp demo.tfw "$other"
    plant() {
        rm -rf "$XDG_STATE_HOME" state.txt
        mkdir -p "$state"
        chmod 0700 "$state"
        printf '[sim-1]\nTfw=%s\n' "$other" >"$state/BrimloLine.ini"
    }
    refused() {
        ends update --all "${sim[@]}"
        [ "$status" -eq 1 ] || fail "$1: exit $status: $(cat out.txt err.txt)"
        grep -qF "refusing the state folder: $2" err.txt || fail "$1: no reason: $(cat err.txt)"
        untouched
    }
    plant
    chmod 0777 "$state"
    refused "writable by all" "$state is writable by its group or others (mode 0777)"
    plant
    chmod 0777 "$XDG_STATE_HOME"
    refused "folder above writable by all" "$XDG_STATE_HOME is writable by its group or others (mode 0777)"
    plant
    mv "$state" elsewhere && ln -s "$PWD/elsewhere" "$state"
    refused "a link" "$state is a link"
    rm -rf elsewhere
    if [ "$(id -u)" -eq 0 ]; then
        plant
        chown nobody "$state"
        refused "another user's" "$state belongs to user $(id -u nobody), not to the running user 0"
    fi
    # The user's own private folder is taken.
    plant
    ends update --all "${sim[@]}"
    [ "$status" -eq 0 ] || fail "the user's own folder: exit $status: $(cat out.txt err.txt)"
    ;;
*)
    fail "no such case"
    ;;
esac
echo "PASS ($case_name)"
