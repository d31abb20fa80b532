#!/usr/bin/env bash
# Brimlo.exe, the real program, under Xvfb and Wine, driven through window
# messages by dialog_driver.exe (tests/e2e/win32/dialog_driver.cpp).
#
# Usage: dialog_cases.sh CASE BIN_DIR DEMO_DIR WORK_DIR PREFIX WINE_RUN STAMP_SCRIPT [INSTALLER]
#
# Each case runs in a Wine prefix of its own (PREFIX, shared by the dialog
# cases only, which CTest runs one at a time) on an X display of its own.
# Everything the case started is ended by process id at its end: the Xvfb
# server, and every process whose environment names PREFIX.
set -euo pipefail

case_name=$1
bin_dir=$2
demo_dir=$3
work_dir=$4
prefix=$5
wine_run=$6
stamp_script=$7
installer=${8:-}
emulator=$wine_run
source "$(dirname "$0")/e2e_lib.sh"
source "$(dirname "$0")/dialog_lib.sh"

e2e_enter "$work_dir"
mkdir app
cp "$bin_dir/Brimlo.exe" "$bin_dir/HIDTavik.dll" app/
dialog_enter

exe=$(windows_path app/Brimlo.exe)

case $case_name in
start_state)
    drive start-state "$exe"
    ;;
update)
    cp "$demo_dir/brimlo-demo.tfw" demo.tfw
    drive update "$exe" "$(windows_path demo.tfw)" "$(windows_path state.txt)" "$(windows_path .)"
    [ -s dialog.png ] || fail "no screenshot"
    grep -q "^mode normal" state.txt || fail "the kept state is not normal mode: $(head -3 state.txt)"
    ;;
unicode_path)
    # The file chosen in the open-file dialog from folders and a name outside
    # the ANSI code page; Wine reads the driver's command line in the
    # locale's character set.
    export LC_ALL=C.UTF-8
    mkdir -p "Jösé/日本"
    cp "$demo_dir/brimlo-demo.tfw" "Jösé/日本/prüfung_ñ.tfw"
    drive update "$exe" "$(windows_path "Jösé/日本/prüfung_ñ.tfw")" "$(windows_path state.txt)" "$(windows_path .)"
    grep -q "^mode normal" state.txt || fail "the kept state is not normal mode: $(head -3 state.txt)"
    ;;
signed_update)
    # The maker's key in trusted-keys beside the program, a model-15
    # controller and the file signed for it: the log names the key.
    source "$(dirname "$0")/signing_lib.sh"
    make_keys
    mkdir app/trusted-keys
    cp maker.pub app/trusted-keys/
    signed_copy "$demo_dir/brimlo-demo.tfw" ABC_15_X_R124.tfw 15 R124
    sed 's/^product = .*/product = Touch Panel 15/' "$demo_dir/brimlo-demo.ini" >panel15.ini
    drive signed-update "$exe" "$(windows_path ABC_15_X_R124.tfw)" "$(windows_path state.txt)" \
        "$(windows_path panel15.ini)" "signature: good, key $key_id (model 15, version R124)"
    ;;
resume)
    cp "$demo_dir/brimlo-demo.tfw" demo.tfw
    # A slower link, so that the first run is surely cut off while programming.
    printf '[link]\nreport_us = 4000\n' >slow.ini
    drive resume "$exe" "$(windows_path demo.tfw)" "$(windows_path state.txt)" "$(windows_path slow.ini)"
    ;;
single_instance)
    drive single-instance "$exe"
    ;;
stamped_version)
    "$stamp_script" app/Brimlo.exe --version 3.0.1 --rev 07001 || fail "stamping failed"
    cp app/Brimlo.exe before.exe
    if "$stamp_script" app/Brimlo.exe --title "a title longer than its field" 2>stamp.err; then
        fail "a title that does not fit was stamped"
    fi
    grep -q "does not fit" stamp.err || fail "the refusal does not say why: $(cat stamp.err)"
    cmp -s before.exe app/Brimlo.exe || fail "a refused stamp changed the file"
    drive version-line "$exe" "Brimlo 3.0.1R07001"
    ;;
installer)
    [ -f "$installer" ] || fail "no installer at $installer"
    installed="$prefix/drive_c/Program Files/Brimlo"
    menu_entry="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Brimlo/Brimlo.lnk"
    # A fleet install: the setup program with the site's public keys beside
    # it (and a file that is no key, which stays where it is).
    mkdir setup
    cp "$installer" setup/Brimlo-setup.exe
    minisign -G -W -p setup/site-a.pub -s site-a.key >/dev/null
    minisign -G -W -p setup/site-b.pub -s site-b.key >/dev/null
    echo "not a key" >setup/notes.txt
    in_prefix "$wine_run" setup/Brimlo-setup.exe /S || fail "the silent install ended with $?"
    for file in Brimlo.exe HIDTavik.dll brimlo-cli.exe uninstall.exe licenses/libgcrypt.txt licenses/LGPL-2.1.txt \
        trusted-keys/site-a.pub trusted-keys/site-b.pub; do
        [ -f "$installed/$file" ] || fail "the install left no $file"
    done
    [ "$(ls "$installed/trusted-keys")" = "$(printf 'site-a.pub\nsite-b.pub')" ] ||
        fail "trusted-keys holds $(ls "$installed/trusted-keys")"
    cmp -s setup/site-a.pub "$installed/trusted-keys/site-a.pub" || fail "site-a.pub was not copied as it is"
    grep -q "libgcrypt" "$installed/licenses/libgcrypt.txt" || fail "the licence notice names no libgcrypt"
    grep -q "LESSER GENERAL PUBLIC LICENSE" "$installed/licenses/LGPL-2.1.txt" || fail "no LGPL text shipped"
    # The installed brimlo-cli takes them as the machine's keys.
    in_prefix "$wine_run" "$installed/brimlo-cli.exe" keys >keys.txt 2>&1 || fail "keys ended with $?: $(cat keys.txt)"
    for key in site-a site-b; do
        id=$(sed -n 's/^untrusted comment: minisign public key //p' "setup/$key.pub")
        grep -qi "$id" keys.txt || fail "keys does not list $key ($id): $(cat keys.txt)"
    done
    [ -f "$menu_entry" ] || fail "the install made no Start-menu entry"
    drive version-line "C:\\Program Files\\Brimlo\\Brimlo.exe" "Brimlo 2.61.0R06014"
    # The uninstaller runs from a copy of itself and ends before it is done;
    # the folder's disappearance is its end.
    in_prefix "$wine_run" "$installed/uninstall.exe" /S || fail "the silent uninstall ended with $?"
    for _ in $(seq 600); do
        [ -e "$installed" ] || [ -e "$menu_entry" ] || break
        sleep 0.1
    done
    [ ! -e "$installed" ] || fail "the uninstall left $(ls "$installed")"
    [ ! -e "$menu_entry" ] || fail "the uninstall left the Start-menu entry"
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS ($case_name)"
