#!/bin/sh
# The programs started by absolute path, from a folder that is not on PATH, in
# each place a user may have them: they must pause with the package's own pause,
# found from where they are, even with a stranger's pause first on PATH.
#
#   layout_test.sh install <cmake> <build folder> <config> <prefix> [<emulator>...]
#   layout_test.sh tar_gz <cpack> <build folder> <config> <folder> [<emulator>...]
#   layout_test.sh run <layout> <program> <programs folder> <layouts folder> <input> <expected output> <path> [<emulator>...]
#
# install and tar_gz lay out an installed prefix and an unpacked tar.gz, once for
# all the runs, and check that its bin holds the two programs alone. A run starts <program> from the build tree's <programs folder>
# (build_tree), through a symlink to it (symlink), from the installed prefix
# (installed, and symlink_to_installed) or the unpacked tar.gz (unpacked_tar_gz),
# or copied away alone (copied_alone), where it has no pause of its own and PATH
# decides. <path> is "as_given" (PATH as the test was given it), "stranger"
# (a folder with another pause put first), "failing" (the same, with a pause
# that then exits 3) or "killed" (with one that is then killed by a signal, and
# the command interpreter that runs it too). Standard output must be <expected
# output> byte for byte, standard error empty, and the status 0, whatever the
# pause ended with.
#
# Built for another processor, the programs run under the emulator, and in a
# laid-out copy so does their pause (cmake/emulate-pause), as in the build tree.
set -eu

fail() {
    echo "layout_test: $*" >&2
    exit 1
}

# emulate_pause <pause folder> [<emulator>...]: built for this machine, the
# pause is left as it is.
emulate_pause() {
    folder=$1
    shift
    [ $# -gt 0 ] || return 0
    "$(dirname "$0")/../cmake/emulate-pause" "$folder" "$@"
}

# only_programs_in_bin <laid-out copy>: its bin holds the two programs alone.
only_programs_in_bin() {
    in_bin=$(cd "$1/bin" && ls)
    [ "$in_bin" = "cointoss
ticketcost" ] || fail "$1/bin holds: $in_bin"
}

# The pause's one place in a laid-out copy.
pause_folder_in() {
    set -- "$1"/libexec/*/pause
    [ $# = 1 ] && [ -x "$1" ] || fail "no one pause in a libexec folder: $*"
    dirname "$1"
}

mode=$1
shift
case $mode in
install)
    cmake=$1 build=$2 config=$3 prefix=$4
    shift 4
    rm -rf "$prefix"
    "$cmake" --install "$build" --config "$config" --prefix "$prefix" >/dev/null
    only_programs_in_bin "$prefix"
    emulate_pause "$(pause_folder_in "$prefix")" "$@"
    exit 0
    ;;
tar_gz)
    cpack=$1 build=$2 config=$3 folder=$4
    shift 4
    rm -rf "$folder"
    mkdir -p "$folder/packages" "$folder/unpacked"
    "$cpack" -G TGZ -C "$config" --config "$build/CPackConfig.cmake" -B "$folder/packages" >/dev/null
    for package in "$folder"/packages/*.tar.gz; do
        [ -f "$package" ] || fail "cpack made no tar.gz"
        tar -xzf "$package" -C "$folder/unpacked"
    done
    top=$(cd "$folder/unpacked" && echo *)
    [ -d "$folder/unpacked/$top" ] || fail "the tar.gz holds more than one top folder: $top"
    mv "$folder/unpacked/$top" "$folder/unpacked/unpacked here"
    only_programs_in_bin "$folder/unpacked/unpacked here"
    emulate_pause "$(pause_folder_in "$folder/unpacked/unpacked here")" "$@"
    exit 0
    ;;
run) ;;
*) fail "no mode $mode" ;;
esac

layout=$1 program=$2 programs=$3 layouts=$4 input=$5 expected=$6 path=$7
shift 7

run_dir="$layouts/runs/$layout.$program.$path"
case_dir="$run_dir/a folder not on PATH"
rm -rf "$run_dir"
mkdir -p "$case_dir"
case $layout in
build_tree) start=$programs/$program ;;
symlink)
    start="$case_dir/linked $program"
    ln -s "$programs/$program" "$start"
    ;;
installed) start="$layouts/installed prefix/bin/$program" ;;
symlink_to_installed)
    start="$case_dir/linked $program"
    ln -s "$layouts/installed prefix/bin/$program" "$start"
    ;;
unpacked_tar_gz) start="$layouts/tar.gz/unpacked/unpacked here/bin/$program" ;;
copied_alone)
    mkdir "$case_dir/bin"
    start="$case_dir/bin/$program"
    cp "$programs/$program" "$start"
    ;;
*) fail "no layout $layout" ;;
esac
[ -x "$start" ] || fail "no program to start at $start"

stranger="$run_dir/a stranger's folder"
mkdir "$stranger"
printf '#!/bin/sh\necho "a stranger'"'"'s pause"\n' >"$stranger/pause"
case $path in
failing) echo 'exit 3' >>"$stranger/pause" ;;
# Where the command interpreter that system() starts runs the pause as a child
# of its own, it is killed first, so that the program sees a signal, not an
# exit status, whichever way its interpreter runs a command.
killed)
    cat >>"$stranger/pause" <<'END'
[ "$(ps -o comm= -p "$PPID")" = sh ] && kill -TERM "$PPID"
kill -TERM $$
END
    ;;
esac
chmod 755 "$stranger/pause"
case $path in
as_given) run_path=$PATH ;;
stranger | failing | killed) run_path=$stranger:$PATH ;;
*) fail "no path $path" ;;
esac

cd "$case_dir"
status=0
PATH=$run_path "$@" "$start" <"$input" >"$run_dir/output" 2>"$run_dir/error" || status=$?
faults=""
[ "$status" = 0 ] || faults="exit status $status, not 0
"
if ! cmp -s "$expected" "$run_dir/output"; then
    faults="${faults}standard output differs
--- expected:
$(cat "$expected")
--- actual:
$(cat "$run_dir/output")
"
fi
if [ -s "$run_dir/error" ]; then
    faults="${faults}standard error holds:
$(cat "$run_dir/error")
"
fi
[ -z "$faults" ] || fail "$start, with PATH $path:
$faults"
echo "layout_test: $layout, PATH $path: $program holds its dialogue, with the pause expected"
