# Sourced, not run: the OpenPGP signing and the apt Release file that
# release/apt-repository and release/package-site share. The keys are those
# of APT_SIGNING_KEY (armored private keys without a passphrase: one, or two
# while one replaces the other).
#
#   . release/signing.bash
#   trap signing_end EXIT
#   signing_start        imports the keys into a GNUPGHOME of its own
#   sign_inline <file> <output>, sign_detached <file> <output>
#   export_public_keys <output>
#   write_release <folder> <date, epoch seconds> <description> [<field>=<value>...]
#   signed_line <windows|macos>, unsigned_line <windows|macos>
#
# The caller defines fail <message>.

# The fingerprints of the keys that sign, and the GNUPGHOME that holds them.
signing_keys=()
signing_home=

signing_start() {
    [ -n "${APT_SIGNING_KEY-}" ] || fail "APT_SIGNING_KEY holds no key to sign with"
    signing_home=$(mktemp -d)
    export GNUPGHOME=$signing_home
    gpg --batch --quiet --import <<<"$APT_SIGNING_KEY" 2>/dev/null || fail "APT_SIGNING_KEY is no OpenPGP private key"
    # Every key it holds signs: while a key is replaced, the old and the new one
    # both do, so that apt and dnf take the indexes with either.
    mapfile -t signing_keys < <(gpg --batch --with-colons --list-secret-keys |
        awk -F: '$1 == "sec" { primary = 1; next } $1 == "fpr" && primary { print $10; primary = 0 }')
    [ ${#signing_keys[@]} -gt 0 ] || fail "APT_SIGNING_KEY holds no secret key"
}

signing_end() {
    [ -n "$signing_home" ] || return 0
    GNUPGHOME=$signing_home gpgconf --kill all 2>/dev/null || :
    rm -rf "$signing_home"
}

signing_command() {
    local key
    sign=(gpg --batch --yes --quiet --digest-algo SHA512)
    for key in "${signing_keys[@]}"; do
        sign+=(--local-user "$key")
    done
}

sign_inline() {
    local sign
    signing_command
    "${sign[@]}" --clearsign --output "$2" "$1"
}

sign_detached() {
    local sign
    signing_command
    "${sign[@]}" --armor --detach-sign --output "$2" "$1"
}

export_public_keys() { gpg --batch --armor --export "${signing_keys[@]}" >"$1"; }

# write_release <folder> <date> <description> [<field>=<value>...]: the folder's
# Release, by apt-ftparchive, naming each index under it (Packages,
# Packages.gz) with its size and sums; the fields are a suite's own (Suite=,
# Codename=, Components=), or none. There is no Valid-Until: the repositories
# change at releases alone, and an expiry would fail every user's `apt update`
# between two of them.
write_release() {
    local folder=$1 date=$2 description=$3 architectures field release settings=()
    shift 3
    command -v apt-ftparchive >/dev/null || fail "apt-ftparchive is not installed (Debian and Ubuntu: apt-get install apt-utils)"
    # apt-ftparchive names the architectures it is told, so they are read off the indexes.
    architectures=$(find "$folder" -name Packages -exec sed -n 's/^Architecture: //p' {} + | sort -u | tr '\n' ' ')
    for field in Origin=cointoss-ticketcost Label=cointoss-ticketcost "$@" \
        "Date=$(LC_ALL=C date -u -d "@$date" '+%a, %d %b %Y %H:%M:%S UTC')" \
        "Architectures=${architectures% }" "Description=$description" MD5=false SHA1=false; do
        settings+=(-o "APT::FTPArchive::Release::$field")
    done
    # A Release already there would be named among the indexes.
    rm -f "$folder/Release"
    release=$(apt-ftparchive "${settings[@]}" release "$folder")
    printf '%s\n' "$release" >"$folder/Release"
}

# The line of a release's notes that says whether its Windows programs
# (Authenticode) or its macOS programs (Developer ID, notarized) are signed.
# release/publish-release reads the signed line back in the published notes.
signed_line() {
    case $1 in
    windows) echo "The Windows programs are signed with Authenticode." ;;
    macos) echo "The macOS programs are signed with a Developer ID and notarized by Apple." ;;
    *) fail "no signing of $1's programs is known" ;;
    esac
}

unsigned_line() {
    case $1 in
    windows) echo "The Windows programs are not signed: Windows may warn before it starts them (README.md, Windows)." ;;
    macos) echo "The macOS programs are not signed: macOS refuses to start them from the downloaded tar.gz until told to (README.md, macOS)." ;;
    *) fail "no signing of $1's programs is known" ;;
    esac
}
