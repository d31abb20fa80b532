#!/usr/bin/env bash
# Whole-program cases of the update history: brimlo-cli update adds a record
# for each run, brimlo-cli history shows them. One case a run:
#   history_cases.sh CASE CLI DECODER DEMO_DIR WORK_DIR [EMULATOR]
# The history is history.jsonl in the case's state folder (e2e_state_folder).
set -euo pipefail

case_name=$1 cli_built=$2 decoder=$3 demo_dir=$4 work=$5
emulator=${6:-}
source "$(dirname "$0")/e2e_lib.sh"
e2e_cli_case history
cp "$demo_dir/brimlo-demo.tfw" demo.tfw
sed -e 's/^report_us = .*/report_us = 0/' -e 's/^version = .*/version = 0x0123\nupdated_version = 0x0124/' \
    -e 's/^\[controller\]$/[controller]\nserial = SN-E2E-7/' "$demo_dir/brimlo-demo.ini" >fast.ini
# A controller that leaves the bus while it is being programmed.
sed 's/^unplug_after_reports = .*/unplug_after_reports = 40/' fast.ini >unplug.ini
history=$state/history.jsonl
digest=$(sha256sum demo.tfw | cut -d' ' -f1)

run() { e2e_run "$cli" "$@"; }

# check_json PYTHON: the assertions of PYTHON over `records`, the objects of
# the last run's output.
check_json() {
    /usr/bin/python3 - out.txt "$digest" "$1" <<'PY' || fail "history --json: $(cat out.txt)"
import json, sys
records = [json.loads(line) for line in open(sys.argv[1])]
digest = sys.argv[2]
exec(sys.argv[3])
PY
}

case "$case_name" in
records)
    expect 0 history
    [ "$(cat out.txt)" = "no updates in the history" ] || fail "an empty history shows: $(cat out.txt)"
    expect 0 update -q demo.tfw --simulate --sim-config fast.ini --sim-state state.txt
    expect 0 history --json
    check_json '
assert len(records) == 1, records
r = records[0]
assert r["action"] == "update" and r["outcome"] == "verified", r
assert r["sha256"] == digest and r["file"].endswith("demo.tfw"), r
assert r["location"] == "sim-1" and r["serial"] == "SN-E2E-7" and r["model"], r
assert r["oldVersion"] == "R123" and r["newVersion"] == "R124", r
assert r["time"].endswith("Z") and len(r["time"]) == 20 and r["seconds"] > 0, r
assert r["path"] and r["version"] == "R124" and r["exitCode"] == 0 and r["schema"] == 1, r
assert list(r) == ["time", "action", "location", "serial", "model", "path", "version", "oldVersion", "newVersion",
                   "file", "sha256", "notWritten", "outcome", "exitCode", "seconds", "schema"], list(r)
assert r["notWritten"] == 0, r
'
    # A failed update is recorded too, after a line that holds no record,
    # and so is the run that takes it up in download mode (Brimlo.ini names
    # the file), which cannot know the version before.
    echo '{"time":"2026-12-19T03:04:05Z","action":"upd' >>"$history"
    expect 1 update -q demo.tfw --simulate --sim-config unplug.ini --sim-state state.txt
    grep -qx "mode download" state.txt || fail "the failed update left the controller in normal mode"
    expect 0 update -q --simulate --sim-config fast.ini --sim-state state.txt
    expect 0 history --json
    # (Paths in messages are in the system's own form.)
    grep -qE "warning: 1 line of .*history\.jsonl holds no history record and was skipped" err.txt ||
        fail "no warning for the damaged line: $(cat err.txt)"
    check_json '
assert [r["outcome"] for r in records] == ["verified", "failed", "verified"], records
assert records[1]["oldVersion"] == "R124" and records[1]["newVersion"] is None, records[1]
assert records[2]["oldVersion"] is None and records[2]["newVersion"] == "R124", records[2]
assert all(r["sha256"] == digest and r["location"] == "sim-1" for r in records), records
'
    expect 0 history
    [ "$(sed -n 1p out.txt | tr -s ' ')" = "time action location serial model version outcome seconds file" ] ||
        fail "no table heading: $(cat out.txt)"
    [ "$(wc -l <out.txt)" -eq 4 ] || fail "not one row per record: $(cat out.txt)"
    grep -qE ' update +sim-1 .* R123 -> R124 +verified +[0-9]+\.[0-9] +.*demo\.tfw$' out.txt ||
        fail "the verified update's row: $(cat out.txt)"
    grep -qE ' R124 -> - +failed ' out.txt || fail "the failed update's row: $(cat out.txt)"
    grep -qE ' - -> R124 +verified ' out.txt || fail "the resumed update's row: $(cat out.txt)"
    # --device keeps the records of one controller, by location or serial.
    for selector in sim-1 SN-E2E-7; do
        expect 0 history --json --device "$selector"
        check_json 'assert len(records) == 3, records'
    done
    expect 0 history --device sim-9
    [ "$(cat out.txt)" = "no updates of that controller in the history" ] || fail "--device sim-9: $(cat out.txt)"
    expect 2 history --device ""
    grep -qF -- "--device: needs a location or serial number" err.txt || fail "an empty --device: $(cat err.txt)"
    ;;
unwritable)
    # A history that cannot be written is a warning; the update succeeds.
    mkdir -p "$history"
    expect 0 update -q demo.tfw --simulate --sim-config fast.ini --sim-state state.txt
    grep -qF "Success to update Touchscreen" out.txt || fail "no success: $(cat out.txt)"
    grep -qE "^brimlo-cli: warning: the update history was not written: .*history\.jsonl: " err.txt ||
        fail "no warning: $(cat err.txt)"
    [ -d "$history" ] || fail "the folder at the history's name was replaced"
    expect 1 history
    grep -qF "history.jsonl" err.txt || fail "history does not name the file it cannot read: $(cat err.txt)"
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS ($case_name)"
