# Reloads udev's rules and replays the events of the hidraw nodes present, so
# that a controller plugged in already gets the rule as it now stands (its
# access for the user at the seat, or none once the rule is gone). Only on the
# running system: not when dpkg installs into another root (DPKG_ROOT set),
# not inside a chroot, and not where udev is not installed. A udev that does
# not answer does not fail the package.
reload_udev() {
    [ -z "${DPKG_ROOT:-}" ] || return 0
    command -v udevadm >/dev/null 2>&1 || return 0
    if command -v ischroot >/dev/null 2>&1 && ischroot; then
        return 0
    fi
    udevadm control --reload-rules || true
    udevadm trigger --subsystem-match=hidraw || true
}
