# Helpers for running Brimlo.exe under Xvfb and Wine, sourced by the window
# tests and the start-up benchmark once they have set `prefix` (the Wine
# prefix of their own), `wine_run` (scripts/wine-run) and `bin_dir` (the
# folder holding dialog_driver.exe), and a `fail` function.
#
# dialog_enter sets everything up in the current folder; its exit trap ends
# the X server and every process of the prefix by process id.

wine=${BRIMLO_WINE:-/usr/lib/wine/wine64}
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)

# Z: is the root of the Unix file system in every Wine prefix.
windows_path() {
    local path
    path=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    echo "Z:${path//\//\\}"
}

in_prefix() { WINEPREFIX=$prefix WINEDEBUG=-all "$@"; }

# The processes of the prefix: Wine's server, its helpers, the programs
# (Wine keeps helpers alive after a killed server).
prefix_pids() {
    local entry pid
    for entry in /proc/[0-9]*; do
        pid=${entry#/proc/}
        if tr '\0' '\n' 2>/dev/null <"$entry/environ" | grep -qxF "WINEPREFIX=$prefix"; then echo "$pid"; fi
    done
}

end_prefix_processes() {
    local pid
    in_prefix "$wineserver" -k 2>/dev/null || true
    for pid in $(prefix_pids); do kill -9 "$pid" 2>/dev/null || true; done
}

xvfb_pid=
driver_pid=
dialog_cleanup() {
    if [ -n "$driver_pid" ]; then kill "$driver_pid" 2>/dev/null || true; fi
    end_prefix_processes
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
}

dialog_enter() {
    command -v Xvfb >/dev/null || fail "Xvfb is missing (run scripts/setup)"
    trap dialog_cleanup EXIT
    # The prefix: initialised by wine-run, then the X11 driver told not to
    # wait for a window manager that does not exist (each hide or close of a
    # window would stall).
    (in_prefix "$wine_run" "$bin_dir/dialog_driver.exe" >/dev/null 2>&1 || true)
    if [ ! -f "$prefix/.brimlo-unmanaged" ]; then
        in_prefix "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
        in_prefix "$wineserver" -w
        touch "$prefix/.brimlo-unmanaged"
    fi
    # A server left by an earlier run would keep its old display.
    end_prefix_processes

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
}

# drive SCENARIO ARGS...: runs the driver, its output in driver.txt; while it
# runs, takes the screenshot it asks for (shot-ready) as dialog.png and
# answers with shot-done.
drive() {
    local status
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
    tr -d '\r' <driver.txt | grep -v "FS volume label" || true
    [ "$status" -eq 0 ] || fail "the driver ended with $status"
}
