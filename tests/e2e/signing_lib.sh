# Signed fixtures for the whole-program cases, made at test time with
# Debian's minisign and keys made for the run (no private key is kept).
# Source after e2e_enter.

# make_keys: maker.pub / maker.key and other.pub / other.key, and the maker
# key's id in $key_id.
make_keys() {
    minisign -G -W -p maker.pub -s maker.key >/dev/null
    minisign -G -W -p other.pub -s other.key >/dev/null
    key_id=$(sed -n 's/^untrusted comment: minisign public key //p' maker.pub)
}

# signed_copy SOURCE NAME MODEL VERSION [SIGNED_NAME]: NAME, a copy of SOURCE,
# signed by the maker key as makers sign theirs, its comment naming
# SIGNED_NAME (default NAME) as the file.
signed_copy() {
    cp "$1" "$2"
    minisign -S -s maker.key -m "$2" -t "brimlo=1 model=$3 version=$4 file=${5:-$2}" >/dev/null
}
