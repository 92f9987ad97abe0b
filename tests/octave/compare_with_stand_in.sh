#!/bin/sh
# The module's answers in Octave must equal the stand-in host's for the same
# calls: each host prints its answers ("NAME: ANSWER" a line) and the two
# lists are compared.
#
#   compare_with_stand_in.sh [--as-built] STAND_IN_PROGRAM STAND_IN_MODULE OCTAVE SCRIPT_DIR OCTAVE_MODULE_DIR
#
# Octave has SCRIPT_DIR ahead of the module's folder on its path, so the
# tests' message.m shows every error by its identifier and arguments. With
# --as-built Octave has the module's folder alone on its path, as whoever
# built the module has: the errors come from the message.m beside the
# module, and their texts must be the stand-in host's readable ones. The
# cases are then copied into Octave's working folder, which it searches
# first, and the tests' message.m is not.
set -eu
as_built=no
if [ "${1:-}" = --as-built ]; then
    as_built=yes
    shift
fi
if [ $# -ne 5 ]; then
    echo "usage: $0 [--as-built] STAND_IN_PROGRAM STAND_IN_MODULE OCTAVE SCRIPT_DIR OCTAVE_MODULE_DIR" >&2
    exit 2
fi
stand_in=$1 stand_in_module=$2 octave=$3 scripts=$4 octave_module_dir=$5

# A folder of its own, so that nothing either host leaves meets another test.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

if [ "$as_built" = yes ]; then
    if [ ! -f "$octave_module_dir/message.m" ]; then
        echo "no message.m beside the module in $octave_module_dir" >&2
        exit 1
    fi
    cp "$scripts/sizes_query_cases.m" "$scripts/sizes_query_answer.m" \
        "$scripts/print_sizes_query.m" .
    "$stand_in" --readable "$stand_in_module" >stand-in.txt
    "$octave" --no-gui --no-window-system --quiet --norc --no-history \
        -p "$octave_module_dir" --eval print_sizes_query >octave.txt
else
    "$stand_in" "$stand_in_module" >stand-in.txt
    "$octave" --no-gui --no-window-system --quiet --norc --no-history \
        -p "$scripts" -p "$octave_module_dir" --eval print_sizes_query >octave.txt
fi
if [ ! -s stand-in.txt ] || [ ! -s octave.txt ]; then
    echo "a host printed no answers" >&2
    exit 1
fi
if ! diff -u stand-in.txt octave.txt; then
    echo "the answers differ: - stand-in host, + Octave" >&2
    exit 1
fi
echo "ok: $(wc -l <octave.txt) answers equal"
