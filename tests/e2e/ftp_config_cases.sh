#!/usr/bin/env bash
# Whole-program cases of brimlo-cli ftp-config. One case a run:
#   ftp_config_cases.sh CASE CLI WORK_DIR [EMULATOR]
# The settings go to WORK_DIR/settings (Linux) or to a test key of the build's
# Wine prefix (Windows) instead of the installation's place.
set -euo pipefail

case_name=$1 cli=$2 work=$3
emulator=${4:-}
source "$(dirname "$0")/e2e_lib.sh"
e2e_enter "$work"
e2e_use_build_prefix "$cli"
export BRIMLO_FTP_SETTINGS_DIR=$work/settings
export BRIMLO_FTP_SETTINGS_KEY='SOFTWARE\BrimloTest\FtpConfigCase'

password='pw with blanks=1'
printf '%s\n' "$password" >password.txt

run() { e2e_run "$cli" ftp-config "$@"; }

expect_status() {
    [ "$status" -eq "$1" ] || fail "exit $status instead of $1: $(cat err.txt)"
}

# The password never shows in what the program prints.
expect_password_hidden() {
    ! grep -qF "$password" out.txt err.txt || fail "the password was printed"
}

case $case_name in
    write_and_show)
        run --server 127.0.0.1 --port 2121 --user brimlo <password.txt
        expect_status 0
        expect_password_hidden
        if [ -z "$emulator" ]; then
            [ "$(stat -c %a settings/ftp-server.conf)" = 600 ] || fail "mode $(stat -c %a settings/ftp-server.conf)"
            grep -qxF "password=$password" settings/ftp-server.conf || fail "password not stored as given"
        fi
        run --show </dev/null
        expect_status 0
        expect_password_hidden
        for line in "server: 127.0.0.1" "port: 2121" "user: brimlo" "password: set"; do
            grep -qxF "$line" out.txt || fail "--show lacks '$line': $(cat out.txt)"
        done
        # Written again without --port: the default port, the old settings
        # replaced whole.
        run --server ftp.example.net --user other <password.txt
        expect_status 0
        run --show </dev/null
        grep -qxF "port: 21" out.txt || fail "default port: $(cat out.txt)"
        grep -qxF "user: other" out.txt || fail "user: $(cat out.txt)"
        ;;
    refusals)
        run --server 127.0.0.1 --user brimlo --password "$password" </dev/null
        expect_status 1
        grep -q "never from the command line" err.txt || fail "--password: $(cat err.txt)"
        expect_password_hidden
        run --server 127.0.0.1 --user brimlo </dev/null
        expect_status 1
        grep -q "no password on standard input" err.txt || fail "no password: $(cat err.txt)"
        run --server 'host/dir' --user brimlo <password.txt
        expect_status 1
        grep -q "not a host name or address" err.txt || fail "bad server: $(cat err.txt)"
        run --server 127.0.0.1 <password.txt
        expect_status 2
        run --server 127.0.0.1 --user brimlo --port 70000 <password.txt
        expect_status 2
        grep -qF -- "--port: 70000 is not between 1 and 65535" err.txt || fail "bad port: $(cat err.txt)"
        printf '\n' >empty-password.txt
        run --server 127.0.0.1 --user brimlo <empty-password.txt
        expect_status 1
        grep -q "the password line is empty" err.txt || fail "empty password: $(cat err.txt)"
        if [ -z "$emulator" ]; then
            run --server 127.0.0.1 --user brimlo <password.txt
            expect_status 0
            chmod 644 settings/ftp-server.conf
            run --show </dev/null
            expect_status 1
            grep -q "readable by its owner only" err.txt || fail "open file: $(cat err.txt)"
            expect_password_hidden
        fi
        ;;
    *)
        fail "unknown case"
        ;;
esac
