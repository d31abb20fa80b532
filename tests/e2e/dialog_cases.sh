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

wine=${BRIMLO_WINE:-/usr/lib/wine/wine64}
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
command -v Xvfb >/dev/null || fail "Xvfb is missing (run scripts/setup)"

e2e_enter "$work_dir"
mkdir app
cp "$bin_dir/Brimlo.exe" "$bin_dir/HIDTavik.dll" app/

# Z: is the root of the Unix file system in every Wine prefix.
windows_path() {
    local path
    path=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    echo "Z:${path//\//\\}"
}

in_prefix() { WINEPREFIX=$prefix WINEDEBUG=-all "$@"; }

# The processes of this case's prefix: Wine's server, its helpers, the
# programs (Wine keeps helpers alive after a killed server).
prefix_pids() {
    local entry pid
    for entry in /proc/[0-9]*; do
        pid=${entry#/proc/}
        if tr '\0' '\n' 2>/dev/null <"$entry/environ" | grep -qxF "WINEPREFIX=$prefix"; then echo "$pid"; fi
    done
}

xvfb_pid=
driver_pid=
cleanup() {
    [ -n "$driver_pid" ] && kill "$driver_pid" 2>/dev/null || true
    in_prefix "$wineserver" -k 2>/dev/null || true
    local pid
    for pid in $(prefix_pids); do kill -9 "$pid" 2>/dev/null || true; done
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# The prefix: initialised by wine-run, then the X11 driver told not to wait
# for a window manager that does not exist (each hide or close would stall).
(in_prefix "$wine_run" "$bin_dir/dialog_driver.exe" >/dev/null 2>&1 || true)
if [ ! -f "$prefix/.brimlo-unmanaged" ]; then
    in_prefix "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    in_prefix "$wineserver" -w
    touch "$prefix/.brimlo-unmanaged"
fi
# A server left by an earlier run would keep its old display.
in_prefix "$wineserver" -k 2>/dev/null || true
for pid in $(prefix_pids); do kill -9 "$pid" 2>/dev/null || true; done

# A display of our own: Xvfb picks a free number and writes it to fd 3.
exec 3>display.txt
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >xvfb.log 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 300); do
    [ -s display.txt ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat xvfb.log)"
    sleep 0.05
done
[ -s display.txt ] || fail "Xvfb gave no display number"
export DISPLAY=:$(head -n1 display.txt)

exe=$(windows_path app/Brimlo.exe)

# drive SCENARIO ARGS...: runs the driver; while it runs, takes the
# screenshot it asks for (shot-ready) and answers with shot-done.
drive() {
    set +e
    in_prefix "$wine_run" "$bin_dir/dialog_driver.exe" "$@" >driver.txt 2>&1 &
    driver_pid=$!
    while kill -0 "$driver_pid" 2>/dev/null; do
        if [ -f shot-ready ] && [ ! -f shot-done ]; then
            xwd -root -silent | convert xwd:- dialog.png && touch shot-done
        fi
        sleep 0.1
    done
    wait "$driver_pid"
    status=$?
    driver_pid=
    set -e
    tr -d '\r' <driver.txt
    [ "$status" -eq 0 ] || fail "the driver ended with $status"
}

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
    in_prefix "$wine_run" "$installer" /S || fail "the silent install ended with $?"
    for file in Brimlo.exe HIDTavik.dll brimlo-cli.exe uninstall.exe; do
        [ -f "$installed/$file" ] || fail "the install left no $file"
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
