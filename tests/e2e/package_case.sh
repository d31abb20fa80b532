#!/usr/bin/env bash
# The Debian package as a packager and an administrator meet it. CPack builds
# brimlo_*.deb and brimlo-dbgsym_*.ddeb from the build tree; then:
# - the package holds exactly what `cmake --install` installs (manual pages
#   and the changelog gzipped), so a file added to the installation (the
#   manual page, the bash completion) comes into the package too;
# - its programs are stripped, and the debug package holds their debug
#   information under their build ids;
# - the copyright is in Debian's machine-readable format and the changelog
#   names the package's version;
# - the maintainer scripts reload udev on the running system only;
# - dpkg installs both packages into a throw-away root, the installed
#   brimlo-cli runs, and removing and purging leave that root as it was
#   (with lintian's verdict when lintian is installed).
#   package_case.sh BUILD_DIR DEMO_DIR WORK_DIR
#
# The root is installed by dpkg itself (--instdir, --admindir of the case's
# own, --force-script-chrootless) rather than unpacked with dpkg -x: so the
# case sees what dpkg does with the package's files, directories, md5sums and
# maintainer scripts, called as dpkg calls them. Without a chroot the scripts
# run on this machine with DPKG_ROOT set to the throw-away root, and every
# path they touch is prefixed with it; the machine's own dpkg database is
# never read or written. As a user other than root, --force-not-root lets dpkg
# install into the case's folder.
set -euo pipefail

build=$1 demo_dir=$2 work=$3
changelog_source=$(cd "$(dirname "$0")/../.." && pwd)/packaging/linux/changelog
case_name=package emulator=
source "$(dirname "$0")/e2e_lib.sh"
e2e_enter "$work"
e2e_state_folder
export BRIMLO_OBJECT_TAG=e2e-package-$$

# --- The packages -----------------------------------------------------------

cpack --config "$build/CPackConfig.cmake" -B "$work/packages" >cpack.txt 2>&1 || fail "cpack failed: $(cat cpack.txt)"
debs=(packages/*.deb) ddebs=(packages/*-dbgsym_*.ddeb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "not one .deb: ${debs[*]}"
[ ${#ddebs[@]} -eq 1 ] && [ -f "${ddebs[0]}" ] || fail "not one debug package: ${ddebs[*]}"
deb=$work/${debs[0]} ddeb=$work/${ddebs[0]}

# Built again later, from files with other dates, the packages are the same
# bytes: their dates are the changelog's (SOURCE_DATE_EPOCH).
sleep 1
touch "$build/bin/brimlo-cli" "$build/bin/libHIDTavik.so"
cpack --config "$build/CPackConfig.cmake" -B "$work/packages-again" >cpack-again.txt 2>&1 ||
    fail "the second cpack failed: $(cat cpack-again.txt)"
for package in "$deb" "$ddeb"; do
    cmp -s "$package" "packages-again/$(basename "$package")" ||
        fail "$(basename "$package") differs when built again from the same tree"
done
epoch=$(dpkg-parsechangelog -l "$changelog_source" -S Timestamp)
stamps=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv --full-time | awk '{print $4 " " $5}' | sort -u)
[ "$stamps" = "$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" ] ||
    fail "the package's files are not dated by the changelog ($(date -u -d "@$epoch")): $stamps"
version=$(dpkg-deb -f "$deb" Version)
[ "$(dpkg-deb -f "$ddeb" Depends)" = "brimlo (= $version)" ] ||
    fail "the debug package does not depend on brimlo $version: $(dpkg-deb -f "$ddeb" Depends)"
dpkg-deb -x "$deb" contents
dpkg-deb -x "$ddeb" debug-contents

# files_in DIR: the files and links below DIR, one path a line, sorted.
files_in() { (cd "$1" && find . -mindepth 1 ! -type d -printf '%P\n' | LC_ALL=C sort); }

# The package against the installation tree. The manual page and the bash
# completion (share/man/man1/brimlo-cli.1, share/bash-completion/completions/
# brimlo-cli) are among the files when the installation has them.
cmake --install "$build" --prefix "$work/tree" >install.txt 2>&1 || fail "cmake --install failed: $(cat install.txt)"
files_in tree | sed -E 's,^(share/man/.*[^z]|share/doc/brimlo/changelog)$,\1.gz,; s,^,usr/,' >expected-files.txt
files_in contents >package-files.txt
diff expected-files.txt package-files.txt >files.diff ||
    fail "the package differs from the installation (< installed only, > packaged only): $(cat files.diff)"

# Every ELF file is stripped and points to its debug file, which the debug
# package holds under the build id, with the debug information in it.
elf_count=0
while IFS= read -r file; do
    path=contents/$file
    [ ! -L "$path" ] && readelf -h "$path" >/dev/null 2>&1 || continue
    elf_count=$((elf_count + 1))
    sections=$(readelf -S -W "$path")
    grep -qE '\.symtab|\.debug_' <<<"$sections" && fail "$file is not stripped"
    id=$(readelf -n "$path" | sed -n 's/^ *Build ID: //p')
    [ -n "$id" ] || fail "$file has no build id"
    debug=debug-contents/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    [ -f "$debug" ] || fail "the debug package lacks $file's ${debug#debug-contents/}"
    # (Whole outputs first: grep -q in a pipe would end readelf early, and
    # pipefail would take that for a failure.)
    debug_sections=$(readelf -S -W "$debug" 2>/dev/null)
    grep -qF .debug_info <<<"$debug_sections" || fail "${debug#debug-contents/} holds no debug information"
    debuglink=$(readelf -p .gnu_debuglink "$path" 2>/dev/null)
    grep -qF "${id:2}.debug" <<<"$debuglink" || fail "$file does not name its debug file ${id:2}.debug"
    # Hardened as Debian's own: relocations read-only (GNU_RELRO) and bound
    # at start (BIND_NOW), and no compiler notes (.comment).
    grep -qF .comment <<<"$sections" && fail "$file keeps its .comment section"
    headers=$(readelf -l -d -W "$path")
    grep -qF GNU_RELRO <<<"$headers" || fail "$file has no read-only relocations (-z relro)"
    grep -qE 'BIND_NOW|FLAGS_1.*NOW' <<<"$headers" || fail "$file is not bound at start (-z now)"
done <package-files.txt
[ "$elf_count" -eq 2 ] || fail "$elf_count ELF files in the package instead of brimlo-cli and libHIDTavik.so"
# The program's libc calls are fortified (-D_FORTIFY_SOURCE), except in a
# sanitizer build, which has its own checks instead.
imports=$(readelf --dyn-syms -W contents/usr/lib/brimlo/brimlo-cli)
sanitized=$(grep -qE '__(a|t)san_init' <<<"$imports" && echo yes || echo no)
if [ "$sanitized" = no ]; then
    grep -qE '__[a-z]+_chk' <<<"$imports" || fail "brimlo-cli calls no fortified libc function"
fi

# Each package's md5sums names its regular files by their paths in the
# package, as dpkg --verify and debsums read them.
for package in "$deb" "$ddeb"; do
    tree=$([ "$package" = "$deb" ] && echo contents || echo debug-contents)
    (cd "$tree" && find . -type f -printf '%P\n' | LC_ALL=C sort) >regular-files.txt
    dpkg-deb -I "$package" md5sums | sed 's/^[0-9a-f]*  //' | LC_ALL=C sort >md5sums-files.txt
    diff regular-files.txt md5sums-files.txt >md5sums.diff ||
        fail "$(basename "$package")'s md5sums does not list its files (< file, > md5sums): $(cat md5sums.diff)"
done

# --- Copyright and changelog ------------------------------------------------

copyright=contents/usr/share/doc/brimlo/copyright
[ "$(head -n1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "the copyright is not in the machine-readable format: $(head -n1 "$copyright")"
grep -qxF "License: Apache-2.0" "$copyright" && grep -qF /usr/share/common-licenses/Apache-2.0 "$copyright" ||
    fail "the copyright names no Apache-2.0 license: $(cat "$copyright")"
# Every library compiled into the programs is named with its licence, and
# every licence named has its text in a stand-alone License paragraph.
while read -r library license; do
    grep -qF "$library" "$copyright" || fail "the copyright does not name $library"
    grep -qxF "License: $license" "$copyright" || fail "the copyright has no $license text (for $library)"
done <<'EOF'
CLI11         BSD-3-Clause
nlohmann/json Expat
EOF
sed -n 's/^License: \([^ ]*\)$/\1/p' "$copyright" | sort -u | while read -r license; do
    awk -v name="License: $license" '$0 == name {getline; if ($0 ~ /^ /) found = 1} END {exit !found}' "$copyright" ||
        fail "the copyright names $license without its text"
done
# The README is among the documents.
[ -f contents/usr/share/doc/brimlo/README.md ] || fail "the package has no README in /usr/share/doc/brimlo"
# libgcrypt and libgpg-error, which check firmware signatures.
grep -qxF "License: LGPL-2.1+" "$copyright" && grep -qF libgcrypt "$copyright" &&
    grep -qF libgpg-error "$copyright" && grep -qF /usr/share/common-licenses/LGPL-2.1 "$copyright" ||
    fail "the copyright names no LGPL-2.1+ license for libgcrypt and libgpg-error: $(cat "$copyright")"

changelog=contents/usr/share/doc/brimlo/changelog.gz
gzip -t "$changelog" || fail "the changelog is not gzip data"
# gzip -9n: no file name (flag 0x08 of byte 3), no time (bytes 4 to 7), and
# "maximum compression" (byte 8 is 2), so that the bytes do not depend on
# when or where the package was built.
read -r -a header < <(od -An -v -tu1 -N9 "$changelog")
[ $((header[3] & 8)) -eq 0 ] && [ "${header[*]:4:4}" = "0 0 0 0" ] && [ "${header[8]}" -eq 2 ] ||
    fail "the changelog is not compressed with gzip -9n (header ${header[*]})"
gzip -dc "$changelog" >changelog.txt
[ "$(dpkg-parsechangelog -l changelog.txt -S Version)" = "$version" ] ||
    fail "the changelog's latest entry is not version $version: $(head -n1 changelog.txt)"

# --- Maintainer scripts on the running system -------------------------------

dpkg-deb -e "$deb" control
mkdir stubs stubs-without-udevadm
# The stand-ins note each call of udevadm and answer as the case asks.
printf '#!/bin/sh\necho "$*" >>"$UDEVADM_LOG"\nexit "${UDEVADM_STATUS:-0}"\n' >stubs/udevadm
printf '#!/bin/sh\nexit "${ISCHROOT_STATUS:-1}"\n' >stubs/ischroot
cp stubs/ischroot stubs-without-udevadm/
chmod +x stubs/* stubs-without-udevadm/*
export UDEVADM_LOG=$work/udevadm.log
reload=$'control --reload-rules\ntrigger --subsystem-match=hidraw'

# script, argument, udevadm (present, failing: present and exits 1, absent),
# whether ischroot says "in a chroot", DPKG_ROOT (- for none), the udevadm
# calls expected. PATH holds the stand-ins only: the scripts need nothing
# else here, and the machine's own udevadm is never reached.
while read -r script argument udevadm chrooted dpkg_root calls; do
    [ -n "$script" ] || continue
    : >"$UDEVADM_LOG"
    stub_path=$work/stubs
    [ "$udevadm" = absent ] && stub_path=$work/stubs-without-udevadm
    [ "$dpkg_root" = - ] && dpkg_root=
    status=0
    env PATH="$stub_path" DPKG_ROOT="$dpkg_root" UDEVADM_STATUS=$([ "$udevadm" = failing ] && echo 1 || echo 0) \
        ISCHROOT_STATUS=$([ "$chrooted" = yes ] && echo 0 || echo 1) \
        /bin/sh "control/$script" "$argument" >script.txt 2>&1 || status=$?
    label="$script $argument (udevadm $udevadm, chroot $chrooted, DPKG_ROOT '${dpkg_root}')"
    [ "$status" -eq 0 ] || fail "$label exits $status: $(cat script.txt)"
    want=$([ "$calls" = reload ] && echo "$reload" || true)
    [ "$(cat "$UDEVADM_LOG")" = "$want" ] || fail "$label called udevadm with '$(cat "$UDEVADM_LOG")' instead of '$want'"
done <<'EOF'
postinst configure     present no  -         reload
postrm   remove        present no  -         reload
postinst configure     failing no  -         reload
postrm   remove        failing no  -         reload
postinst configure     present yes -         none
postrm   remove        present yes -         none
postinst configure     absent  no  -         none
postrm   remove        absent  no  -         none
postinst configure     present no  /srv/root none
postrm   remove        present no  /srv/root none
postinst abort-upgrade present no  -         none
postrm   upgrade       present no  -         none
EOF

# --- Install, run, remove and purge in a throw-away root --------------------

cp "$demo_dir/brimlo-demo.tfw" demo.tfw
sed 's/^report_us = .*/report_us = 0/' "$demo_dir/brimlo-demo.ini" >fast.ini
dpkg_force=(--force-script-chrootless --force-depends)
[ "$(id -u)" -eq 0 ] || dpkg_force+=(--force-not-root)
# dpkg looks for ldconfig and start-stop-daemon on PATH; udevadm is the
# stand-in, which must never be called while DPKG_ROOT names another root.
dpkg_path=$work/stubs:$PATH:/usr/sbin:/sbin

# snapshot ROOT: every path below ROOT with its type, sorted.
snapshot() { (cd "$1" && find . -mindepth 1 -printf '%y %P\n' | LC_ALL=C sort); }

# dpkg_in ARGS...: dpkg on the cycle's $root and $admin, its output in
# dpkg.txt.
dpkg_in() {
    PATH=$dpkg_path dpkg --instdir="$root" --admindir="$admin" --log=/dev/null "${dpkg_force[@]}" "$@" \
        >"$work/dpkg.txt" 2>&1 || fail "$system: dpkg $* failed: $(cat "$work/dpkg.txt")"
}

# One cycle on a system that already has the directories an installation
# meets, each with a file of someone else's (dpkg keeps a directory that is
# not empty). "machine-values" also has /etc/brimlo/machine-values.ini, which
# the driver's side keeps there and a purge must leave alone.
for system in bare machine-values; do
    root=$work/$system/root admin=$work/$system/admin
    for folder in etc usr/bin usr/lib/udev/rules.d usr/share/doc usr/share/man/man1 \
        usr/share/bash-completion/completions var/lib; do
        mkdir -p "$root/$folder"
        : >"$root/$folder/other-package"
    done
    if [ "$system" = machine-values ]; then
        mkdir "$root/etc/brimlo"
        printf '[SOFTWARE\\TavikTouchParam\\USBActive\\USB01]\nDeviceID=sz:P7\n' >"$root/etc/brimlo/machine-values.ini"
    fi
    mkdir -p "$admin/info" "$admin/updates"
    : >"$admin/status"
    snapshot "$root" >"$system/before.txt"
    : >"$UDEVADM_LOG"

    dpkg_in --install "$deb" "$ddeb"
    dpkg_in --verify brimlo brimlo-dbgsym
    [ ! -s dpkg.txt ] || fail "$system: dpkg --verify: $(cat dpkg.txt)"

    # The installed program through its link, with the state of a run as
    # root in the root's /var/lib/brimlo and the firmware server settings in
    # its /etc/brimlo.
    e2e_run "$root/usr/bin/brimlo-cli" --help
    [ "$status" -eq 0 ] && grep -qF "usage:" out.txt || fail "$system: brimlo-cli --help: $(cat out.txt err.txt)"
    XDG_STATE_HOME=$root/var/lib e2e_run "$root/usr/bin/brimlo-cli" update demo.tfw --simulate --sim-config fast.ini
    [ "$status" -eq 0 ] || fail "$system: the installed update failed: $(cat out.txt err.txt)"
    [ -d "$root/var/lib/brimlo" ] || fail "$system: the update made no state folder"
    # What an update cut off in download mode leaves, and a writer killed
    # before its rename.
    printf '[Brimlo]\nTfw=/srv/firmware/demo.tfw\n' >"$root/var/lib/brimlo/Brimlo.ini"
    : >"$root/var/lib/brimlo/Brimlo.ini.part"
    BRIMLO_FTP_SETTINGS_DIR=$root/etc/brimlo e2e_run "$root/usr/bin/brimlo-cli" ftp-config \
        --server ftp.brimlo.invalid --user tech <<<"secret"
    [ "$status" -eq 0 ] || fail "$system: ftp-config failed: $(cat out.txt err.txt)"

    if [ -f "$root/usr/share/man/man1/brimlo-cli.1.gz" ]; then
        # The manual page renders without a warning from groff.
        MAN_DISABLE_SECCOMP=1 MANWIDTH=80 LC_ALL=C.UTF-8 e2e_run man --warnings -l "$root/usr/share/man/man1/brimlo-cli.1.gz"
        [ "$status" -eq 0 ] && grep -qF brimlo-cli out.txt && [ ! -s err.txt ] ||
            fail "$system: man -l brimlo-cli.1.gz: exit $status: $(cat err.txt)"
    fi
    completion=$root/usr/share/bash-completion/completions/brimlo-cli
    if [ -f "$completion" ]; then
        bash -c 'source "$1" && complete -p brimlo-cli' - "$completion" >out.txt 2>&1 ||
            fail "$system: the bash completion registers nothing for brimlo-cli: $(cat out.txt)"
    fi

    # Removal takes the package's files and keeps the program's own state
    # (the pending update, the update history) and settings for a purge,
    # which then leaves the root as it was.
    dpkg_in --remove brimlo-dbgsym brimlo
    [ "$(dpkg-query --admindir="$admin" -W -f='${db:Status-Abbrev}' brimlo)" = "rc " ] ||
        fail "$system: brimlo is not left with its configuration after removal"
    snapshot "$root" >"$system/removed.txt"
    kept=$(LC_ALL=C comm -13 "$system/before.txt" "$system/removed.txt")
    want_kept=$'d var/lib/brimlo\nf var/lib/brimlo/Brimlo.ini\nf var/lib/brimlo/Brimlo.ini.part'
    want_kept+=$'\nf var/lib/brimlo/history.jsonl'
    if [ "$system" = bare ]; then
        want_kept=$'d etc/brimlo\nf etc/brimlo/ftp-server.conf\n'$want_kept
    else
        want_kept=$'f etc/brimlo/ftp-server.conf\n'$want_kept
    fi
    want_kept=$(LC_ALL=C sort <<<"$want_kept")
    [ "$kept" = "$want_kept" ] || fail "$system: after removal the root holds
$kept
beside what it held before, instead of
$want_kept"
    dpkg_in --purge brimlo
    dpkg-query --admindir="$admin" -W brimlo >/dev/null 2>&1 && fail "$system: dpkg still knows brimlo after the purge"
    snapshot "$root" >"$system/purged.txt"
    diff "$system/before.txt" "$system/purged.txt" >"$system/purged.diff" ||
        fail "$system: the purge leaves the root changed (< gone, > left): $(cat "$system/purged.diff")"
    [ ! -s "$UDEVADM_LOG" ] || fail "$system: udevadm was called for another root: $(cat "$UDEVADM_LOG")"
done

# --- lintian ----------------------------------------------------------------

if command -v lintian >/dev/null 2>&1; then
    # Errors fail the case; the other tags are shown in its log.
    lintian --fail-on error "$deb" "$ddeb" >lintian.txt 2>&1 ||
        fail "lintian: $(cat lintian.txt)"
    sed 's/^/lintian: /' lintian.txt
    # With every tag shown, none about hardening or needless sections.
    lintian -EvIL +pedantic "$deb" "$ddeb" >lintian-pedantic.txt 2>&1 || true
    sed 's/^/lintian -EvIL +pedantic: /' lintian-pedantic.txt
    # (A sanitizer build is fortified by its sanitizer instead.)
    unwanted=': (hardening-|binary-has-unneeded-section)'
    [ "$sanitized" = no ] || unwanted=': (hardening-no-(relro|bindnow|pie)|binary-has-unneeded-section)'
    if grep -E "$unwanted" lintian-pedantic.txt; then
        fail "lintian -EvIL +pedantic reports the above"
    fi
else
    echo "lintian is not installed: the packages were not checked by it"
fi
