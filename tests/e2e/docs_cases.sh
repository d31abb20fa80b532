#!/usr/bin/env bash
# The documents against the program they describe:
# - docs/simulator.md has a row for every key the simulator's configuration
#   takes and a heading for every section, and each of its INI examples is
#   taken by `devices --simulate --sim-config`;
# - the README's `--version` example is what the program prints.
#   docs_cases.sh CLI SOURCE_DIR WORK_DIR
set -euo pipefail

cli=$1 source=$2 work=$3
case_name=docs emulator=
source "$(dirname "$0")/e2e_lib.sh"
e2e_enter "$work"
e2e_state_folder
export BRIMLO_OBJECT_TAG=e2e-docs-$$
doc=$source/docs/simulator.md
parser=$source/src/sim/sim_config.cpp

keys=$(grep -oE 'key == "[a-z_]+"' "$parser" | grep -oE '"[a-z_]+"' | tr -d '"' | sort -u)
[ -n "$keys" ] || fail "no keys found in $parser"
for key in $keys; do
    grep -qF "| \`$key\` |" "$doc" || fail "docs/simulator.md has no row for $key"
done
sections=$(sed -n 's/.*kSectionKinds\[\] = {\(.*\)};/\1/p' "$parser" | grep -oE '"[a-z]+"' | tr -d '"')
[ -n "$sections" ] || fail "no section kinds found in $parser"
for section in $sections; do
    grep -qF "### \`[$section]\`" "$doc" || fail "docs/simulator.md has no heading for [$section]"
done

# Each ```ini block of the document, as a file of its own.
awk '/^```ini$/ {n++; on = 1; next} /^```$/ {on = 0} on {print > ("example-" n ".ini")}' "$doc"
examples=(example-*.ini)
[ -f "${examples[0]}" ] || fail "docs/simulator.md has no INI example"
for example in "${examples[@]}"; do
    e2e_run "$cli" devices --simulate --sim-config "$example"
    [ "$status" -eq 0 ] || fail "the example $(head -n1 "$example")... is refused: $(cat err.txt)"
done

e2e_run "$cli" --version
printed=$(cat out.txt)
grep -qF "brimlo-cli --version" "$source/README.md" || fail "the README shows no --version example"
grep -F "brimlo-cli --version " "$source/README.md" | grep -qF "# $printed" ||
    fail "the README's --version example is not what the program prints ($printed)"
