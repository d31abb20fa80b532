# Helpers of the whole-program case scripts, sourced by each of them once it
# has set case_name and emulator (empty, or the program that runs Windows
# programs: Wine).

# Ends the case with a message naming it.
fail() {
    echo "FAIL ($case_name): $*" >&2
    exit 1
}

# e2e_enter WORK_DIR: starts the case in an empty WORK_DIR.
e2e_enter() {
    rm -rf "$1"
    mkdir -p "$1"
    cd "$1"
}

# e2e_use_build_prefix PROGRAM: under Wine, runs use the Wine prefix of the
# build that holds PROGRAM (BUILD/bin/PROGRAM), also for copies of it kept
# elsewhere.
e2e_use_build_prefix() {
    if [ -n "$emulator" ]; then
        export WINEPREFIX=${WINEPREFIX:-$(dirname "$(dirname "$1")")/wine-prefix}
    fi
}

# e2e_run PROGRAM ARGS...: runs the program (through the emulator when there
# is one), keeping its exit code in $status, its standard output in out.txt
# and its standard error in err.txt, both without CRs.
e2e_run() {
    set +e
    if [ -n "$emulator" ]; then
        "$emulator" "$@" >out.txt 2>err.txt
    else
        "$@" >out.txt 2>err.txt
    fi
    status=$?
    set -e
    local file
    for file in out.txt err.txt; do tr -d '\r' <"$file" >"$file.clean" && mv "$file.clean" "$file"; done
}
