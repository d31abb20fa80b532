#!/usr/bin/env bash
# Whole-program cases of brimlo-cli update and info on the simulated
# controller, each process a new one. One case a run:
#   update_cases.sh CASE CLI DECODER DEMO_DIR WORK_DIR [EMULATOR]
# CLI and the decoding library DECODER are copied into WORK_DIR, so that
# Brimlo.ini of the case lands there, beside the program.
set -euo pipefail

case_name=$1 cli_built=$2 decoder=$3 demo_dir=$4 work=$5
emulator=${6:-}
source "$(dirname "$0")/e2e_lib.sh"
e2e_use_build_prefix "$cli_built"
e2e_enter "$work"
# Named objects of this case's own, beside any other manager on the machine.
export BRIMLO_OBJECT_TAG=e2e-update-$case_name-$$
cp "$cli_built" "$decoder" .
cli=./$(basename "$cli_built")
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

# interrupt PID: Ctrl-C for the update running in the background (output in
# first.txt), which must end with exit code 1.
interrupt() {
    kill -INT "$1"
    set +e
    wait "$1"
    local ended=$?
    set -e
    [ "$ended" -eq 1 ] || fail "the interrupted update ended with $ended: $(cat first.txt)"
}

full_update=(" Touchscreen update start." " Select update file." " Ready to update file." " Touchscreen update is ready."
    " Download mode start." " Updating..." " Verifying..." " Success to update Touchscreen")

case "$case_name" in
family2)
    expect_version fast.ini R123
    expect 0 update demo.tfw --simulate --sim-config fast.ini --sim-state state.txt --sim-memory-out memory.hex
    expect_lines "${full_update[@]}"
    expect_progress "5 40 45 50 60 70 80 90 100 0"
    [ ! -e Brimlo.ini ] || fail "Brimlo.ini left after a successful update"
    grep -qx "mode normal" state.txt || fail "the controller did not come back in normal mode"
    expect_memory "${demo_regions[@]}" demo.tfw
    expect_version fast.ini R124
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
    expect_progress "5 40 45 50 60 70 80 90 100 0"
    [ ! -e Brimlo.ini ] || fail "Brimlo.ini left after a successful update"
    expect_memory --family 1 --region 1,0x0000,0x0400 --region 3,0x2000,0x0010 family1.tfw
    # Product 0x0104 is of the kind whose version reads "HS".
    expect_version family1.ini HS111
    ;;
resume)
    # Cut off while programming: the controller leaves the bus in download mode.
    sed 's/^unplug_after_reports = .*/unplug_after_reports = 60/' fast.ini >unplug.ini
    expect 1 update demo.tfw --simulate --sim-config unplug.ini --sim-state state.txt
    grep -qx " Fail to update Touchscreen. Please, Retry again." out.txt || fail "no failure line: $(cat out.txt)"
    grep -q "^Tfw=.*demo.tfw" Brimlo.ini || fail "the Tfw entry was not kept"
    grep -qx "mode download" state.txt || fail "the controller was not kept in download mode"
    # The next process finds download mode and the entry, and asks nothing.
    expect 0 update --simulate --sim-config fast.ini --sim-state state.txt --sim-memory-out memory.hex
    expect_lines " Download mode start." " Updating..." " Verifying..." " Success to update Touchscreen"
    expect_progress "70 80 90 100 0"
    [ ! -e Brimlo.ini ] || fail "Brimlo.ini left after the resumed update"
    expect_memory "${demo_regions[@]}" demo.tfw
    expect_version fast.ini R124
    ;;
stale_settings)
    # A controller seen in normal mode makes an old entry stale: with no
    # file and no terminal the update then asks, and fails.
    printf '[Brimlo]\nTfw=%s\n' "$PWD/demo.tfw" >Brimlo.ini
    expect 1 update --simulate --sim-config fast.ini --sim-state state.txt </dev/null
    [ ! -e Brimlo.ini ] || fail "a stale Brimlo.ini stayed"
    expect_lines " Touchscreen update start." " Select update file." " Cancel openfile dialog."
    expect_progress "5 40 0"
    grep -qF "no firmware file was given" err.txt || fail "no clear message: $(cat err.txt)"
    grep -qx "mode normal" state.txt || fail "the controller was switched"
    ;;
refusals)
    expect 1 update demo.tfw --wait 1
    grep -qF "No Touchscreen found." err.txt || fail "no message for a missing controller: $(cat err.txt)"
    printf 'not a firmware file' >damaged.tfw
    expect 1 update damaged.tfw --simulate --sim-config fast.ini --sim-state state.txt
    expect_lines " Touchscreen update start." " Select update file." " Fail to check the update file."
    expect_progress "5 40 45 0"
    [ ! -e Brimlo.ini ] || fail "a damaged file was recorded"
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
    grep -qF "another Brimlo is running an update" err.txt || fail "the second update was not refused: $(cat err.txt)"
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
    grep -q "^Tfw=.*demo.tfw" Brimlo.ini || fail "the Tfw entry was not kept"
    grep -qx "mode download" state.txt || fail "the controller was not kept in download mode"
    expect 0 update --simulate --sim-config fast.ini --sim-state state.txt --sim-memory-out memory.hex
    expect_memory "${demo_regions[@]}" demo.tfw
    ;;
*)
    fail "unknown case"
    ;;
esac
