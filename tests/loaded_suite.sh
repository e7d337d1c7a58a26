#!/bin/sh
# Runs the dev preset's tests again and again on a small, busy machine: ctest
# and all it starts pinned to two processors, beside busy loops pinned to the
# same ones, where the terminal rows' races show. Reports each run's result and
# time, and each failed test's log; exits 1 if any run failed.
#
#   tests/loaded_suite.sh [runs [ctest argument...]]
#
# runs defaults to 20; the ctest arguments follow the dev test preset's (-R
# terminal, say). LOADED_PROCESSORS (default 0,1) names the processors, as
# taskset -c does, and LOADED_BUSY_LOOPS (default 4) how many loops keep them
# busy. Needs Linux's taskset and setsid. The busy loops, ctest and every test
# end with the script, however it ends.
set -eu

cd "$(dirname "$0")/.."
runs=${1:-20}
[ $# -gt 0 ] && shift
processors=${LOADED_PROCESSORS:-0,1}
busy_loops=${LOADED_BUSY_LOOPS:-4}
work=$(mktemp -d)
log_file=$work/ctest.log

busy_pids=
suite_group=
end_all() {
    # ctest leads a session of its own; the terminal rows' shells, in sessions
    # of theirs, hang up once their tests have gone.
    if [ -n "$suite_group" ]; then
        kill -TERM "-$suite_group" 2>/dev/null || :
        wait "$suite_group" 2>/dev/null || :
    fi
    for pid in $busy_pids; do
        kill "$pid" 2>/dev/null || :
    done
    wait 2>/dev/null || :
    rm -rf "$work"
}
trap end_all EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

cmake --preset dev >/dev/null
cmake --build --preset dev >/dev/null

loop=0
while [ "$loop" -lt "$busy_loops" ]; do
    # Each ends by itself too once the script has gone, killed as it may be.
    # shellcheck disable=SC2016 # $0 is the inner shell's: the pid given after it.
    taskset -c "$processors" sh -c 'while kill -0 "$0" 2>/dev/null; do :; done' "$$" &
    busy_pids="$busy_pids $!"
    loop=$((loop + 1))
done

# The names of the tests that failed, from the list that ends ctest's output:
# "<tab>  12 - <name> (Failed)".
failed_tests() {
    awk '
        /^The following tests FAILED:/ { listed = 1; next }
        listed && /^[ \t]+[0-9]+ - / { sub(/^[ \t]+[0-9]+ - /, ""); sub(/ \([^)]*\)$/, ""); print }
    ' "$log_file"
}

# One test's result line and the output that ctest shows after it.
test_log() {
    awk -v name="$1" '
        shown && (/^ *[0-9]+\/[0-9]+ Test +#/ || /^[0-9]+% tests passed/) { exit }
        /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / && $4 == name { shown = 1 }
        shown { print }
    ' "$log_file"
}

failed_runs=0
run=1
while [ "$run" -le "$runs" ]; do
    started=$(date +%s)
    # A session of its own, so that it and all it starts can be ended at once.
    setsid -w taskset -c "$processors" ctest --preset dev -O "$log_file" "$@" >/dev/null 2>&1 &
    suite_group=$!
    status=0
    wait "$suite_group" || status=$?
    suite_group=
    took=$(($(date +%s) - started))
    if [ "$status" -eq 0 ]; then
        echo "run $run of $runs: passed, $took s"
    else
        failed_runs=$((failed_runs + 1))
        echo "run $run of $runs: failed (ctest status $status), $took s"
        for name in $(failed_tests); do
            echo "--- $name"
            test_log "$name"
        done
    fi
    run=$((run + 1))
done
echo "$((runs - failed_runs)) of $runs runs passed, pinned to processors $processors beside $busy_loops busy loops"
[ "$failed_runs" -eq 0 ]
