#!/usr/bin/env bash
# The Linux installation: cmake --install into a fresh prefix puts the
# program, the decoding library beside it, the link in bin/ and the udev rule
# for the maker's vendor id; the installed program finds its library.
#   install_case.sh BUILD_DIR VENDOR_ID DEMO_DIR WORK_DIR
set -euo pipefail

build=$1 vendor=$2 demo_dir=$3 work=$4
case_name=install emulator=
source "$(dirname "$0")/e2e_lib.sh"
e2e_enter "$work"
e2e_state_folder
export BRIMLO_OBJECT_TAG=e2e-install-$$

cmake --install "$build" --prefix "$work/prefix" >install.txt || fail "cmake --install failed: $(cat install.txt)"
prefix=$work/prefix
for file in bin/brimlo-cli lib/brimlo/brimlo-cli lib/brimlo/libHIDTavik.so lib/udev/rules.d/60-brimlo.rules \
    share/man/man1/brimlo-cli.1 share/bash-completion/completions/brimlo-cli; do
    [ -e "$prefix/$file" ] || fail "$file not installed"
done
[ -L "$prefix/bin/brimlo-cli" ] || fail "bin/brimlo-cli is not a link"
hex=$(printf '%04x' "$vendor")
rules=$prefix/lib/udev/rules.d/60-brimlo.rules
rule=$(grep -v '^#' "$rules")
[ "$(wc -l <<<"$rule")" -eq 1 ] || fail "the udev rules hold more than one rule: $rule"
for key in 'SUBSYSTEM=="hidraw"' "ATTRS{idVendor}==\"$hex\"" 'MODE="0660"' 'GROUP="plugdev"' 'TAG+="uaccess"'; do
    grep -qF -- "$key" <<<"$rule" || fail "the udev rule lacks $key: $rule"
done
# The product ids it matches, as udev matches them (alternatives split at
# "|", each a shell pattern): the controllers' and their bootloader's, and
# nothing beside them.
products=$(sed -n 's/.*ATTRS{idProduct}=="\([^"]*\)".*/\1/p' <<<"$rule")
[ -n "$products" ] || fail "the udev rule names no product ids: $rule"
matches() {
    local pattern
    IFS='|' read -r -a patterns <<<"$products"
    for pattern in "${patterns[@]}"; do
        # shellcheck disable=SC2053
        [[ $1 == $pattern ]] && return 0
    done
    return 1
}
for product in 0010 0100 0105 010a 010f 0110 0111 0200 0203 0205; do
    matches "$product" || fail "the udev rule leaves out product $product: $products"
done
for product in 0000 0001 0011 00ff 0112 011f 01ff 0206 020a 1234 0100x; do
    ! matches "$product" || fail "the udev rule takes product $product too: $products"
done

# The manual page and the completion are the installed program's own.
"$prefix/bin/brimlo-cli" --man-page | cmp -s - "$prefix/share/man/man1/brimlo-cli.1" || fail "the manual page is stale"
"$prefix/bin/brimlo-cli" --bash-completion | cmp -s - "$prefix/share/bash-completion/completions/brimlo-cli" ||
    fail "the completion is stale"
# Every environment variable the Linux program reads has its entry in the
# manual page's ENVIRONMENT section.
environment=$(sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$prefix/share/man/man1/brimlo-cli.1")
sources=$demo_dir/../src
read_variables=$(grep -rhoE --include='*.cpp' --include='*.h' --exclude-dir=win32 --exclude-dir=dialog \
    'getenv\("[A-Za-z_]+"\)|Variable = "[A-Za-z_]+"' "$sources" | grep -oE '"[A-Za-z_]+"' | tr -d '"' | sort -u)
[ -n "$read_variables" ] || fail "no environment variables found in $sources"
for variable in $read_variables; do
    grep -qF "$variable" <<<"$environment" || fail "the manual page does not tell of $variable"
done
completions=$(bash -c 'source "$1"; COMP_WORDS=(brimlo-cli update --mode); COMP_CWORD=2; _brimlo_cli; echo "${COMPREPLY[*]}"' \
    _ "$prefix/share/bash-completion/completions/brimlo-cli")
[ "$completions" = "--mode-wait" ] || fail "update --mode completes to '$completions'"
# After --device: the locations and serials that `devices --json` lists
# (a stand-in program lists two controllers, one without a serial), for
# every command that takes --device.
printf '%s\n' '#!/bin/sh' '[ "$1" = devices ] && [ "$2" = --json ] || exit 2' \
    'echo '"'"'{"kind":"hid","location":"1-1.2","path":"/dev/hidraw3","serialNumber":"PANEL-7"}'"'" \
    'echo '"'"'{"kind":"hid","location":"1-1.3","path":"/dev/hidraw4","serialNumber":null}'"'" >lister
chmod +x lister
for words in "update --device ''" "history --device ''" "update --device 1-1.3" "update --device PAN"; do
    completions=$(bash -c 'source "$1"; eval "COMP_WORDS=(./lister $2)"; COMP_CWORD=3; _brimlo_cli; echo "${COMPREPLY[*]}"' \
        _ "$prefix/share/bash-completion/completions/brimlo-cli" "$words")
    case $words in
    *"''") want="1-1.2 PANEL-7 1-1.3" ;;
    *1-1.3) want="1-1.3" ;;
    *PAN) want="PANEL-7" ;;
    esac
    [ "$completions" = "$want" ] || fail "$words completes to '$completions' instead of '$want'"
done

# Through the link, the program loads the decoding library beside itself.
cp "$demo_dir/brimlo-demo.tfw" demo.tfw
sed 's/^report_us = .*/report_us = 0/' "$demo_dir/brimlo-demo.ini" >fast.ini
e2e_run "$prefix/bin/brimlo-cli" update demo.tfw --simulate --sim-config fast.ini
[ "$status" -eq 0 ] || fail "the installed update failed: $(cat out.txt err.txt)"
# The installed program keeps its state in the state folder, never beside
# itself (a package must be removable without leftovers).
[ -z "$(find "$prefix" -name 'Brimlo.ini*')" ] || fail "the program wrote its settings beside itself"
