#!/bin/sh
# The module's answers in Octave must equal the stand-in host's for the same
# calls: each host prints its answers ("NAME: ANSWER" a line) and the two
# lists are compared.
#
#   compare_with_stand_in.sh STAND_IN_PROGRAM STAND_IN_MODULE OCTAVE SCRIPT_DIR OCTAVE_MODULE_DIR
set -eu
if [ $# -ne 5 ]; then
    echo "usage: $0 STAND_IN_PROGRAM STAND_IN_MODULE OCTAVE SCRIPT_DIR OCTAVE_MODULE_DIR" >&2
    exit 2
fi
stand_in=$1 stand_in_module=$2 octave=$3 scripts=$4 octave_module_dir=$5

# A folder of its own, so that nothing either host leaves meets another test.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$stand_in" "$stand_in_module" >stand-in.txt
"$octave" --no-gui --no-window-system --quiet --norc --no-history \
    -p "$scripts" -p "$octave_module_dir" --eval print_sizes_query >octave.txt
if [ ! -s stand-in.txt ] || [ ! -s octave.txt ]; then
    echo "a host printed no answers" >&2
    exit 1
fi
if ! diff -u stand-in.txt octave.txt; then
    echo "the answers differ: - stand-in host, + Octave" >&2
    exit 1
fi
echo "ok: $(wc -l <octave.txt) answers equal"
