#!/usr/bin/env bash
# Whole-program cases of file and folder names outside ASCII ("Jösé",
# "日本", "prüfung_ñ.tfw") in every file brimlo-cli takes or writes, natively
# and under Wine: the firmware file of the single update and of line mode,
# verify, pack, unpack, read's output, the backup folder, the --sim-* files
# and the history, which names the file once as UTF-8. One case a run:
#   path_cases.sh CASE CLI DECODER DEMO_DIR WORK_DIR [EMULATOR]
set -euo pipefail

case_name=$1 cli_built=$2 decoder=$3 demo_dir=$4 work=$5
emulator=${6:-}
source "$(dirname "$0")/e2e_lib.sh"
e2e_use_build_prefix "$cli_built"
e2e_enter "$work"
export BRIMLO_OBJECT_TAG=e2e-path-$case_name-$$
# Wine reads the command line's bytes in the locale's character set.
export LC_ALL=C.UTF-8
folder="Jösé/日本"
mkdir -p "$folder/bin" "Jösé/bäckup"
# The state folder's name holds such characters too: on Windows it is the
# program's own folder, on Linux $XDG_STATE_HOME.
e2e_place "$cli_built" "$decoder" "$folder/bin/"
cli="./$folder/bin/$(basename "$cli_built")"
if [ -n "$emulator" ]; then
    state="$PWD/$folder/bin"
else
    export XDG_STATE_HOME="$PWD/Jösé/état"
    state=$XDG_STATE_HOME/brimlo
fi
ini=$state/Brimlo.ini
history=$state/history.jsonl
firmware="$folder/prüfung_ñ.tfw"
cp "$demo_dir/brimlo-demo.tfw" "$firmware"
sed -e 's/^report_us = .*/report_us = 0/' -e 's/^version = .*/version = 0x0123\nupdated_version = 0x0124/' \
    "$demo_dir/brimlo-demo.ini" >"Jösé/fäst.ini"

run() { e2e_run "$cli" "$@"; }

sim=(--simulate --sim-config "Jösé/fäst.ini" --sim-state "$folder/état.txt")

# history_names FILE: the last history line names FILE (its last part) as
# UTF-8 once, and `history` shows it.
history_names() {
    /usr/bin/python3 - "$history" "$1" <<'PY' || fail "history: $(cat "$history" 2>/dev/null)"
import json, sys
records = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8") if l.strip()]
name = sys.argv[2].split("/")[-1]
assert records, "no record"
assert records[-1]["file"].replace("\\", "/").endswith(name), (records[-1]["file"], name)
PY
    expect 0 history
    grep -qF "$(basename "$1")" out.txt || fail "history does not show $1: $(cat out.txt)"
}

case "$case_name" in
single)
    expect 0 update -q "$firmware" "${sim[@]}" --sim-memory-out "$folder/mémoire.hex" --backup "Jösé/bäckup"
    [ -s "$folder/mémoire.hex" ] || fail "no memory file"
    [ "$(ls "Jösé/bäckup" | wc -l)" -eq 1 ] || fail "no backup: $(ls "Jösé/bäckup")"
    history_names "$firmware"
    expect 0 verify "$firmware" --device sim-1 "${sim[@]}"
    history_names "$firmware"
    ;;
line)
    expect 0 update --device sim-1 --force "$firmware" "${sim[@]}"
    history_names "$firmware"
    ;;
pending)
    # The controller leaves the bus while it is programmed: Brimlo.ini keeps
    # the file's name, and the next run takes the update up from there.
    sed 's/^unplug_after_reports = 0$/unplug_after_reports = 300/' "Jösé/fäst.ini" >"Jösé/ünplug.ini"
    expect 1 update -q "$firmware" --simulate --sim-config "Jösé/ünplug.ini" --sim-state "$folder/état.txt"
    [ -e "$ini" ] || fail "no pending update in $ini"
    expect 0 update -q "${sim[@]}"
    history_names "$firmware"
    [ ! -e "$ini" ] || fail "the pending update was not taken up: $(cat "$ini")"
    ;;
pack_unpack_read)
    expect 0 unpack "$firmware" "$folder/démo.hex"
    expect 0 pack "$folder/démo.hex" "$folder/päck.tfw"
    expect 0 update -q "$folder/päck.tfw" "${sim[@]}"
    expect 0 read "$folder/lü.hex" "${sim[@]}"
    expect 0 pack "$folder/lü.hex" "$folder/zurück.tfw"
    expect 0 verify "$folder/zurück.tfw" --device sim-1 "${sim[@]}"
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS ($case_name)"
