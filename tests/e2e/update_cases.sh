#!/usr/bin/env bash
# Whole-program cases of brimlo-cli update and info on the simulated
# controller, each process a new one. One case a run:
#   update_cases.sh CASE CLI DECODER DEMO_DIR WORK_DIR [EMULATOR]
# (HOSTILE_CLIENT names the hostile client for the cases that need it.)
# CLI and the decoding library DECODER are copied into WORK_DIR; Brimlo.ini
# of the case is $ini, in the case's state folder (e2e_state_folder).
set -euo pipefail

case_name=$1 cli_built=$2 decoder=$3 demo_dir=$4 work=$5
emulator=${6:-}
# The hostile client of the native build (hostile_client.cpp), for the
# cases that play another local user.
hostile=${HOSTILE_CLIENT:-}
source "$(dirname "$0")/e2e_lib.sh"
e2e_cli_case update
cp "$demo_dir/brimlo-demo.tfw" demo.tfw
# The demo layout on a fast link, with the version the update brings.
sed -e 's/^report_us = .*/report_us = 0/' -e 's/^version = .*/version = 0x0123\nupdated_version = 0x0124/' \
    "$demo_dir/brimlo-demo.ini" >fast.ini
demo_regions=(--family 2 --region 1,0x0000,0x0004 --region 1,0x1400,0x9C00 --region 3,0xF80000,0x0018)

run() { e2e_run "$cli" "$@"; }

expect_version() {
    run info --json --simulate --sim-config "$1" --sim-state state.txt
    [ "$status" -eq 0 ] || fail "info failed: $(cat err.txt)"
    grep -qF "\"version\":\"$2\"" out.txt || fail "version $2 not shown: $(cat out.txt)"
}

# interrupt PID [SIGNAL [EXIT]]: a stop signal (default INT) for the update
# running in the background (output in first.txt), which must end with EXIT
# (default 1).
interrupt() {
    kill -"${2:-INT}" "$1"
    set +e
    wait "$1"
    local ended=$?
    set -e
    [ "$ended" -eq "${3:-1}" ] || fail "the update stopped by ${2:-INT} ended with $ended: $(cat first.txt)"
}

# stall_config: stall.ini, a controller that takes no write in normal mode
# (the demo configuration ends in its [faults] section).
stall_config() {
    { cat fast.ini; echo "stall_normal_writes = 1"; } >stall.ini
}

# background_update LINE ARGS...: starts `update ARGS...` in the background
# (output in first.txt, pid in $first) and waits until it printed LINE.
background_update() {
    local line=$1
    shift
    $cli update "$@" >first.txt 2>&1 &
    first=$!
    for _ in $(seq 600); do
        grep -qxF -- "$line" first.txt && return 0
        kill -0 "$first" 2>/dev/null || fail "the update ended before '$line': $(cat first.txt)"
        sleep 0.05
    done
    fail "no '$line' in time: $(cat first.txt)"
}

# Two controllers of the demo's model on a fast link. two_config FILE
# [CONTROLLER-2 LINES...]: FILE describes them, controller 2 with the lines
# given in its sections ("[faults 2]" and so on), at sim-1 and sim-2 unless
# LOCATION_1 and LOCATION_2 name others. Controller 2, added last, is the
# manager's current device.
two_config() {
    local file=$1
    shift
    {
        sed "/^\[controller\]/a location = ${LOCATION_1:-sim-1}" fast.ini
        printf '[controller 2]\nlocation = %s\nversion = 0x0123\nupdated_version = 0x0124\n' "${LOCATION_2:-sim-2}"
        printf '[link 2]\nreport_us = 0\n'
        printf '%s\n' "$@"
    } >"$file"
}

# controller_state N: the lines state.txt keeps for controller N;
# state_has N LINE: one of them is LINE.
controller_state() { awk -v want="controller $1" '/^controller /{on = ($0 == want)} on' state.txt; }
state_has() {
    local lines
    lines=$(controller_state "$1")
    grep -qx -- "$2" <<<"$lines"
}

# expect_untouched N LOCATION: controller N, at LOCATION, is in normal mode
# with its first version, and its memory after the run (after.hex) is byte
# for byte what it was after the cut run (before.hex).
expect_untouched() {
    state_has "$1" "mode normal" || fail "controller $1 left normal mode"
    state_has "$1" "version 0x0123" || fail "controller $1 was updated: $(controller_state "$1" | head -3)"
    cmp -s "before.$2.hex" "after.$2.hex" || fail "the memory of the controller at $2 changed"
}

# A run cut off while programming controller 2 (the current device): it
# stays in download mode, the entry names its location; each controller's
# memory is kept in before.LOCATION.hex. With two controllers the command
# line names none without --device, so the run is one that takes up the
# entry at controller 2's location, where its bootloader waits as an
# earlier cut run leaves it.
cut_second_controller() {
    two_config cut.ini "[faults 2]" "unplug_after_reports = 60"
    # A refused run keeps the bus as it starts.
    expect 1 update --device nowhere demo.tfw --simulate --sim-config cut.ini --sim-state state.txt
    awk '/^controller /{n = $2} n == 2 && $0 == "mode normal" {$0 = "mode download"} 1' state.txt >waiting.txt
    mv waiting.txt state.txt
    printf '[Brimlo]\nTfw=%s\nLocation=%s\n' "$PWD/demo.tfw" "${LOCATION_2:-sim-2}" >"$ini"
    expect 1 update --simulate --sim-config cut.ini --sim-state state.txt --sim-memory-out before.hex </dev/null
    grep -qx " Fail to update Touchscreen. Please, Retry again." out.txt || fail "no failure line: $(cat out.txt)"
    state_has 2 "mode download" || fail "controller 2 was not left in download mode"
}

# replug_hub: the hub of the two controllers at hub-1.1 and hub-1.2 is
# plugged in again and they enumerate the other way round: the one at
# hub-1.2 comes first (state.txt keeps it as controller 1, reordered.ini
# describes it so) and hub-1.1, added last, is the current device.
replug_hub() {
    /usr/bin/python3 - state.txt <<'PY'
import sys
lines = open(sys.argv[1]).read().splitlines()
blocks, current = [], None
for line in lines[1:]:
    if line.startswith("controller "):
        current = []
        blocks.append(current)
    else:
        current.append(line)
blocks.reverse()
text = [lines[0]]
for number, block in enumerate(blocks, 1):
    text += ["controller %d" % number] + block
open(sys.argv[1], "w").write("\n".join(text) + "\n")
PY
    LOCATION_1=hub-1.2 LOCATION_2=hub-1.1 two_config reordered.ini
}

# expect_only_cut_one_updated FILE.tfw: after replug_hub and a run, the
# update is no longer pending, the cut controller (controller 1, at
# hub-1.2) holds FILE.tfw and the other one is untouched.
expect_only_cut_one_updated() {
    [ ! -e "$ini" ] || fail "Brimlo.ini left after the update"
    state_has 1 "version 0x0124" || fail "the cut controller was not updated"
    cp after.hub-1.2.hex memory.hex
    expect_memory "${demo_regions[@]}" "$1"
    expect_untouched 2 hub-1.1
}


# other_firmware FILE: the demo firmware with one byte of a data record in
# the application region changed, packed as FILE.
other_firmware() {
    run unpack demo.tfw demo-text.hex
    [ "$status" -eq 0 ] || fail "unpack failed: $(cat err.txt)"
    python3 - demo-text.hex other-text.hex <<'PY'
import sys
lines = open(sys.argv[1]).read().splitlines()
seen = 0
for i, line in enumerate(lines):
    if line.startswith(':') and line[7:9] == '00' and int(line[1:3], 16) > 0:
        seen += 1
        if seen == 20:
            body = bytearray(bytes.fromhex(line[1:-2]))
            body[4] ^= 0x5A
            body.append((-sum(body)) & 0xFF)
            lines[i] = ':' + body.hex().upper()
            break
open(sys.argv[2], 'w', newline='').write('\r\n'.join(lines) + '\r\n')
PY
    run pack other-text.hex "$1"
    [ "$status" -eq 0 ] || fail "pack failed: $(cat err.txt)"
}

# untouched: the controller of the last run is in normal mode with its first
# version.
untouched() {
    grep -qx "mode normal" state.txt && grep -qx "version 0x0123" state.txt ||
        fail "the controller was touched: $(head -5 state.txt)"
}

# The history's last record, for the python lines after it.
last_history_record() {
    python3 -c 'import json,sys; print(json.dumps(json.loads(open(sys.argv[1]).read().splitlines()[-1])))' \
        "$state/history.jsonl"
}

full_update=(" Touchscreen update start." " Select update file." " Ready to update file." " Touchscreen update is ready."
    " Download mode start." " Updating..." " Verifying..." " Success to update Touchscreen")

case "$case_name" in
family2)
    expect_version fast.ini R123
    expect 0 update demo.tfw --simulate --sim-config fast.ini --sim-state state.txt --sim-memory-out memory.hex
    expect_lines "${full_update[@]}"
    expect_progress "5 40 45 50 60 70 80 90 100"
    [ ! -e "$ini" ] || fail "Brimlo.ini left after a successful update"
    grep -qx "mode normal" state.txt || fail "the controller did not come back in normal mode"
    expect_memory "${demo_regions[@]}" demo.tfw
    expect_version fast.ini R124
    ;;
verbose_json)
    # -v: the steps under the status lines; -q: only the result.
    expect 0 update -v demo.tfw --simulate --sim-config fast.ini --sim-state state.txt
    for line in "   the bootloader reports 3 regions, 2 bytes per address, packets of 56 bytes:" \
        "     region 2: type 1, start 0x1400, length 0x9C00"; do
        grep -qxF -- "$line" out.txt || fail "no '$line' with -v: $(cat out.txt)"
    done
    grep -qE '^   opened the bootloader device ' out.txt || fail "no device with -v: $(cat out.txt)"
    grep -qE '^   programmed 8344 of 8344 bytes in [0-9.]+ s; ' out.txt || fail "no counts with -v: $(cat out.txt)"
    grep -qE '^   read back and compared [0-9]+ of [0-9]+ bytes' out.txt || fail "no read-back with -v: $(cat out.txt)"
    expect 0 update -q demo.tfw --simulate --sim-config fast.ini --sim-state state.txt
    [ "$(cat out.txt)" = "Success to update Touchscreen" ] || fail "-q printed: $(cat out.txt)"
    # --json: one object per status line and stage, then the result.
    rm -f state.txt
    expect 0 update --json demo.tfw --simulate --sim-config fast.ini --sim-state state.txt
    /usr/bin/python3 - out.txt <<'PY' || fail "the JSON lines: $(cat out.txt)"
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
statuses = [l["text"] for l in lines if l["event"] == "status"]
assert statuses[0] == "Touchscreen update start." and statuses[-1] == "Success to update Touchscreen", statuses
assert all(l["schema"] == 1 for l in lines), lines
progress = [l for l in lines if l["event"] == "progress"]
assert progress[-1]["percent"] == 100
# Each progress event tells the bytes the controller's work moves: none
# known before the bootloader's layout, then never fewer done, and at the
# end all of them (8344 written, 79880 read back).
assert all(isinstance(l["bytesDone"], int) and isinstance(l["bytesTotal"], int) for l in progress), progress
assert progress[0]["bytesDone"] == 0 and progress[0]["bytesTotal"] == 0, progress[0]
done = [l["bytesDone"] for l in progress]
assert done == sorted(done), done
assert all(l["bytesDone"] <= l["bytesTotal"] for l in progress), progress
assert progress[-1]["bytesDone"] == progress[-1]["bytesTotal"] == 8344 + 79880, progress[-1]
verifying = [l for l in progress if l["stage"] == "verifying"][0]
assert verifying["bytesDone"] == 8344, verifying
result = lines[-1]
assert result["event"] == "result" and result["outcome"] == "verified" and result["exitCode"] == 0, result
assert result["oldVersion"] == "R123" and result["newVersion"] == "R124", result
assert result["file"].endswith("demo.tfw") and result["path"] and result["message"] is None, result
assert result["location"] == "sim-1" and result["version"] == "R124" and result["model"], result
assert {"serial", "schema"} <= set(result), result
assert result["seconds"] > 0, result
PY
    printf 'not a firmware file' >damaged.tfw
    expect 1 update --json damaged.tfw --simulate --sim-config fast.ini --sim-state state.txt
    tail -1 out.txt | grep -qF '"outcome":"refused"' || fail "no refused result: $(tail -1 out.txt)"
    tail -1 out.txt | grep -qF 'damaged.tfw: the decoding library does not accept the file' || fail "$(tail -1 out.txt)"
    ;;
family1)
    # A family-1 controller: one byte per address, the application and a
    # configuration block.
    /usr/bin/python3 - <<'PY'
def record(kind, address, data):
    b = bytes([len(data), address >> 8 & 0xFF, address & 0xFF, kind]) + bytes(data)
    return ":" + b.hex().upper() + "%02X" % (-sum(b) & 0xFF) + "\n"
text = ""
for address in range(0, 0x300, 16):
    text += record(0, address, [(address + i) * 7 & 0xFF for i in range(16)])
text += record(0, 0x2000, list(range(9)))
text += ":00000001FF\n"
open("family1.hex", "w").write(text)
open("family1.ini", "w").write("""[controller]
product_id = 0x0104
version = 0x0110
updated_version = 0x0111
[bootloader]
family = 1
packet_size = 48
region = 1, 0x0000, 0x0400
region = 3, 0x2000, 0x0010
[link]
report_us = 0
reenumerate_ms = 200
""")
PY
    expect 0 pack family1.hex family1.tfw
    expect 0 update family1.tfw --simulate --sim-config family1.ini --sim-state state.txt --sim-memory-out memory.hex
    expect_lines "${full_update[@]}"
    expect_progress "5 40 45 50 60 70 80 90 100"
    [ ! -e "$ini" ] || fail "Brimlo.ini left after a successful update"
    expect_memory --family 1 --region 1,0x0000,0x0400 --region 3,0x2000,0x0010 family1.tfw
    # Product 0x0104 is of the kind whose version reads "HS".
    expect_version family1.ini HS111
    ;;
signed_files)
    # A model-15 controller at R123 and the maker's files for it; one row a
    # run: the file, the options, the exit, a line the run prints (standard
    # output or error). Refused files leave the controller as it was.
    source "$(dirname "$0")/signing_lib.sh"
    make_keys
    sed 's/^product = .*/product = Touch Panel 15/' fast.ini >panel15.ini
    signed_copy demo.tfw ABC_15_X_R124.tfw 15 R124
    signed_copy demo.tfw ABC_16_X_R124.tfw 16 R124
    signed_copy demo.tfw ABC_15_X_R122.tfw 15 R122
    signed_copy demo.tfw ABC_15_Y_R124.tfw 15 R124 ABC_15_X_R124.tfw
    cp demo.tfw ABC_15_X_R126.tfw
    rows=(
        "ABC_15_X_R124.tfw|--trusted-key maker.pub|0| signature: good, key $key_id (model 15, version R124)"
        "ABC_16_X_R124.tfw|--trusted-key maker.pub|1|signed for model 16, not for this controller's model 15"
        "ABC_15_X_R122.tfw|--trusted-key maker.pub|1|R122 is older than the controller's R123"
        "ABC_15_X_R122.tfw|--trusted-key maker.pub --allow-downgrade|0| signature: good, key $key_id (model 15, version R122)"
        "ABC_15_Y_R124.tfw|--trusted-key maker.pub|1|renamed after signing"
        "ABC_15_X_R126.tfw|--trusted-key maker.pub|1|ABC_15_X_R126.tfw is not signed"
        "ABC_15_X_R126.tfw|--trusted-key maker.pub --allow-unsigned|0| not signed: allowed for local files"
        "ABC_15_X_R124.tfw|--trusted-key other.pub|1|which is not trusted"
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r file options want line <<<"$row"
        rm -f state.txt memory.hex "$ini"
        # shellcheck disable=SC2086
        run update "$file" $options --simulate --sim-config panel15.ini --sim-state state.txt --sim-memory-out memory.hex
        [ "$status" -eq "$want" ] || fail "$row: exit $status: $(cat out.txt err.txt)"
        grep -qF -- "$line" out.txt err.txt || fail "$row: no '$line': $(cat out.txt err.txt)"
        if [ "$want" -eq 0 ]; then
            expect_memory "${demo_regions[@]}" demo.tfw
        else
            untouched
            grep -qxF " Fail to check the update file." out.txt || fail "$row: no failure line: $(cat out.txt)"
            [ ! -e "$ini" ] || fail "$row: a refused file was recorded as pending"
        fi
    done
    # A good signature adds its line under the status lines; --force is no
    # single-update option, so a signed model stays what decides.
    rm -f state.txt
    run update ABC_15_X_R124.tfw --trusted-key maker.pub --simulate --sim-config panel15.ini --sim-state state.txt
    expect_lines " Touchscreen update start." " Select update file." " Ready to update file." \
        " signature: good, key $key_id (model 15, version R124)" " Touchscreen update is ready." " Download mode start." \
        " Updating..." " Verifying..." " Success to update Touchscreen"
    # No key known: the flow's usual lines and progress, and one warning.
    rm -f state.txt
    expect 0 update ABC_15_X_R126.tfw --simulate --sim-config panel15.ini --sim-state state.txt
    expect_lines "${full_update[@]}"
    expect_progress "5 40 45 50 60 70 80 90 100"
    [ "$(grep -c "not signed: no trusted key" err.txt)" -eq 1 ] || fail "no single warning: $(cat err.txt)"
    ;;
swap_after_check)
    # The file is replaced by another valid firmware while the controller
    # enters download mode: what is flashed, and what the history records,
    # are the bytes that were checked.
    other_firmware other.tfw
    sed 's/^reenumerate_ms = .*/reenumerate_ms = 2000/' fast.ini >slow.ini
    grep -q "^reenumerate_ms = 2000" slow.ini || echo "reenumerate_ms = 2000" >>slow.ini
    cp demo.tfw target.tfw
    digest=$(sha256sum demo.tfw | cut -d' ' -f1)
    background_update " Touchscreen update is ready." target.tfw --simulate --sim-config slow.ini \
        --sim-state state.txt --sim-memory-out memory.hex
    cp other.tfw target.tfw.new && mv target.tfw.new target.tfw
    set +e
    wait "$first"
    ended=$?
    set -e
    [ "$ended" -eq 0 ] || fail "the update ended with $ended: $(cat first.txt)"
    cp first.txt out.txt
    : >err.txt
    expect_memory "${demo_regions[@]}" demo.tfw
    python3 - "$(last_history_record)" "$digest" <<'PY' || fail "the history: $(cat "$state/history.jsonl")"
import json, sys
r = json.loads(sys.argv[1])
assert r["outcome"] == "verified" and r["sha256"] == sys.argv[2] and r["notWritten"] == 0, r
PY
    ;;
take_up_changed)
    # Cut off while programming, then the file changes: the take-up refuses
    # it and says how to go on; naming the file again checks it afresh.
    other_firmware other.tfw
    cp demo.tfw target.tfw
    sed 's/^unplug_after_reports = .*/unplug_after_reports = 60/' fast.ini >unplug.ini
    expect 1 update target.tfw --simulate --sim-config unplug.ini --sim-state state.txt
    grep -q "^Sha256=$(sha256sum demo.tfw | cut -d' ' -f1)" "$ini" || fail "no Sha256 entry: $(cat "$ini")"
    cp other.tfw target.tfw
    expect 1 update --simulate --sim-config fast.ini --sim-state state.txt
    grep -qF "changed since the update was started" err.txt || fail "no refusal: $(cat out.txt err.txt)"
    grep -qF "name the file again" err.txt || fail "the refusal says not how to go on: $(cat err.txt)"
    grep -qx "mode download" state.txt || fail "the controller left download mode"
    # The file named again is checked afresh and taken to the waiting
    # controller.
    expect 0 update target.tfw --simulate --sim-config fast.ini --sim-state state.txt --sim-memory-out memory.hex
    expect_memory "${demo_regions[@]}" other.tfw
    ;;
stray_bytes)
    # Four data bytes at an address no region of the controller holds: the
    # update succeeds, says in one line that they were not written, and the
    # history counts them.
    run unpack demo.tfw demo-text.hex
    [ "$status" -eq 0 ] || fail "unpack failed: $(cat err.txt)"
    e2e_add_stray_bytes demo-text.hex stray.hex
    run pack stray.hex stray.tfw
    [ "$status" -eq 0 ] || fail "pack failed: $(cat err.txt)"
    expect 0 update stray.tfw --simulate --sim-config fast.ini --sim-state state.txt
    expect_lines "${full_update[@]}"
    grep -qxF "brimlo-cli: warning: 4 bytes of the file lie outside every region of the controller and were not written" \
        err.txt || fail "no word of the bytes not written: $(cat err.txt)"
    python3 - "$(last_history_record)" <<'PY' || fail "the history: $(cat "$state/history.jsonl")"
import json, sys
r = json.loads(sys.argv[1])
assert r["outcome"] == "verified" and r["notWritten"] == 4, r
PY
    ;;
resume)
    # Cut off while programming: the controller leaves the bus in download mode.
    sed 's/^unplug_after_reports = .*/unplug_after_reports = 60/' fast.ini >unplug.ini
    expect 1 update demo.tfw --simulate --sim-config unplug.ini --sim-state state.txt
    grep -qx " Fail to update Touchscreen. Please, Retry again." out.txt || fail "no failure line: $(cat out.txt)"
    grep -q "^Tfw=.*demo.tfw" "$ini" || fail "the Tfw entry was not kept"
    grep -qx "mode download" state.txt || fail "the controller was not kept in download mode"
    # The next process finds download mode and the entry, and asks nothing.
    expect 0 update --simulate --sim-config fast.ini --sim-state state.txt --sim-memory-out memory.hex
    expect_lines " Download mode start." " Updating..." " Verifying..." " Success to update Touchscreen"
    expect_progress "70 80 90 100"
    [ ! -e "$ini" ] || fail "Brimlo.ini left after the resumed update"
    expect_memory "${demo_regions[@]}" demo.tfw
    expect_version fast.ini R124
    ;;
stale_settings)
    # A controller seen in normal mode makes an old entry stale: with no
    # file and no terminal the update then asks, and fails.
    mkdir -p "$state"
    printf '[Brimlo]\nTfw=%s\n' "$PWD/demo.tfw" >"$ini"
    expect 1 update --simulate --sim-config fast.ini --sim-state state.txt </dev/null
    [ ! -e "$ini" ] || fail "a stale Brimlo.ini stayed"
    expect_lines " Touchscreen update start." " Select update file." " Cancel openfile dialog."
    expect_progress "5 40 0"
    grep -qF "no firmware file was given" err.txt || fail "no clear message: $(cat err.txt)"
    grep -qx "mode normal" state.txt || fail "the controller was switched"
    ;;
refusals)
    expect 1 update demo.tfw --wait 1
    grep -qF "No Touchscreen found." err.txt || fail "no message for a missing controller: $(cat err.txt)"
    printf 'not a firmware file' >damaged.tfw
    # With no controller to run the flow on, the file's fault is told at once
    # (not "No Touchscreen found." after the wait for one).
    expect 1 update damaged.tfw
    grep -qF "damaged.tfw: the decoding library does not accept the file" err.txt || fail "no reason: $(cat err.txt)"
    grep -qF "No Touchscreen found." err.txt && fail "a damaged file waited for a controller: $(cat err.txt)"
    [ ! -s out.txt ] || fail "the flow ran without a controller: $(cat out.txt)"
    expect 1 update damaged.tfw --simulate --sim-config fast.ini --sim-state state.txt
    expect_lines " Touchscreen update start." " Select update file." " Fail to check the update file."
    expect_progress "5 40 45 0"
    # Why, on standard error under the status line.
    grep -qF "damaged.tfw: the decoding library does not accept the file" err.txt || fail "no reason: $(cat err.txt)"
    [ ! -e "$ini" ] || fail "a damaged file was recorded"
    # It never reached the controller: no history record, as in line mode.
    [ ! -e "$state/history.jsonl" ] || fail "a damaged file left a history record: $(cat "$state/history.jsonl")"
    expect 1 update missing.tfw --simulate --sim-config fast.ini --sim-state state.txt
    grep -qF "missing.tfw: cannot open the file: " err.txt || fail "no reason for a missing file: $(cat err.txt)"
    grep -qx "mode normal" state.txt || fail "the controller was asked for download mode"
    expect 2 update --sim-state state.txt demo.tfw
    expect 2 update --yes --no demo.tfw
    expect 2 update one.tfw two.tfw
    ;;
led_test)
    # Another process holds controller feature 1 on through the shared state
    # (bit 8 of settings): the update is refused before anything is sent.
    /usr/bin/python3 - "$BRIMLO_OBJECT_TAG" <<'PY' &
import mmap, os, struct, sys, time
path = "/dev/shm/tvDevManSData{3D668B4F-90AD-472d-A8F6-1FAB728B5B18}" + sys.argv[1]
end = time.time() + 30
while not os.path.exists(path) and time.time() < end:
    time.sleep(0.001)
with open(path, "r+b") as block:
    view = mmap.mmap(block.fileno(), 4096)
    while time.time() < end and os.path.exists(path):
        settings = struct.unpack_from("<I", view, 0x144)[0]
        struct.pack_into("<I", view, 0x144, settings | 0x100)
        time.sleep(0.001)
PY
    holder=$!
    expect 1 update demo.tfw --simulate --sim-config fast.ini --sim-state state.txt
    kill "$holder" 2>/dev/null || true
    expect_lines " Touchscreen update start." " Select update file." " Ready to update file." \
        " The HID LED Test program is being used now." " Please try again after it is completed."
    expect_progress "5 40 45 50 0"
    grep -qx "mode normal" state.txt || fail "the controller was asked for download mode"
    ;;
single_instance)
    # A second update while one runs is refused; Ctrl-C ends the first.
    sed 's/^report_us = .*/report_us = 50000/' fast.ini >slow.ini
    $cli update demo.tfw --simulate --sim-config slow.ini >first.txt 2>&1 &
    first=$!
    for _ in $(seq 300); do
        grep -qx " Touchscreen update start." first.txt && break
        sleep 0.1
    done
    expect 1 update demo.tfw --simulate --sim-config fast.ini
    grep -qF "another Brimlo is running on this machine" err.txt || fail "the second update was not refused: $(cat err.txt)"
    [ ! -s out.txt ] || fail "the refused update wrote: $(cat out.txt)"
    interrupt "$first"
    grep -qF "stopped" first.txt || fail "no message after Ctrl-C: $(cat first.txt)"
    ;;
interrupted)
    # Ctrl-C while programming on a slow link keeps the entry and the
    # controller in download mode; the next run completes the update.
    sed 's/^report_us = .*/report_us = 20000/' fast.ini >slow.ini
    $cli update demo.tfw --simulate --sim-config slow.ini --sim-state state.txt >first.txt 2>&1 &
    first=$!
    for _ in $(seq 300); do
        grep -qx " Updating..." first.txt && break
        sleep 0.1
    done
    interrupt "$first"
    grep -q "^Tfw=.*demo.tfw" "$ini" || fail "the Tfw entry was not kept"
    grep -qx "mode download" state.txt || fail "the controller was not kept in download mode"
    expect 0 update --simulate --sim-config fast.ini --sim-state state.txt --sim-memory-out memory.hex
    expect_memory "${demo_regions[@]}" demo.tfw
    ;;
forged_reply)
    # Another local user forges replies naming a file of its choice while the
    # update runs: nothing is written into it, and the update goes on.
    [ -n "$hostile" ] || fail "no hostile client"
    printf 'precious' >canary.txt
    "$hostile" forge "$PWD/canary.txt" 30000 &
    forger=$!
    expect 0 update demo.tfw --simulate --sim-config fast.ini --sim-state state.txt --sim-memory-out memory.hex
    kill "$forger" 2>/dev/null || true
    [ "$(cat canary.txt)" = precious ] || fail "the forged path was written: $(od -An -tx1 canary.txt | head -2)"
    grep -qxF " Success to update Touchscreen" out.txt || fail "no success: $(cat out.txt)"
    expect_memory "${demo_regions[@]}" demo.tfw
    ;;
planted_identity)
    # The shared block's product and version texts say another model; the
    # flows decide from what the update's own manager read.
    [ -n "$hostile" ] || fail "no hostile client"
    sed 's/^report_us = .*/report_us = 5000/' fast.ini >slow.ini
    "$hostile" identity "Brimlo Panel 55" R001 30000 &
    planter=$!
    expect 0 update demo.tfw --simulate --sim-config slow.ini --sim-state state.txt
    kill "$planter" 2>/dev/null || true
    [ ! -e "$ini" ] || fail "Brimlo.ini left after a successful update"
    ;;
second_info)
    # info, devices, manager and bootload while an update runs: none of them
    # scans, publishes or writes; info shows the running manager's state. A Ctrl-C then still
    # leaves the update pending.
    sed 's/^report_us = .*/report_us = 20000/' fast.ini >slow.ini
    background_update " Updating..." demo.tfw --simulate --sim-config slow.ini --sim-state state.txt
    run info --simulate --sim-config fast.ini
    [ "$status" -eq 0 ] || fail "info beside the update: $(cat out.txt err.txt)"
    grep -qxF " Download mode is activated" out.txt || fail "info did not show the running state: $(cat out.txt)"
    expect 1 devices --simulate --sim-config fast.ini
    grep -qF "another Brimlo is running on this machine" err.txt || fail "devices: $(cat err.txt)"
    expect 1 manager --simulate --sim-config fast.ini
    grep -qF "another Brimlo is running on this machine" err.txt || fail "manager: $(cat err.txt)"
    expect 1 bootload --simulate --sim-config fast.ini demo.tfw
    grep -qF "another Brimlo is running on this machine" err.txt || fail "bootload: $(cat err.txt)"
    [ -e "$ini" ] || fail "Brimlo.ini was deleted while the update ran"
    interrupt "$first"
    grep -q "^Tfw=.*demo.tfw" "$ini" || fail "the Tfw entry was not kept"
    grep -qx "mode download" state.txt || fail "the controller was not kept in download mode"
    ;;
unwritable_settings)
    # Brimlo.ini left where this user cannot change it (its own state
    # folder made read-only; a folder of another user is refused outright):
    # the new file is refused before anything is sent, and the old one is
    # never flashed. Run as an unprivileged user (root may change any file).
    mkdir -p "$state" shared
    printf '[Brimlo]\nTfw=%s\n' "$PWD/old.tfw" >"$ini"
    cp demo.tfw old.tfw
    chmod 0755 "$state" && chmod 0644 "$ini"
    as_user=()
    if [ "$(id -u)" -eq 0 ]; then
        chown root "$ini"
        chown nobody . shared "$state"
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
    fi
    chmod 0555 "$state"
    cp fast.ini shared/fast.ini
    update_as_user() {
        e2e_run "${as_user[@]}" env XDG_STATE_HOME="$XDG_STATE_HOME" "$cli" update demo.tfw --simulate \
            --sim-config shared/fast.ini --sim-state shared/state.txt
    }
    update_as_user
    [ "$status" -eq 1 ] || fail "exit $status with an unwritable Brimlo.ini: $(cat out.txt err.txt)"
    grep -qF "cannot remove the pending update" err.txt || fail "no reason given: $(cat err.txt)"
    ! grep -qF "Download mode start." out.txt || fail "the bootloader was reached: $(cat out.txt)"
    # No entry at all, and a folder that takes none: the preparation fails.
    rm "$ini"
    update_as_user
    [ "$status" -eq 1 ] || fail "exit $status when the entry cannot be written: $(cat out.txt err.txt)"
    grep -qxF " Fail to record the update in the settings file." out.txt || fail "no status line: $(cat out.txt)"
    grep -qx "mode normal" shared/state.txt || fail "the controller was asked for download mode"
    ;;
trailing_blank)
    # A file name that ends in a blank is flashed as named, not as the name
    # without the blank.
    cp demo.tfw "demo.tfw "
    printf 'not a firmware file' >demo.tfw
    expect 0 update "demo.tfw " --simulate --sim-config fast.ini --sim-state state.txt --sim-memory-out memory.hex
    expect_memory "${demo_regions[@]}" "demo.tfw "
    ;;
mode_never_entered)
    # A controller that never takes the download-mode request: the update
    # gives up after --mode-wait seconds and keeps the entry.
    stall_config
    expect 1 update demo.tfw --simulate --sim-config stall.ini --sim-state state.txt --mode-wait 3
    grep -qxF " Touchscreen did not enter download mode." out.txt || fail "no status line: $(cat out.txt)"
    grep -q "^Tfw=.*demo.tfw" "$ini" || fail "the Tfw entry was not kept"
    ;;
never_back)
    # Verified, but the reset controller stays away longer than the wait:
    # exit 3, and the update is not pending any more.
    sed 's/^unplug_after_reports = .*/unplug_after_reports = 60/' fast.ini >unplug.ini
    expect 1 update demo.tfw --simulate --sim-config unplug.ini --sim-state state.txt
    sed 's/^reenumerate_ms = .*/reenumerate_ms = 60000/' fast.ini >away.ini
    expect 3 update --simulate --sim-config away.ini --sim-state state.txt
    grep -qxF " Success to update Touchscreen" out.txt || fail "no success line: $(cat out.txt)"
    grep -qF "verified, but the controller has not come back" err.txt || fail "no message: $(cat err.txt)"
    [ ! -e "$ini" ] || fail "Brimlo.ini left after a verified update"
    ;;
two_cut_kept)
    # The cut controller's entry outlives the other controller, the current
    # device once the hub is plugged in again: the next run takes the update
    # up where it was cut off and asks nothing.
    LOCATION_1=hub-1.1 LOCATION_2=hub-1.2 cut_second_controller
    grep -q "^Tfw=.*demo.tfw" "$ini" || fail "the Tfw entry was not kept"
    grep -qx "Location=hub-1.2" <<<"$(tr -d "\r" <"$ini")" || fail "the entry does not name the cut controller: $(cat "$ini")"
    replug_hub
    expect 0 update --simulate --sim-config reordered.ini --sim-state state.txt --sim-memory-out after.hex </dev/null
    expect_lines " Download mode start." " Updating..." " Verifying..." " Success to update Touchscreen"
    expect_only_cut_one_updated demo.tfw
    ;;
two_reordered)
    # After the hub is plugged in again, a newly named file goes to the
    # controller waiting in download mode; the healthy one, now the current
    # device, is asked for nothing.
    LOCATION_1=hub-1.1 LOCATION_2=hub-1.2 cut_second_controller
    replug_hub
    # Another firmware than the one the cut run named, one byte apart.
    run unpack demo.tfw demo.hex
    [ "$status" -eq 0 ] || fail "unpack: $(cat err.txt)"
    /usr/bin/python3 - demo.hex other.hex <<'PY'
import sys
lines = open(sys.argv[1]).read().split()
for i, line in enumerate(lines):
    data = bytearray.fromhex(line[1:-2])
    if data[3] == 0 and data[0] > 0:
        data[4] ^= 0xFF
        lines[i] = ":" + data.hex().upper() + "%02X" % (-sum(data) & 0xFF)
        break
open(sys.argv[2], "w").write("\n".join(lines) + "\n")
PY
    expect 0 pack other.hex other.tfw
    expect 0 update other.tfw --simulate --sim-config reordered.ini --sim-state state.txt --sim-memory-out after.hex
    ! grep -qxF " Touchscreen update is ready." out.txt || fail "a controller was asked for download mode: $(cat out.txt)"
    grep -qxF " Success to update Touchscreen" out.txt || fail "no success: $(cat out.txt)"
    expect_only_cut_one_updated other.tfw
    ;;
two_not_back)
    # The updated controller stays away after its reset while the other one
    # is in normal mode all along: that one does not count as back.
    cut_second_controller
    printf '[Brimlo]\nTfw=%s\nLocation=sim-2\n' "$PWD/demo.tfw" >"$ini"
    two_config away.ini "reenumerate_ms = 60000"
    expect 3 update --simulate --sim-config away.ini --sim-state state.txt --sim-memory-out after.hex
    grep -qxF " Success to update Touchscreen" out.txt || fail "no success line: $(cat out.txt)"
    grep -qF "verified, but the controller has not come back" err.txt || fail "no message: $(cat err.txt)"
    expect_untouched 1 sim-1
    ;;
closed_output)
    # The reader of standard output goes away part-way (a script that stops
    # at the first line it wants): the update goes on to its end without a
    # word, records its outcome and leaves the controller in normal mode.
    sed 's/^report_us = .*/report_us = 2000/' fast.ini >slow.ini
    while read -r form cut; do
        [ -n "$form" ] || continue
        rm -f state.txt memory.hex "$state/history.jsonl"
        options=()
        [ "$form" = plain ] || options=("$form")
        set +e
        $cli update "${options[@]}" demo.tfw --simulate --sim-config slow.ini --sim-state state.txt \
            --sim-memory-out memory.hex 2>err.txt | eval "$cut" >cut.txt
        status=${PIPESTATUS[0]}
        set -e
        label="update $form | $cut"
        [ "$status" -eq 0 ] || fail "$label: exit $status: $(cat err.txt)"
        # Only the warning of a run with no trusted key, which comes before
        # any output is cut.
        ! grep -vxF "brimlo-cli: warning: not signed: no trusted key" err.txt ||
            fail "$label wrote to standard error: $(cat err.txt)"
        [ -s cut.txt ] || fail "$label: the reader got nothing"
        grep -qx "mode normal" state.txt || fail "$label: the controller was not left in normal mode"
        [ ! -e "$ini" ] || fail "$label: the entry was kept: $(cat "$ini")"
        grep -qF '"outcome":"verified"' "$state/history.jsonl" || fail "$label: no verified record in the history"
        expect_memory "${demo_regions[@]}" demo.tfw
    done <<'EOF'
--json sed '/"programming"/q'
plain  head -n 1
-v     head -n 4
EOF
    ;;
two_refused)
    # Two controllers and nothing that names one: the flow would take the
    # one added last, so the command line is refused with the list, and
    # nothing is asked of either controller.
    two_config two.ini
    expect 2 update demo.tfw --simulate --sim-config two.ini --sim-state state.txt
    grep -qxF "brimlo-cli update: 2 controllers are plugged in and nothing names the one to update:" err.txt ||
        fail "no refusal: $(cat err.txt)"
    grep -q "^  sim-1  serial .* normal mode" err.txt && grep -q "^  sim-2  serial .* normal mode" err.txt ||
        fail "the controllers are not listed: $(cat err.txt)"
    grep -qF -- "--device SELECTOR" err.txt || fail "no word of --device: $(cat err.txt)"
    [ ! -s out.txt ] || fail "the flow ran: $(cat out.txt)"
    for n in 1 2; do
        state_has $n "mode normal" && state_has $n "version 0x0123" || fail "controller $n was touched"
    done
    [ ! -e "$ini" ] || fail "a refused run left $ini"
    # An entry whose controller is back in normal mode names nobody either,
    # and the internet source is refused alike.
    printf '[Brimlo]\nTfw=%s\nLocation=sim-2\n' "$PWD/demo.tfw" >"$ini"
    expect 2 update --simulate --sim-config two.ini --sim-state state.txt </dev/null
    grep -qF "nothing names the one to update" err.txt || fail "a stale entry chose: $(cat err.txt)"
    expect 2 update --internet --simulate --sim-config two.ini --sim-state state.txt
    grep -qF "update --internet is for one controller alone" err.txt || fail "$(cat err.txt)"
    rm -f "$ini"
    # --device names one: that one alone is updated.
    expect 0 update --device sim-1 demo.tfw --simulate --sim-config two.ini --sim-state state.txt
    state_has 1 "version 0x0124" || fail "controller 1 was not updated: $(cat out.txt)"
    state_has 2 "version 0x0123" || fail "controller 2 was updated"
    ;;
signal_INT | signal_TERM | signal_HUP)
    # The signal at each stage, with the exit code and the entry each leaves.
    signal=${case_name#signal_}
    sed 's/^report_us = .*/report_us = 10000/' fast.ini >slow.ini
    stall_config
    sed 's/^reenumerate_ms = .*/reenumerate_ms = 20000/' fast.ini >away.ini
    stage() {
        local line=$1 config=$2 code=$3 entry=$4
        rm -f state.txt "$ini"
        background_update "$line" demo.tfw --simulate --sim-config "$config" --sim-state state.txt
        interrupt "$first" "$signal" "$code"
        if [ "$entry" = kept ]; then
            grep -q "^Tfw=.*demo.tfw" "$ini" || fail "$signal at '$line': the entry was not kept"
            grep -qF "stays pending" first.txt || fail "$signal at '$line': $(cat first.txt)"
        else
            [ ! -e "$ini" ] || fail "$signal at '$line': the entry was kept"
        fi
    }
    stage " Touchscreen update is ready." stall.ini 1 kept
    stage " Updating..." slow.ini 1 kept
    grep -qx "mode download" state.txt || fail "stopped while programming: not left in download mode"
    stage " Verifying..." slow.ini 1 kept
    stage " Success to update Touchscreen" away.ini 3 gone
    grep -qF "verified, but the controller has not come back" first.txt || fail "$(cat first.txt)"
    ;;
*)
    fail "unknown case"
    ;;
esac
