#!/usr/bin/env bash
# Checks that Windows programs import no libgcrypt or libgpg-error DLL: both
# are linked in, so that a program runs with nothing beside it.
#   no_library_dll.sh OBJDUMP PROGRAM...
set -euo pipefail

objdump=$1
shift
for program in "$@"; do
    imports=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
    [ -n "$imports" ] || { echo "no imports read from $program" >&2; exit 1; }
    if grep -iE 'gcrypt|gpg-error' <<<"$imports"; then
        echo "$program imports the DLL above" >&2
        exit 1
    fi
done
echo "ok: $* import no libgcrypt or libgpg-error DLL"
