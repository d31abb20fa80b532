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

# e2e_place FILE... DIR: puts the built programs and libraries into DIR as
# hard links, each a copy only where a link cannot be made (another file
# system). A case holds every program it runs in its own folder, and a copy
# of each for each case would fill the disk. A case that changes the file
# itself copies it instead.
e2e_place() {
    local dir=${!#} file
    for file in "${@:1:$#-1}"; do
        ln -f "$file" "$dir/" 2>/dev/null || cp "$file" "$dir/"
    done
}

# e2e_state_folder: the program's state folder for the case, in $state:
# on Linux XDG_STATE_HOME points into the case's folder (the program keeps
# Brimlo.ini and its downloads in $XDG_STATE_HOME/brimlo); Windows keeps them
# beside the program, which the cases copy into their folder. $ini names
# Brimlo.ini there.
e2e_state_folder() {
    if [ -n "$emulator" ]; then
        state=$PWD
    else
        export XDG_STATE_HOME=$PWD/xdg-state
        state=$XDG_STATE_HOME/brimlo
    fi
    ini=$state/Brimlo.ini
}

# e2e_use_build_prefix PROGRAM: under Wine, runs use the Wine prefix of the
# build that holds PROGRAM (BUILD/bin/PROGRAM), also for copies of it kept
# elsewhere.
e2e_use_build_prefix() {
    if [ -n "$emulator" ]; then
        export WINEPREFIX=${WINEPREFIX:-$(dirname "$(dirname "$1")")/wine-prefix}
    fi
}

# e2e_cli_case GROUP: the start of a brimlo-cli case: the case's empty
# folder ($work) and state folder, named objects of its own beside any
# other manager on the machine (BRIMLO_OBJECT_TAG), and the built program
# ($cli_built) with the decoding library ($decoder) in the folder, run as
# $cli.
e2e_cli_case() {
    e2e_use_build_prefix "$cli_built"
    e2e_enter "$work"
    e2e_state_folder
    export BRIMLO_OBJECT_TAG=e2e-$1-$case_name-$$
    e2e_place "$cli_built" "$decoder" .
    cli=./$(basename "$cli_built")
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

# Checks of brimlo-cli update runs, for scripts that define run ARGS... (the
# program under test through e2e_run).

# expect STATUS ARGS...: the run ends with STATUS.
expect() {
    local want=$1
    shift
    run "$@"
    [ "$status" -eq "$want" ] || fail "exit $status instead of $want for: $*: $(cat out.txt err.txt)"
}

# The status-log lines of the last run (they begin with a blank), and its
# progress values in order.
status_lines() { grep '^ ' out.txt || true; }
progress_values() { sed -n 's/^\[[# ]*\] *\([0-9]*\)% .*/\1/p' out.txt | tr '\n' ' ' | sed 's/ $//'; }

expect_lines() {
    local want
    want=$(printf '%s\n' "$@")
    [ "$(status_lines)" = "$want" ] || fail "status lines differ: got
$(status_lines)
wanted
$want"
}

expect_progress() {
    [ "$(progress_values)" = "$1" ] || fail "progress '$(progress_values)' instead of '$1'"
}

# expect_memory IMAGES_ARGS... FILE.tfw: memory.hex equals the region images.
expect_memory() {
    local saved_out saved_err
    saved_out=$(cat out.txt) saved_err=$(cat err.txt)
    run images "$@" -o images.hex
    [ "$status" -eq 0 ] || fail "images failed: $(cat err.txt)"
    cmp -s memory.hex images.hex || fail "the simulated memory differs from the region images"
    printf '%s\n' "$saved_out" >out.txt
    printf '%s\n' "$saved_err" >err.txt
}

# e2e_compare_hex READ.hex MEMORY.hex [vector | vector-moved]: the two HEX
# files hold the same byte at every address, and otherwise says where they
# differ. With "vector" (two bytes per address) the read file's first six
# bytes are the copy of the reset vector that the memory keeps at byte
# 0x2800 (device address 5120); "vector-moved" also asks that the copy
# differ from the bytes at 0, so that taking it shows.
e2e_compare_hex() {
    /usr/bin/python3 - "$1" "$2" "${3:-}" <<'PY'
import sys
def load(path):
    memory, upper = {}, 0
    for line in open(path, newline="").read().splitlines():
        if not line:
            continue
        b = bytes.fromhex(line[1:])
        assert (sum(b) & 0xFF) == 0, line
        count, address, kind = b[0], b[1] << 8 | b[2], b[3]
        if kind == 4:
            upper = b[4] << 8 | b[5]
        elif kind == 0:
            for i in range(count):
                memory[upper * 65536 + address + i] = b[4 + i]
    return memory
read, memory = load(sys.argv[1]), load(sys.argv[2])
vector = sys.argv[3] in ("vector", "vector-moved")
if set(read) != set(memory):
    sys.exit("addresses differ: %s" % sorted(set(read) ^ set(memory))[:10])
for address in sorted(read):
    want = memory[address]
    if vector and address < 6:
        want = memory[0x2800 + address]
    if read[address] != want:
        sys.exit("byte 0x%X: read 0x%02X, memory 0x%02X" % (address, read[address], want))
if sys.argv[3] == "vector-moved" and all(read[a] == memory[a] for a in range(6)):
    sys.exit("the reset vector was not taken from its copy")
PY
}

# e2e_add_stray_bytes IN.hex OUT.hex: OUT is IN with four data bytes at
# byte address 0x100000, where no region of the demo layout lies, before
# its end-of-file record.
e2e_add_stray_bytes() {
    /usr/bin/python3 - "$1" "$2" <<'PY'
import sys
lines = open(sys.argv[1]).read().splitlines()
end = next(i for i, l in enumerate(lines) if l.startswith(':00000001'))
def record(kind, address, data):
    body = bytes([len(data), address >> 8, address & 0xFF, kind]) + data
    return ':' + (body + bytes([(-sum(body)) & 0xFF])).hex().upper()
lines[end:end] = [record(4, 0, bytes([0x00, 0x10])), record(0, 0, bytes([0x11, 0x22, 0x33, 0x44]))]
open(sys.argv[2], 'w', newline='').write('\r\n'.join(lines) + '\r\n')
PY
}
