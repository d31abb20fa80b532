#!/usr/bin/env bash
# Whole-program cases of brimlo-cli update --internet: the firmware comes
# from a real FTP server on 127.0.0.1 (ftp_test_server.py runs this script
# with the server's port, user, password and folder), the controller is the
# simulated one. One case a run:
#   internet_update_cases.sh CASE CLI DECODER DEMO_DIR WORK_DIR [EMULATOR]
# CLI and DECODER are copied into WORK_DIR; Brimlo.ini and the downloaded
# file land in the case's state folder $state (e2e_state_folder). The server
# settings go to WORK_DIR/settings (Linux) or a test key of the build's Wine
# prefix.
set -euo pipefail

case_name=$1 cli_built=$2 decoder=$3 demo_dir=$4 work=$5
emulator=${6:-}
source "$(dirname "$0")/e2e_lib.sh"
e2e_cli_case internet
export BRIMLO_FTP_SETTINGS_DIR=$work/settings
export BRIMLO_FTP_SETTINGS_KEY="SOFTWARE\\BrimloTest\\InternetUpdate-$case_name"
cp "$demo_dir/brimlo-demo.tfw" demo.tfw
server_folder=$BRIMLO_TEST_FTP_ROOT/TavikHIDFW
rm -rf "$server_folder"
mkdir -p "$server_folder"

run() { e2e_run "$cli" "$@"; }

# config FLAVOUR PRODUCT VERSION: the demo layout on a fast link; a pipe
# controller carries its product and version as machine values.
config() {
    sed -e 's/^report_us = .*/report_us = 0/' -e "s/^version = .*/version = 0x0123\nflavour = $1/" \
        "$demo_dir/brimlo-demo.ini" >controller.ini
    printf '[pipe]\ndevice_id = %s\nfirmware_version = %s\n' "$2" "$3" >>controller.ini
}

update() {
    expect "$1" update --internet --simulate --sim-config controller.ini --sim-state state.txt \
        --sim-memory-out memory.hex </dev/null
}

# The installation's server settings, as an administrator writes them.
printf '%s\n' "$BRIMLO_TEST_FTP_PASSWORD" >password.txt
expect 0 ftp-config --server 127.0.0.1 --port "$BRIMLO_TEST_FTP_PORT" --user "$BRIMLO_TEST_FTP_USER" <password.txt
rm password.txt

case "$case_name" in
pipe_controller)
    config pipe "Brimlo Panel 42" R105
    cp demo.tfw "$server_folder/TP_42_A_R110.tfw"
    printf 'older' >"$server_folder/TP_042_A_R106.tfw"
    printf 'another model' >"$server_folder/TP_420_A_R190.tfw"
    update 0
    expect_lines " Touchscreen update start." " Ready to update file." " Touchscreen update is ready." \
        " Download mode start." " Updating..." " Verifying..." " Success to update Touchscreen"
    expect_progress "5 10 20 35 50 60 70 80 90 100"
    # No key is known here: the file goes through with one warning.
    [ "$(grep -c "not signed: no trusted key" err.txt)" = 1 ] || fail "not one warning of no key: $(cat err.txt)"
    cmp -s demo.tfw "$state/TP_42_A_R110.tfw" || fail "the downloaded file differs from the server's"
    [ ! -e "$state/TP_042_A_R106.tfw" ] && [ ! -e "$state/TP_420_A_R190.tfw" ] ||
        fail "a file that was not chosen was downloaded"
    [ ! -e "$ini" ] || fail "Brimlo.ini left after a successful update"
    grep -qx "mode normal" state.txt || fail "the controller did not come back in normal mode"
    expect_memory --family 2 --region 1,0x0000,0x0004 --region 1,0x1400,0x9C00 --region 3,0xF80000,0x0018 demo.tfw
    ;;
damaged_file)
    config pipe "Brimlo Panel 42" R105
    printf 'not a firmware file' >"$server_folder/TP_42_A_R110.tfw"
    update 1
    expect_lines " Touchscreen update start." " Fail to check the update file."
    expect_progress "5 10 20 35 0"
    [ ! -e "$ini" ] || fail "a damaged file was recorded"
    [ ! -e "$state/TP_42_A_R110.tfw" ] || fail "the damaged download was left behind"
    grep -qx "mode normal" state.txt || fail "the controller was asked for download mode"
    ;;
refusals)
    cp demo.tfw "$server_folder/TP_42_A_R110.tfw"
    # A HID controller is not compared with the server's files.
    config hid "Brimlo Panel 42" R105
    update 1
    expect_lines " Touchscreen update start." " No Touchscreen found."
    expect_progress "5 10 20 0"
    # A pipe controller that already has the version.
    config pipe "Brimlo Panel 42" R110
    update 1
    expect_lines " Touchscreen update start." " Already latest Touchscreen."
    [ ! -e "$state/TP_42_A_R110.tfw" ] || fail "a file was downloaded"
    # A product that names no model, and No to the question.
    config pipe "Brimlo Panel (wide)" R105
    expect 1 update --internet --no --simulate --sim-config controller.ini --sim-state state.txt
    expect_lines " Touchscreen update start." " Canceled."
    # No server settings: the reason, and the internet path ends.
    config pipe "Brimlo Panel 42" R105
    rm -rf settings
    export BRIMLO_FTP_SETTINGS_KEY="SOFTWARE\\BrimloTest\\InternetUpdate-missing"
    update 1
    grep -q "^ no FTP settings" out.txt || fail "no reason for the missing settings: $(cat out.txt)"
    grep -qx " Failed to open the Internet." out.txt || fail "no failure line: $(cat out.txt)"
    grep -qF "set them with: brimlo-cli ftp-config --server HOST" err.txt || fail "no command named: $(cat err.txt)"
    grep -qx "mode normal" state.txt || fail "the controller was switched"
    expect 2 update --internet demo.tfw
    ;;
connect_refusals)
    # A server that refuses the login, and a port where nothing listens: the
    # flow's status lines stay as they are, and the final message names the
    # server, its port and the cause in the words of the FTP library. Each
    # row: the port, the password, the cause.
    config pipe "Brimlo Panel 42" R105
    cp demo.tfw "$server_folder/TP_42_A_R110.tfw"
    closed_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    if [ -n "$emulator" ]; then
        refused_login="The request to connect to and log on to an FTP server failed (InternetConnectA failed, 12015)"
        refused_connection="The attempt to connect to the server failed (InternetConnectA failed, 12029)"
    else
        refused_login="Access denied: 530 (curl_easy_perform failed, 67)"
        refused_connection="Couldn't connect to server (curl_easy_perform failed, 7)"
    fi
    rows=(
        "$BRIMLO_TEST_FTP_PORT|not-the-password|$refused_login"
        "$closed_port|$BRIMLO_TEST_FTP_PASSWORD|$refused_connection"
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r port password cause <<<"$row"
        printf '%s\n' "$password" >password.txt
        expect 0 ftp-config --server 127.0.0.1 --port "$port" --user "$BRIMLO_TEST_FTP_USER" <password.txt
        update 1
        expect_lines " Touchscreen update start." " Fail to connect Internet server."
        expect_progress "5 0"
        grep -qF "cannot connect to the firmware server 127.0.0.1 port $port: " err.txt ||
            fail "port $port: the server is not named: $(cat err.txt)"
        grep -qF -- "$cause" err.txt || fail "port $port: no '$cause': $(cat err.txt)"
        ! grep -qF -- "$password" out.txt err.txt || fail "port $port: a message holds the password"
        grep -qx "mode normal" state.txt || fail "port $port: the controller was switched"
    done
    ;;
signed)
    # With the maker's key trusted for the run (made here; its private half
    # is thrown away once the files are signed).
    if ! "$cli" update --help 2>/dev/null | grep -q -- --trusted-key; then
        echo "update has no --trusted-key option yet" >&2
        exit 77
    fi
    config pipe "Brimlo Panel 42" R105
    minisign -G -W -p maker.pub -s maker.key >/dev/null
    sign() {  # sign NAME COMMENT: the demo file served as NAME, with its signature
        cp demo.tfw "$server_folder/$1"
        minisign -S -s maker.key -m "$server_folder/$1" -t "$2" >/dev/null
    }
    signed_update() {
        expect "$1" update --internet --trusted-key maker.pub --simulate --sim-config controller.ini \
            --sim-state state.txt --sim-memory-out memory.hex </dev/null
    }
    # A signature missing from the newest file: refused, and the signed older
    # file is not taken instead.
    sign TP_42_A_R106.tfw "brimlo=1 model=42 version=R106 file=TP_42_A_R106.tfw"
    cp demo.tfw "$server_folder/TP_42_A_R110.tfw"
    signed_update 1
    grep -q "^ refused: TP_42_A_R110.tfw from the internet is not signed" out.txt || fail "no reason: $(cat out.txt)"
    grep -qx " Fail to check the update file." out.txt || fail "no failure line: $(cat out.txt)"
    [ ! -e "$state/TP_42_A_R110.tfw" ] && [ ! -e "$state/TP_42_A_R106.tfw" ] || fail "a refused file was kept"
    grep -qx "mode normal" state.txt || fail "the controller was asked for download mode"
    # Signed for another version than its name says.
    sign TP_42_A_R110.tfw "brimlo=1 model=42 version=R109 file=TP_42_A_R110.tfw"
    signed_update 1
    grep -q "^ refused: signed as version R109" out.txt || fail "no reason: $(cat out.txt)"
    # Well signed: flashed, the signature shown.
    sign TP_42_A_R110.tfw "brimlo=1 model=42 version=R110 file=TP_42_A_R110.tfw"
    signed_update 0
    grep -q "^ signature: good, key .* (model 42, version R110)$" out.txt || fail "no signature line: $(cat out.txt)"
    ! grep -q "no trusted key" err.txt || fail "a warning with a key known: $(cat err.txt)"
    expect_memory --family 2 --region 1,0x0000,0x0004 --region 1,0x1400,0x9C00 --region 3,0xF80000,0x0018 demo.tfw
    ;;
*)
    fail "unknown case"
    ;;
esac
