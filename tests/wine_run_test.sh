#!/bin/sh
# Checks the Wine launcher itself, as the Windows tests use it.
#
#   wine_run_test.sh <wine-run> <scenario>
#
#   personality          the programs Wine starts, and theirs, run without
#                        address-space randomisation, where the host allows it
#   first_runs_at_once   three first runs at once on a fresh prefix all succeed
#   relative_cache_home  a relative XDG_CACHE_HOME is ignored for HOME's .cache
set -eu

wine_run=$1
scenario=$2
scratch=$(mktemp -d)
fail() {
    echo "$scenario: $*" >&2
    exit 1
}

# A fresh home for runs that must make their own prefix; its Wine server is
# ended before the prefix goes.
fresh_home() {
    HOME=$scratch/home
    export HOME
    unset XDG_CACHE_HOME
    mkdir "$HOME"
    prefix=$HOME/.cache/cointoss-ticketcost/wine
    trap '"$wine_run" --stop; rm -rf "$scratch"' EXIT
}
trap 'rm -rf "$scratch"' EXIT

# Wine's output goes to files: a Wine service that lives on must hold no pipe of ours.
echo_under_wine() {
    "$wine_run" cmd /c echo "$1" >"$scratch/out-$1" 2>"$scratch/err-$1" </dev/null
}

expect_echo() {
    printf '%s\r\n' "$1" >"$scratch/expected"
    cmp -s "$scratch/expected" "$scratch/out-$1" ||
        fail "run $1 wrote '$(cat "$scratch/out-$1")' and '$(cat "$scratch/err-$1")'"
}

case $scenario in
personality)
    setarch "$(uname -m)" -R true 2>/dev/null || {
        echo "this host refuses to turn off address-space randomisation"
        exit 77
    }
    # Read by a command interpreter that another one started.
    "$wine_run" cmd /c cmd /c type 'Z:\proc\self\personality' >"$scratch/out" 2>"$scratch/err" </dev/null ||
        fail "Wine failed: $(cat "$scratch/err")"
    personality=$(tr -d '\r\n' <"$scratch/out")
    addr_no_randomize=0x0040000
    [ $((0x$personality & addr_no_randomize)) -ne 0 ] ||
        fail "personality $personality: address-space randomisation is on"
    ;;
first_runs_at_once)
    fresh_home
    echo_under_wine 1 &
    first=$!
    echo_under_wine 2 &
    second=$!
    echo_under_wine 3 || :
    wait "$first" || :
    wait "$second" || :
    for run in 1 2 3; do
        expect_echo "$run"
    done
    leftover_logs=$(find "$HOME/.cache/cointoss-ticketcost" -maxdepth 1 -name '*.log')
    [ -z "$leftover_logs" ] || fail "setup logs left after success: $leftover_logs"
    ;;
relative_cache_home)
    fresh_home
    mkdir "$scratch/work"
    cd "$scratch/work"
    XDG_CACHE_HOME=relative-cache echo_under_wine 1 || fail "the run failed: $(cat "$scratch/err-1")"
    expect_echo 1
    [ -f "$prefix/system.reg" ] || fail "no prefix in $prefix"
    [ ! -e relative-cache ] || fail "a prefix was made under the relative folder"
    ;;
*)
    fail "no such scenario"
    ;;
esac
echo "$scenario: as it must be"
