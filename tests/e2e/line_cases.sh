#!/usr/bin/env bash
# Whole-program cases of brimlo-cli's line mode (update --device, update
# --all, verify) on a simulated bus of four controllers of two models, each
# process a new one; --sim-state keeps the bus between them. One case a run:
#   line_cases.sh CASE CLI DECODER DEMO_DIR WORK_DIR [EMULATOR]
# Memories are compared byte for byte through the state file, which holds
# each controller's regions as hex, against the memory the single-device
# update leaves in a controller of the same layout.
set -euo pipefail

case_name=$1 cli_built=$2 decoder=$3 demo_dir=$4 work=$5
emulator=${6:-}
source "$(dirname "$0")/e2e_lib.sh"
e2e_cli_case line
line_ini=$state/BrimloLine.ini
# Two firmware files, named for their models as the firmware server names
# them: the demo image for model 15, and one with other bytes for model 21.
cp "$demo_dir/brimlo-demo.tfw" panel_15_x_R124.tfw

run() { e2e_run "$cli" "$@"; }

# The bus: sim-1 and sim-2 are model 15, sim-3 and sim-4 model 21; every
# controller comes back with version R124 once programmed.
write_bus() {
    local n section
    : >bus.ini
    for n in 1 2 3 4; do
        section="controller $n"
        [ "$n" -eq 1 ] && section=controller
        local model=15
        [ "$n" -ge 3 ] && model=21
        printf '[%s]\nproduct = Touch Panel %s\nserial = PANEL-%s\nupdated_version = 0x0124\n[link %s]\nreport_us = 0\n' \
            "$section" "$model" "$n" "$n" >>bus.ini
    done
    sed -i 's/^\[link 1\]/[link]/' bus.ini
}
write_bus
sim=(--simulate --sim-config bus.ini --sim-state state.txt)

# A second file for model 21: the demo HEX with one byte of its twentieth
# data record changed (well inside the application region), packed.
make_other_file() {
    run unpack panel_15_x_R124.tfw demo.hex
    [ "$status" -eq 0 ] || fail "unpack failed: $(cat err.txt)"
    python3 - demo.hex other.hex <<'PY'
import sys
lines = open(sys.argv[1]).read().splitlines()
out = []
seen = 0
done = False
for line in lines:
    if line.startswith(':') and line[7:9] == '00' and int(line[1:3], 16) > 0:
        seen += 1
    if not done and seen == 20:
        data = bytes.fromhex(line[1:-2])
        body = bytearray(data)
        body[4] ^= 0x5A
        body.append((-sum(body)) & 0xFF)
        line = ':' + body.hex().upper()
        done = True
    out.append(line)
open(sys.argv[2], 'w', newline='').write('\r\n'.join(out) + '\r\n')
PY
    run pack other.hex panel_21_x_R124.tfw
    [ "$status" -eq 0 ] || fail "pack failed: $(cat err.txt)"
}

# block N [FILE]: controller N's memory lines in the state file.
block() {
    awk -v want="controller $1" '/^controller /{on = ($0 == want); next} on && /^region /' "${2:-state.txt}"
}
mode_of() {
    awk -v want="controller $1" '/^controller /{on = ($0 == want); next} on && /^mode /{print $2}' state.txt
}

# reference FILE: the memory the single-device update leaves in a controller
# of this layout, in reference.txt.
reference() {
    printf '[controller]\n[link]\nreport_us = 0\n' >one.ini
    rm -f reference.txt
    run update "$1" --simulate --sim-config one.ini --sim-state reference.txt
    [ "$status" -eq 0 ] || fail "the single-device update failed: $(cat err.txt)"
    [ -n "$(block 1 reference.txt)" ] || fail "no reference memory"
}

# expect_images LOCATION FILE.tfw: memory.LOCATION.hex (--sim-memory-out
# memory.hex) holds the region images of FILE in the simulator's default
# layout.
expect_images() {
    run images --family 2 --region 1,0x0000,0x0004 --region 1,0x1400,0x9C00 --region 3,0xF80000,0x0018 "$2" \
        -o images.hex
    [ "$status" -eq 0 ] || fail "images failed: $(cat err.txt)"
    cmp -s "memory.$1.hex" images.hex || fail "the memory of $1 differs from the region images of $2"
}

# one_bus FILE PRODUCT SERIAL [FAULTS...]: a bus of one controller at sim-1.
one_bus() {
    local file=$1 product=$2 serial=$3
    shift 3
    printf '[controller]\nproduct = %s\nserial = %s\nupdated_version = 0x0124\n[link]\nreport_us = 0\n' \
        "$product" "$serial" >"$file"
    [ "$#" -eq 0 ] || printf '[faults]\n%s\n' "$@" >>"$file"
}

# A line update of PANEL-1 (model 15) at sim-1, cut while programming: it
# stays in download mode with its entry pending.
cut_panel_1() {
    one_bus panel1.ini "Touch Panel 15" PANEL-1
    one_bus panel1-cut.ini "Touch Panel 15" PANEL-1 "unplug_after_reports = 60"
    expect 1 update --device sim-1 panel_15_x_R124.tfw --simulate --sim-config panel1-cut.ini --sim-state one.txt \
        --mode-wait 5
    pending_text | grep -qx "\[sim-1\]" || fail "no pending entry for sim-1: $(pending_text)"
}

# The pending file without its CRs.
pending_text() { tr -d '\r' <"$line_ini" 2>/dev/null || true; }

# row LOCATION: the summary row of that location on one line: a cell the
# table wrapped goes on over the lines below it, which start with blanks.
row() {
    awk -v at="^$1 +PANEL-" '$0 ~ at { line = $0; inside = 1; next }
        inside && /^ / { sub(/^ +/, ""); line = line " " $0; next }
        inside { print line; inside = 0 }
        END { if (inside) print line }' out.txt
}

# said TEXT: whether out.txt or err.txt says TEXT, a cell the summary wrapped
# read as one line (a line that starts with blanks goes on the one above).
said() { sed -e ':a' -e 'N' -e '$!ba' -e 's/\n  */ /g' out.txt err.txt | grep -qF -- "$1"; }

case "$case_name" in
signed_files)
    # Line mode judges each file by its signature before the scan and again
    # for each controller's model and version; one row a run on a fresh bus
    # (sim-1, model 15, R123): the file, the options, the exit, a line the
    # run prints. --force takes a file to a controller its name does not fit,
    # never past a signed model.
    source "$(dirname "$0")/signing_lib.sh"
    make_keys
    make_other_file
    signed_copy panel_15_x_R124.tfw ABC_15_X_R124.tfw 15 R124
    signed_copy panel_21_x_R124.tfw ABC_21_X_R124.tfw 21 R124
    signed_copy panel_15_x_R124.tfw ABC_15_X_R122.tfw 15 R122
    signed_copy panel_15_x_R124.tfw ABC_15_Y_R124.tfw 15 R124 ABC_15_X_R124.tfw
    cp panel_15_x_R124.tfw ABC_15_X_R126.tfw
    rows=(
        "ABC_15_X_R124.tfw|--trusted-key maker.pub|0|signature: good, key $key_id (model 15, version R124)"
        "ABC_21_X_R124.tfw|--trusted-key maker.pub --force|1|signed for model 21, not for this controller's model 15"
        "ABC_15_X_R122.tfw|--trusted-key maker.pub|1|R122 is older than the controller's R123"
        "ABC_15_X_R122.tfw|--trusted-key maker.pub --allow-downgrade|0|signature: good, key $key_id (model 15, version R122)"
        "ABC_15_Y_R124.tfw|--trusted-key maker.pub|1|renamed after signing"
        "ABC_15_X_R126.tfw|--trusted-key maker.pub|1|ABC_15_X_R126.tfw is not signed"
        "ABC_15_X_R126.tfw|--trusted-key maker.pub --allow-unsigned|0|not signed: allowed for local files"
        "ABC_15_X_R126.tfw||0|warning: not signed: no trusted key"
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r file options want line <<<"$row"
        rm -f state.txt "$line_ini"
        # shellcheck disable=SC2086
        run update --device sim-1 "$file" $options "${sim[@]}"
        [ "$status" -eq "$want" ] || fail "$row: exit $status: $(cat out.txt err.txt)"
        said "$line" || fail "$row: no '$line': $(cat out.txt err.txt)"
        if [ "$want" -eq 0 ]; then
            row sim-1 | grep -q "R123 -> R124 .* verified" || fail "$row: sim-1 not verified: $(cat out.txt)"
        else
            # A file refused before the scan leaves no bus state behind.
            { [ ! -e state.txt ] || [ "$(mode_of 1)" = normal ]; } && ! grep -q "verified" out.txt ||
                fail "$row: sim-1 was touched"
            [ ! -e "$line_ini" ] || fail "$row: a refused file was recorded as pending: $(pending_text)"
        fi
    done
    # --all --force with a file signed for model 15: the model-21
    # controllers are refused, the others verified.
    rm -f state.txt
    run update --all --force ABC_15_X_R124.tfw --trusted-key maker.pub "${sim[@]}"
    [ "$status" -eq 1 ] || fail "--all --force: exit $status: $(cat out.txt err.txt)"
    for n in 1 2; do row sim-$n | grep -q verified || fail "sim-$n not verified: $(cat out.txt)"; done
    for n in 3 4; do
        row sim-$n | grep -q verified && fail "sim-$n took a file signed for model 15: $(cat out.txt)"
        [ "$(mode_of $n)" = normal ] || fail "sim-$n was touched"
    done
    ;;
take_up_changed)
    # A cut line update records the bytes' SHA-256; once the file changed,
    # the take-up refuses it and says how to go on.
    cut_panel_1
    pending_text | grep -qx "Sha256=$(sha256sum panel_15_x_R124.tfw | cut -d' ' -f1)" ||
        fail "no Sha256 in the entry: $(pending_text)"
    make_other_file
    cp panel_21_x_R124.tfw panel_15_x_R124.tfw
    expect 1 update --device sim-1 --simulate --sim-config panel1.ini --sim-state one.txt
    said "changed since the update was started" || fail "no refusal: $(cat out.txt err.txt)"
    said "name the file again" || fail "the refusal says not how to go on: $(cat out.txt err.txt)"
    ;;
stray_bytes)
    # Four data bytes at an address no region holds: the controller is
    # verified, one line names it and the bytes, and the history counts them.
    run unpack panel_15_x_R124.tfw demo.hex
    [ "$status" -eq 0 ] || fail "unpack failed: $(cat err.txt)"
    e2e_add_stray_bytes demo.hex stray.hex
    run pack stray.hex panel_15_s_R124.tfw
    [ "$status" -eq 0 ] || fail "pack failed: $(cat err.txt)"
    expect 0 update --device sim-1 panel_15_s_R124.tfw "${sim[@]}"
    grep -qxF "brimlo-cli: warning: sim-1: 4 bytes of the file lie outside every region of the controller and were not written" \
        err.txt || fail "no word of the bytes not written: $(cat err.txt)"
    python3 -c '
import json, sys
r = json.loads(open(sys.argv[1]).read().splitlines()[-1])
assert r["outcome"] == "verified" and r["notWritten"] == 4, r' "$state/history.jsonl" ||
        fail "the history: $(cat "$state/history.jsonl")"
    ;;
device_selectors)
    make_other_file
    expect 0 update --device PANEL-4 panel_21_x_R124.tfw "${sim[@]}"
    [ "$(row sim-4 | grep -c verified)" -eq 1 ] || fail "sim-4 not verified: $(cat out.txt)"
    before1=$(block 1) before3=$(block 3) before4=$(block 4)
    # By location: sim-2 alone, though sim-1 is of the same model.
    expect 0 update --device sim-2 panel_15_x_R124.tfw "${sim[@]}" --sim-memory-out memory.hex
    row sim-2 | grep -q "R123 -> R124 .* verified" || fail "no verified row for sim-2: $(cat out.txt)"
    expect_images sim-2 panel_15_x_R124.tfw
    expect_images sim-4 panel_21_x_R124.tfw
    [ "$(block 1)" = "$before1" ] && [ "$(block 3)" = "$before3" ] && [ "$(block 4)" = "$before4" ] ||
        fail "a controller that was not named changed"
    reference panel_15_x_R124.tfw
    [ "$(block 2)" = "$(block 1 reference.txt)" ] || fail "sim-2 does not hold what the single update writes"
    # By serial number, with JSON: one result object.
    before2=$(block 2)
    expect 0 update --device PANEL-3 panel_21_x_R124.tfw --json "${sim[@]}"
    [ "$(wc -l <out.txt)" -eq 1 ] || fail "not one result object: $(cat out.txt)"
    grep -q '"location":"sim-3".*' out.txt && grep -q '"outcome":"verified"' out.txt &&
        grep -q '"serial":"PANEL-3"' out.txt && grep -q '"oldVersion":"R123"' out.txt &&
        grep -q '"newVersion":"R124"' out.txt && grep -q '"exitCode":0' out.txt && grep -q '"schema":1' out.txt &&
        grep -q '"version":"R124"' out.txt && grep -q '"path":"' out.txt || fail "result object: $(cat out.txt)"
    [ "$(block 1)" = "$before1" ] && [ "$(block 2)" = "$before2" ] && [ "$(block 4)" = "$before4" ] ||
        fail "a controller that was not named changed"
    [ "$(block 3)" = "$(block 4)" ] || fail "sim-3 and sim-4 got the same file but hold different memories"
    [ "$(block 3)" != "$(block 2)" ] || fail "the two files left the same memory"
    [ ! -e "$line_ini" ] || fail "a pending entry is left after success: $(cat "$line_ini")"
    ;;
selector_refusals)
    sed 's/^serial = PANEL-4/serial = PANEL-3/' bus.ini >twins.ini
    expect 1 update --device sim-9 panel_15_x_R124.tfw --simulate --sim-config twins.ini
    grep -qF "names no controller" err.txt || fail "no refusal for a selector that matches none: $(cat err.txt)"
    for n in 1 2 3 4; do grep -q "^  sim-$n  serial PANEL-" err.txt || fail "sim-$n not listed: $(cat err.txt)"; done
    expect 1 update --device PANEL-3 panel_15_x_R124.tfw --simulate --sim-config twins.ini --sim-state state.txt
    grep -qF "names 2 controllers" err.txt || fail "no refusal for a selector that matches two: $(cat err.txt)"
    grep -q "^mode download" state.txt && fail "a controller was asked into download mode"
    [ ! -e "$line_ini" ] || fail "a refusal left a pending entry"
    # Wrong command lines.
    expect 2 update --device sim-1 --all panel_15_x_R124.tfw
    grep -qF -- "--device excludes --all" err.txt || fail "$(cat err.txt)"
    expect 2 update --force panel_15_x_R124.tfw --simulate
    expect 2 verify --all --device sim-1 panel_15_x_R124.tfw
    expect 2 update --all --internet
    expect 1 update --all "${sim[@]}"
    grep -qF "nothing is pending" err.txt || fail "$(cat err.txt)"
    # An unset variable as the selector, and no selector with four
    # controllers: wrong command lines, and nothing is asked of any
    # controller.
    expect 2 update --device "" panel_15_x_R124.tfw "${sim[@]}"
    grep -qxF "brimlo-cli update: --device: needs a location, serial number or device path" err.txt ||
        fail "$(cat err.txt)"
    expect 2 verify --device " " panel_15_x_R124.tfw "${sim[@]}"
    expect 2 update panel_15_x_R124.tfw "${sim[@]}"
    grep -qF "4 controllers are plugged in and nothing names the one to update" err.txt || fail "$(cat err.txt)"
    for n in 1 2 3 4; do grep -q "^  sim-$n  serial PANEL-$n  normal mode" err.txt || fail "sim-$n not listed: $(cat err.txt)"; done
    grep -q "^mode download" state.txt && fail "a controller was asked into download mode"
    [ ! -e "$line_ini" ] || fail "a refusal left a pending entry"
    ;;
device_fit_rule)
    # --device with a file whose name names a model: the fit rule of --all.
    # A refused run keeps the bus as it starts, for the comparison below.
    expect 1 update --device sim-9 panel_15_x_R124.tfw "${sim[@]}"
    before3=$(block 3)
    [ -n "$before3" ] || fail "no state kept"
    expect 1 update --device sim-3 panel_15_x_R124.tfw "${sim[@]}"
    grep -qF "sim-3 (Touch Panel 21 R123) is not a controller panel_15_x_R124.tfw is for" err.txt ||
        fail "no refusal for another model: $(cat err.txt)"
    cp panel_15_x_R124.tfw panel_15_x_R324.tfw
    expect 1 update --device PANEL-1 panel_15_x_R324.tfw "${sim[@]}"
    grep -qF "is not a controller panel_15_x_R324.tfw is for" err.txt ||
        fail "no refusal for another version pair: $(cat err.txt)"
    grep -q "^mode download" state.txt && fail "a refused controller was asked into download mode"
    [ "$(block 3)" = "$before3" ] || fail "the refused controller changed"
    [ ! -e "$line_ini" ] || fail "a refusal left a pending entry"
    # --force takes it all the same; a name that names no model fits the
    # controller named.
    expect 0 update --device sim-3 --force panel_15_x_R124.tfw "${sim[@]}"
    row sim-3 | grep -q "R123 -> R124 .* verified" || fail "--force did not take sim-3: $(cat out.txt)"
    cp panel_15_x_R124.tfw plain.tfw
    expect 0 update --device sim-4 plain.tfw "${sim[@]}"
    row sim-4 | grep -q "verified" || fail "a name without a model did not fit: $(cat out.txt)"
    [ "$(block 4)" = "$(block 3)" ] || fail "sim-3 and sim-4 got the same file but hold different memories"
    ;;
all_with_unplug)
    # sim-2 leaves the bus in the middle of programming.
    cp bus.ini cut.ini
    printf '[faults 2]\nunplug_after_reports = 60\n' >>cut.ini
    # A refused run keeps the bus as it starts, for the comparison below.
    expect 1 update --device sim-9 panel_15_x_R124.tfw "${sim[@]}"
    before3=$(block 3) before4=$(block 4)
    [ -n "$before3" ] || fail "no state kept"
    expect 1 update --all panel_15_x_R124.tfw --simulate --sim-config cut.ini --sim-state state.txt --mode-wait 5
    row sim-1 | grep -q "R123 -> R124 .* verified" || fail "sim-1 did not succeed beside the cut one: $(cat out.txt)"
    row sim-2 | grep -q "failed: .*programming" || fail "sim-2 not failed in programming: $(cat out.txt)"
    grep -q "^sim-3 .*left alone" out.txt && grep -q "^sim-4 .*left alone" out.txt ||
        fail "the model-21 controllers were not left alone: $(cat out.txt)"
    [ -z "$(row sim-3)$(row sim-4)" ] || fail "model-21 controllers in the table: $(cat out.txt)"
    [ "$(block 3)" = "$before3" ] && [ "$(block 4)" = "$before4" ] || fail "a model-21 controller was written"
    [ "$(mode_of 2)" = download ] || fail "the cut controller is not kept in download mode"
    pending_text | grep -qx "\[sim-2\]" || fail "no pending entry for sim-2: $(pending_text)"
    pending_text | grep -q "^Tfw=.*panel_15_x_R124.tfw$" || fail "pending entry: $(pending_text)"
    pending_text | grep -qx "\[sim-1\]" && fail "sim-1 still pending after its success"
    before1=$(block 1)
    # The next run, without a file: the pending entry is taken up, the
    # controller in download mode is programmed without a request.
    expect 0 update --all "${sim[@]}" --sim-memory-out memory.hex
    row sim-2 | grep -q "verified" || fail "sim-2 was not taken up: $(cat out.txt)"
    expect_images sim-2 panel_15_x_R124.tfw
    [ -z "$(row sim-1)" ] || fail "sim-1 had nothing pending and was taken again: $(cat out.txt)"
    [ "$(block 1)" = "$before1" ] || fail "sim-1 changed"
    [ "$(block 2)" = "$(block 1)" ] || fail "sim-2 does not hold what sim-1 holds after the same file"
    reference panel_15_x_R124.tfw
    [ "$(block 2)" = "$(block 1 reference.txt)" ] || fail "sim-2 does not hold what the single update writes"
    [ ! -e "$line_ini" ] || fail "pending entries left: $(cat "$line_ini")"
    [ "$(mode_of 2)" = normal ] || fail "sim-2 not back in normal mode"
    # The history: the cut controller's failure, then its take-up, both
    # naming the file by its SHA-256.
    run history --json --device sim-2
    [ "$status" -eq 0 ] || fail "history failed: $(cat err.txt)"
    [ "$(wc -l <out.txt)" -eq 2 ] || fail "not two history lines for sim-2: $(cat out.txt)"
    sed -n 1p out.txt | grep -q '"action":"update".*"serial":"PANEL-2".*"outcome":"failed"' &&
        sed -n 2p out.txt | grep -q '"oldVersion":null,"newVersion":"R124".*"outcome":"verified"' ||
        fail "history of sim-2: $(cat out.txt)"
    sha=$(sha256sum panel_15_x_R124.tfw | cut -d' ' -f1)
    [ "$(grep -c "\"sha256\":\"$sha\"" out.txt)" -eq 2 ] || fail "history without the file's SHA-256: $(cat out.txt)"
    ;;
never_enters)
    # sim-3 never takes the download-mode request: it alone fails once the
    # mode wait is over, and the next run takes it up in normal mode.
    cp bus.ini deaf.ini
    printf '[faults 3]\nstall_normal_writes = 1\n' >>deaf.ini
    expect 1 update --all --force panel_15_x_R124.tfw --simulate --sim-config deaf.ini --sim-state state.txt \
        --mode-wait 2
    row sim-3 | grep -qF "failed: no bootloader showed up at sim-3 within 2 s" || fail "sim-3: $(cat out.txt)"
    [ "$(grep -c ' verified$' out.txt)" -eq 3 ] || fail "the others did not all succeed: $(cat out.txt)"
    [ "$(pending_text | grep -c '^\[sim-')" -eq 1 ] || fail "pending entries: $(pending_text)"
    expect 0 update --all "${sim[@]}"
    row sim-3 | grep -q "R123 -> R124 .* verified" || fail "sim-3 was not taken up: $(cat out.txt)"
    [ ! -e "$line_ini" ] || fail "pending entries left: $(pending_text)"
    ;;
all_force)
    expect 0 update --all --force panel_15_x_R124.tfw --json "${sim[@]}"
    [ "$(grep -c '"outcome":"verified"' out.txt)" -eq 4 ] || fail "not four verified: $(cat out.txt)"
    for n in 2 3 4; do [ "$(block $n)" = "$(block 1)" ] || fail "sim-$n differs from sim-1"; done
    ;;
verify)
    make_other_file
    expect 0 update --all panel_15_x_R124.tfw "${sim[@]}"
    expect 0 update --all panel_21_x_R124.tfw "${sim[@]}"
    cp state.txt programmed.txt
    expect 0 verify panel_15_x_R124.tfw --device sim-2 "${sim[@]}"
    row sim-2 | grep -q "matched" || fail "no match: $(cat out.txt)"
    # The other file differs in its first data record only.
    expect 1 verify panel_21_x_R124.tfw --device PANEL-1 "${sim[@]}"
    row sim-1 | grep -q "differs: region 2 (0x1400) from 0x" || fail "no difference named: $(cat out.txt)"
    row sim-1 | grep -q "region 1 " && fail "region 1 named though it matched: $(cat out.txt)"
    # A damaged read-back on one of the model-21 controllers.
    cp bus.ini damaged.ini
    printf '[faults 3]\ncorrupt_readback = 5\n' >>damaged.ini
    expect 1 verify panel_21_x_R124.tfw --all --simulate --sim-config damaged.ini --sim-state state.txt
    row sim-3 | grep -q "differs" || fail "the damaged read-back was not seen: $(cat out.txt)"
    row sim-4 | grep -q "matched" || fail "sim-4 not matched beside it: $(cat out.txt)"
    [ -z "$(row sim-1)$(row sim-2)" ] || fail "verify --all took the other model: $(cat out.txt)"
    run history --json --device sim-1
    grep -q '"action":"verify".*"outcome":"differs"' out.txt || fail "no verify line in the history: $(cat out.txt)"
    # Nothing was written by any verification, and every controller is back.
    for n in 1 2 3 4; do
        [ "$(block $n)" = "$(block $n programmed.txt)" ] || fail "verify changed sim-$n"
        [ "$(mode_of $n)" = normal ] || fail "sim-$n not back in normal mode"
    done
    ;;
stopped)
    # Ctrl-C in the middle: every conversation stops before its next packet.
    sed 's/^report_us = 0/report_us = 1000/' bus.ini >slow.ini
    $cli update --all --force panel_15_x_R124.tfw --simulate --sim-config slow.ini --sim-state state.txt >run.txt 2>&1 &
    pid=$!
    for _ in $(seq 600); do
        [ "$(grep -c ': programming' run.txt)" -ge 4 ] && break
        kill -0 "$pid" 2>/dev/null || fail "the run ended early: $(cat run.txt)"
        sleep 0.05
    done
    kill -INT "$pid"
    set +e
    wait "$pid"
    ended=$?
    set -e
    [ "$ended" -eq 1 ] || fail "exit $ended after Ctrl-C: $(cat run.txt)"
    [ "$(grep -c '  stopped' run.txt)" -eq 4 ] || fail "not four stopped rows: $(cat run.txt)"
    grep -q "stopped: stopped" run.txt && fail "a row says its outcome twice: $(cat run.txt)"
    # Line mode speaks for itself: none of the dialog's status texts.
    grep -E "Touchscreen|Cancel openfile|Retry again" run.txt && fail "a dialog text in line mode: $(cat run.txt)"
    [ "$(pending_text | grep -c '^\[sim-')" -eq 4 ] || fail "not four pending entries: $(pending_text)"
    for n in 1 2 3 4; do [ "$(mode_of $n)" = download ] || fail "sim-$n not left in download mode"; done
    expect 0 update --all "${sim[@]}"
    [ "$(grep -c ' verified' out.txt)" -eq 4 ] || fail "not every pending controller taken up: $(cat out.txt)"
    ;;
foreign_take_up)
    # Another controller (model 99, another serial) at the cut one's
    # location is left alone, and the entry stays for PANEL-1.
    cut_panel_1
    pending_text | grep -qx "Serial=PANEL-1" && pending_text | grep -qx "Model=15" ||
        fail "the entry does not name its controller: $(pending_text)"
    one_bus other.ini "Touch Panel 99" PANEL-9
    # A refused run keeps the bus as it starts, for the comparison below.
    expect 1 update --device sim-9 panel_15_x_R124.tfw --simulate --sim-config other.ini --sim-state other.txt
    before=$(block 1 other.txt)
    [ -n "$before" ] || fail "no state kept"
    expect 1 update --all --simulate --sim-config other.ini --sim-state other.txt
    grep -qF "sim-1 shows PANEL-9 (model 99), but the update pending there" out.txt ||
        fail "no word of the other controller: $(cat out.txt)"
    grep -q "verified" out.txt && fail "the other controller was updated: $(cat out.txt)"
    [ "$(block 1 other.txt)" = "$before" ] || fail "the other controller was written"
    grep -qx "mode normal" other.txt || fail "the other controller was asked into download mode"
    pending_text | grep -qx "\[sim-1\]" || fail "the entry for PANEL-1 went: $(pending_text)"
    # PANEL-1 back at its place, in download mode: the location decides.
    expect 0 update --all --simulate --sim-config panel1.ini --sim-state one.txt
    row sim-1 | grep -q "verified" || fail "PANEL-1 did not take its update up: $(cat out.txt)"
    ;;
stale_entry)
    # A single-device update that verifies the controller ends its line-mode
    # entry too: the next update --all has nothing to flash over it.
    make_other_file
    cut_panel_1
    cp panel_21_x_R124.tfw other-bytes.tfw
    expect 0 update other-bytes.tfw --simulate --sim-config panel1.ini --sim-state one.txt
    [ ! -e "$line_ini" ] || fail "the line-mode entry outlived a verified update: $(pending_text)"
    after=$(block 1 one.txt)
    expect 1 update --all --simulate --sim-config panel1.ini --sim-state one.txt
    grep -qF "nothing is pending" err.txt || fail "$(cat out.txt err.txt)"
    [ "$(block 1 one.txt)" = "$after" ] || fail "the stale entry's file was flashed over the verified one"
    # And the other way: a verified line update ends the single flow's entry
    # at that location.
    mkdir -p "$state"
    printf '[Brimlo]\nTfw=%s\nLocation=sim-1\n' "$PWD/other-bytes.tfw" >"$state/Brimlo.ini"
    expect 0 update --device sim-1 panel_15_x_R124.tfw --simulate --sim-config panel1.ini --sim-state one.txt
    [ ! -e "$state/Brimlo.ini" ] || fail "Brimlo.ini's entry for sim-1 outlived a verified update"
    ;;
*)
    fail "unknown case"
    ;;
esac
echo "PASS ($case_name)"
