# The frame of a fixture step that signs with Debian's minisign: a folder
# made afresh beside OUT_DIR holding a test-only maker key and an unknown
# one (made on every run, so no private key is kept in the tree), which
# replaces OUT_DIR whole once the step's signatures are in it. Sourced by
# the fixture scripts.

# fixture_folder_begin STEP OUT_DIR: checks for minisign, enters the new
# folder and makes maker.pub / maker.key and other.pub / other.key there.
fixture_folder_begin() {
    if ! command -v minisign >/dev/null; then
        echo "$1: minisign is missing (run scripts/setup)" >&2
        exit 1
    fi
    fixture_out=$2
    fixture_work=$(mktemp -d "${fixture_out}.XXXXXX")
    trap 'rm -rf "$fixture_work"' EXIT
    cd "$fixture_work"
    minisign -G -W -p maker.pub -s maker.key >/dev/null
    minisign -G -W -p other.pub -s other.key >/dev/null
}

# fixture_folder_end: drops the private keys and puts the folder in OUT_DIR's
# place.
fixture_folder_end() {
    rm -f maker.key other.key
    rm -rf "$fixture_out"
    mv "$fixture_work" "$fixture_out"
    trap - EXIT
}
