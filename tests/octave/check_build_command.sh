#!/bin/sh
# The module that Octave's own build command makes answers the command-line
# calls as the module CMake builds does.
#
#   check_build_command.sh MODE SOURCE_DIR OCTAVE MKOCTFILE SCRIPT_DIR CMAKE_MODULE_DIR
#
#   readme         the command line of docs/octave.md (its one line that starts with
#                  "mkoctfile --mex"), run as it stands by a shell in the
#                  project's folder
#   build_gyrotap  build_gyrotap.m run by Octave in the project's folder; the
#                  command it prints must be that line, and the
#                  block's message.m must be beside the module it made
#
# The project's folder is a fresh one of links to the source's folders, so
# that the build leaves its module there and nothing in the source tree.
set -eu
if [ $# -ne 6 ]; then
    echo "usage: $0 readme|build_gyrotap SOURCE_DIR OCTAVE MKOCTFILE SCRIPT_DIR CMAKE_MODULE_DIR" >&2
    exit 2
fi
mode=$1 source=$2 octave=$3 mkoctfile=$4 scripts=$5 cmake_module_dir=$6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
project=$work/gyrotap
mkdir "$project"
for part in block link host octave build_gyrotap.m; do
    ln -s "$source/$part" "$project/$part"
done

line=$(sed -n 's/^    \(mkoctfile --mex .*\)$/\1/p' "$source/docs/octave.md")
if [ -z "$line" ] || [ "$(printf '%s\n' "$line" | wc -l)" -ne 1 ]; then
    echo "docs/octave.md does not give one 'mkoctfile --mex' command line" >&2
    exit 1
fi

octave_run() {
    "$octave" --no-gui --no-window-system --quiet --norc --no-history "$@"
}

case $mode in
readme)
    # The line names mkoctfile by name: the one found for this build.
    (cd "$project" && PATH=$(dirname "$mkoctfile"):$PATH sh -c "$line")
    ;;
build_gyrotap)
    (cd "$project" && octave_run --eval build_gyrotap) | tee "$work/printed.txt"
    if ! grep -Fqx -- "$line" "$work/printed.txt"; then
        echo "build_gyrotap did not run the line of docs/octave.md: $line" >&2
        exit 1
    fi
    if ! cmp -s "$source/octave/message.m" "$project/message.m"; then
        echo "build_gyrotap left no message.m beside the module" >&2
        exit 1
    fi
    ;;
*)
    echo "unknown mode: $mode" >&2
    exit 2
    ;;
esac
if [ ! -f "$project/gyrotap.mex" ]; then
    echo "the build command made no gyrotap.mex" >&2
    exit 1
fi

# The tests' message.m comes first, so every error shows its identifier and
# arguments.
mkdir "$work/run"
cd "$work/run"
octave_run -p "$scripts" -p "$cmake_module_dir" --eval print_sizes_query >cmake.txt
octave_run -p "$scripts" -p "$project" --eval print_sizes_query >command.txt
if [ ! -s cmake.txt ] || [ ! -s command.txt ]; then
    echo "a module printed no answers" >&2
    exit 1
fi
if ! diff -u cmake.txt command.txt; then
    echo "the answers differ: - CMake's module, + the build command's" >&2
    exit 1
fi
echo "ok: $(wc -l <command.txt) answers equal"
