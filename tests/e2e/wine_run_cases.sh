#!/usr/bin/env bash
# scripts/wine-run tries a program again only when Wine itself failed to
# start it, never when the program ran and failed. A stand-in for Wine
# (BRIMLO_WINE) answers each start as the case's table says and notes it.
#   wine_run_cases.sh WINE_RUN WORK_DIR
set -euo pipefail

wine_run=$1 work=$2
case_name=wine_run emulator=
source "$(dirname "$0")/e2e_lib.sh"
e2e_enter "$work"

mkdir -p build/bin build/wine-prefix
touch build/wine-prefix/.brimlo-ready build/bin/program.exe
# The stand-in: start N (counted in starts.txt) takes the Nth word of
# $ANSWERS: "ok" (prints its input and exits 0), "fails" (the program's
# own failure: a line on standard error, exit 1), "missing" (Wine cannot
# find the program) or "noserver" (Wine cannot reach its server).
cat >wine <<'STAND_IN'
#!/usr/bin/env bash
echo start >>"$STARTS"
n=$(wc -l <"$STARTS")
read -r -a answers <<<"$ANSWERS"
case ${answers[$((n - 1))]:-ok} in
ok) cat; echo "ran $*" ;;
fails) echo "program: the file is damaged" >&2; exit 1 ;;
missing) echo "wine: failed to open \"$1\": c0000135" >&2; exit 53 ;;
noserver)
    echo "wine: a wine server seems to be running, but I cannot connect to it." >&2
    echo "   You probably need to kill that process (it might be pid 4242)." >&2
    exit 1 ;;
esac
STAND_IN
chmod +x wine

# answers, exit code, starts, whether the program's output came through.
while read -r answers code starts output; do
    [ -n "$answers" ] || continue
    rm -f starts.txt
    set +e
    STARTS=$PWD/starts.txt ANSWERS=${answers//,/ } BRIMLO_WINE=$PWD/wine \
        "$wine_run" build/bin/program.exe --flag <<<"input line" >out.txt 2>err.txt
    status=$?
    set -e
    label="Wine answering $answers"
    [ "$status" -eq "$code" ] || fail "$label: exit $status instead of $code: $(cat err.txt)"
    [ "$(wc -l <starts.txt)" -eq "$starts" ] || fail "$label: $(wc -l <starts.txt) starts instead of $starts"
    if [ "$output" = yes ]; then
        [ "$(cat out.txt)" = $'input line\nran build/bin/program.exe --flag' ] ||
            fail "$label: the program's input or arguments were lost: $(cat out.txt)"
    fi
done <<'TABLE'
ok                    0  1 yes
fails                 1  1 no
missing               53 1 no
noserver,ok           0  2 yes
noserver,noserver,ok  0  3 yes
noserver,fails        1  2 no
noserver,noserver,noserver,ok 1 3 no
TABLE

# The program's own standard error comes through whole.
rm -f starts.txt
STARTS=$PWD/starts.txt ANSWERS=fails BRIMLO_WINE=$PWD/wine "$wine_run" build/bin/program.exe </dev/null 2>err.txt || true
[ "$(cat err.txt)" = "program: the file is damaged" ] || fail "standard error: $(cat err.txt)"

# Killed outright, it takes the program with it, as it would be killed
# itself if it were the program (tests kill a background manager so).
cat >long-wine <<'STAND_IN'
#!/usr/bin/env bash
echo $$ >"$PID_FILE"
exec sleep 60
STAND_IN
chmod +x long-wine
PID_FILE=$PWD/program.pid BRIMLO_WINE=$PWD/long-wine "$wine_run" build/bin/program.exe </dev/null &
wrapper=$!
for _ in $(seq 100); do [ -s program.pid ] && break; sleep 0.05; done
[ -s program.pid ] || fail "the stand-in did not start"
kill -KILL "$wrapper"
wait "$wrapper" 2>/dev/null || true
program=$(cat program.pid)
for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$program" 2>/dev/null; then
    kill "$program"
    fail "the program outlived wine-run killed with SIGKILL"
fi
