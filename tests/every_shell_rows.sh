#!/bin/sh
# Runs the terminal rows that every shell has, beyond those ctest runs: each way
# of ending the pause (key, suspend: Ctrl-Z, fg and a key; kill: cointoss sent
# SIGTERM; hangup: SIGHUP) after each way of starting cointoss (at_prompt,
# by_xargs, by_make, by_script, by_timeout, after_fg), on all processors and on
# one, under bash, dash, zsh, busybox, mksh, fish, yash and ksh93, and yash and
# ksh93 started from a copy of their program under another name. Prints each
# row's passes, "<shell> <scenario> <passed>/<runs>", and each failed run's
# log; exits 1 if any run failed.
#
#   tests/every_shell_rows.sh [runs [pattern]]
#
# runs defaults to 10; pattern, an extended regular expression, keeps the rows
# whose "<shell> <scenario>" it matches ("suspend|kill", say). The dev preset is
# built first. ROWS_AT_ONCE (default 4) rows run side by side. A row that skips
# (no such shell) is counted as passed and said so. Everything a row starts ends
# with it.
set -eu

cd "$(dirname "$0")/.."
runs=${1:-10}
pattern=${2:-.}
at_once=${ROWS_AT_ONCE:-4}
cmake --preset dev >/dev/null
cmake --build --preset dev >/dev/null
build=$PWD/build/dev
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for shell in bash dash zsh busybox mksh fish yash ksh93 renamed-yash renamed-ksh93; do
    for ending in key suspend kill hangup; do
        for start in at_prompt by_xargs by_make by_script by_timeout after_fg; do
            for processors in "" _on_one_processor; do
                echo "$shell ${ending}_$start$processors"
            done
        done
    done
done | grep -E -- "$pattern" >"$work/rows" || :

# One row, run `runs` times in a folder of its own, with the programs and the
# pause on PATH as ctest puts them.
# shellcheck disable=SC2016 # the inner shell's own words
xargs -P "$at_once" -L 1 sh -c '
    build=$1 runs=$2 work=$3 shell=$4 scenario=$5
    folder=$work/$shell.$scenario
    mkdir "$folder"
    passed=0 run=0 skipped=
    while [ "$run" -lt "$runs" ]; do
        run=$((run + 1))
        status=0
        (cd "$folder" && PATH=$build/bin:$build/libexec/cointoss-ticketcost:$PATH \
            "$build/bin/terminal_test" "$build/bin/cointoss" "$scenario" "$shell") \
            >"$folder/run" 2>&1 || status=$?
        case $status in
        0) passed=$((passed + 1)) ;;
        77) passed=$((passed + 1)) skipped=" (skipped)" ;;
        *) { echo "--- $shell $scenario, run $run:"; cat "$folder/run"; } >>"$work/failures" ;;
        esac
    done
    echo "$shell $scenario $passed/$runs$skipped"
' sh "$build" "$runs" "$work" <"$work/rows" | sort
if [ -s "$work/failures" ]; then
    cat "$work/failures"
    exit 1
fi
