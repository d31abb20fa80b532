#!/usr/bin/env bash
# Whole-program cases of the messages brimlo-cli gives for a failure the
# system reports: each names the file or device and says what the system
# said, in the system's words, with the call and its code. One case a run:
#   messages_cases.sh CASE CLI DECODER DEMO_DIR WORK_DIR [EMULATOR]
# Cases:
#   files      a missing file, a folder where a file belongs, and on Linux a
#              link that an open refuses and a device path that is not there:
#              a table of command → exit → the text on standard error
set -euo pipefail

case_name=$1 cli_built=$2 decoder=$3 demo_dir=$4 work=$5
emulator=${6:-}
source "$(dirname "$0")/e2e_lib.sh"
e2e_cli_case messages
cp "$demo_dir/brimlo-demo.tfw" demo.tfw
sed -e 's/^report_us = .*/report_us = 0/' "$demo_dir/brimlo-demo.ini" >fast.ini
mkdir folder

run() { e2e_run "$cli" "$@"; }

# The system's words for the failures the table makes, with the call that
# met them: under Wine, Wine's words.
if [ -n "$emulator" ]; then
    missing="File not found (CreateFileW failed, 2)"
    folder_read="Access denied (CreateFileW failed, 5)"
else
    missing="No such file or directory (open failed, 2)"
    folder_read="Is a directory (open failed, 21)"
    link="Too many levels of symbolic links: a link is not followed here (open failed, 40)"
fi

# table ROW...: each row "EXIT|TEXT|ARGS" (ARGS split at blanks): the run
# ends with EXIT and its standard error holds TEXT.
table() {
    local row want text args
    for row in "$@"; do
        IFS='|' read -r want text args <<<"$row"
        # shellcheck disable=SC2086
        run $args
        [ "$status" -eq "$want" ] || fail "$args: exit $status instead of $want: $(cat out.txt err.txt)"
        grep -qF -- "$text" err.txt || fail "$args: no '$text' in: $(cat err.txt)"
    done
}

case "$case_name" in
files)
    table \
        "1|missing.tfw: cannot open the file: $missing|unpack missing.tfw out.hex" \
        "1|missing.hex: cannot open the file: $missing|pack missing.hex out.tfw" \
        "1|missing.tfw: cannot open the file: $missing|check missing.tfw" \
        "1|missing.tfw: cannot open the file: $missing|update missing.tfw --simulate --sim-config fast.ini" \
        "1|missing.tfw: cannot open the file: $missing|verify missing.tfw --all --simulate --sim-config fast.ini" \
        "1|nope.ini: cannot open the file: $missing|devices --simulate --sim-config nope.ini" \
        "1|folder: cannot read the file: $folder_read|check folder" \
        "1|folder: cannot read the file: $folder_read|devices --simulate --sim-config folder" \
        "1|folder: cannot read the file: $folder_read|devices --simulate --sim-state folder"
    # The pending file of line mode with a folder at its name: the run ends
    # before any controller is asked for anything.
    mkdir -p "$state/BrimloLine.ini"
    table "1|BrimloLine.ini: cannot read the file: $folder_read|update --all --force demo.tfw --simulate --sim-config fast.ini"
    rmdir "$state/BrimloLine.ini"
    [ -n "$emulator" ] && exit 0
    # Linux: links that are refused rather than followed, and device paths.
    ln -s /dev/null device-link
    mkdir settings
    : >settings/elsewhere.conf
    ln -s elsewhere.conf settings/ftp-server.conf
    table \
        "1|cannot open the device /dev/brimlo-no-such-device: $missing|bootload --device /dev/brimlo-no-such-device demo.tfw" \
        "1|cannot open the device device-link: $link|bootload --device device-link demo.tfw"
    BRIMLO_FTP_SETTINGS_DIR=$PWD/settings table "1|settings/ftp-server.conf: $link|ftp-config --show"
    # The history is only a warning: the update itself goes through.
    mkdir -p "$state"
    : >elsewhere.jsonl
    ln -s "$PWD/elsewhere.jsonl" "$state/history.jsonl"
    table "0|the update history was not written: $state/history.jsonl: cannot write the file: $link|update demo.tfw --simulate --sim-config fast.ini"
    [ ! -s elsewhere.jsonl ] || fail "the history was written through the link"
    ;;
*)
    fail "unknown case"
    ;;
esac
