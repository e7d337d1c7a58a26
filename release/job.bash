# What the scripts of the workflow's jobs share (sourced, not run): failing
# with the script's name, a job's outputs, the version and the package's name,
# Windows's Python, and the tools a runner may lack. It also makes every
# command substitution fail with the command in it, so that no question a
# script asks (of gh above all) is taken for an empty answer when it fails.
# shellcheck shell=bash disable=SC2034 # name, version, scratch: for the scripts that source it

set -euo pipefail
# macOS's bash, 3.2, lacks it: what runs there (the macos and brew jobs) asks
# gh only in a script's own process, whose status the substitution keeps.
shopt -s inherit_errexit 2>/dev/null || :

job_name=$(basename "$0")
# The folders a script is given are the caller's; it runs in the top folder.
caller=$PWD
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# path_of <folder>: the folder given, as the caller means it.
path_of() { case $1 in /*) echo "$1" ;; *) echo "$caller/$1" ;; esac; }
# The checkout may be another user's (a job container's root works in the
# runner's), which git trusts only when told; its scripts are running already.
git_settings=${GIT_CONFIG_COUNT:-0}
export "GIT_CONFIG_KEY_$git_settings=safe.directory" "GIT_CONFIG_VALUE_$git_settings=$PWD"
export GIT_CONFIG_COUNT=$((git_settings + 1))
name=$(release/project name)
version=$(release/project version)

fail() {
    echo "$job_name: $*" >&2
    exit 1
}

# job_output <name> <value>: one of the job's outputs, in the file GitHub reads them from.
job_output() {
    [ -n "${GITHUB_OUTPUT-}" ] || fail "GITHUB_OUTPUT, the file of the job's outputs, is not set"
    echo "$1=$2" >>"$GITHUB_OUTPUT"
}

# needs <what> ...: the variables of the environment the job must give.
needs() {
    local variable
    for variable in "$@"; do
        [ -n "${!variable-}" ] || fail "$variable is not set"
    done
}

# Windows's Python is python; python3 there may be the Store's stand-in.
python_command() { command -v python || command -v python3; }

# install_missing <Debian package>...: installs those dpkg does not hold (a
# runner's image may lack them), with sudo where this is not root.
install_missing() {
    local package status wanted=()
    for package in "$@"; do
        status=$(dpkg-query --show --showformat '${Status}' "$package" 2>/dev/null || :)
        [[ $status == *" installed" ]] || wanted+=("$package")
    done
    [ ${#wanted[@]} -gt 0 ] || return 0
    local sudo=()
    [ "$(id -u)" = 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${wanted[@]}"
}

# The address GitHub Pages serves the package site at.
pages_address() {
    needs GITHUB_REPOSITORY
    local owner=${GITHUB_REPOSITORY%%/*}
    echo "https://${owner,,}.github.io/${GITHUB_REPOSITORY#*/}/"
}

# A folder of the script's own, which goes when it ends, with what
# clean_up_more (a script's own) takes away.
scratch=$(mktemp -d)
clean_up_more() { :; }
trap 'clean_up_more; rm -rf "$scratch"' EXIT

# with_winget_zip <packages folder> <channels folder> <folder>: the downloads
# and the winget ZIP the channels job wrote, which the release publishes beside
# them, in a new folder, for the steps that take them all.
with_winget_zip() {
    mkdir "$3"
    cp -p -- "$1"/* "$3/"
    cp -p -- "$2"/*-winget.zip "$3/"
}
