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
#   write_release <folder> <date, epoch seconds> <description> <fields> <index>...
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

# write_release <folder> <date> <description> <fields> <index>...: the folder's
# Release, naming each index (a path under the folder) with its size and sum.
# The fields are lines of their own (a suite's name, its components), or none.
# There is no Valid-Until: the repositories change at releases alone, and an
# expiry would fail every user's `apt update` between two of them.
write_release() {
    local folder=$1 date=$2 description=$3 fields=$4 index architectures
    shift 4
    architectures=$(cd "$folder" && for index in "$@"; do
        [[ $index == *.gz ]] || sed -n 's/^Architecture: //p' "$index"
    done | sort -u | tr '\n' ' ')
    {
        echo "Origin: cointoss-ticketcost"
        echo "Label: cointoss-ticketcost"
        [ -z "$fields" ] || printf '%s\n' "$fields"
        echo "Date: $(date -u -d "@$date" '+%a, %d %b %Y %H:%M:%S UTC')"
        echo "Architectures: ${architectures% }"
        echo "Description: $description"
        echo "SHA256:"
        for index in "$@"; do
            printf ' %s %s %s\n' "$(sha256sum "$folder/$index" | cut -d ' ' -f 1)" "$(stat -c %s "$folder/$index")" "$index"
        done
    } >"$folder/Release"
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
