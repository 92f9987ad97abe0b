#!/bin/sh
# make octave on a machine without GoogleTest (hidden from CMake here), in a
# build folder of this check's own: it builds the Octave module and what its
# tests run, runs those tests, and builds nothing that needs GoogleTest.
#
#   check_make_octave.sh SOURCE_DIR MAKE
set -eu
source_dir=$1
make_program=$2
# The make that runs this check must not lend its job server or its flags.
unset MAKEFLAGS MAKELEVEL MFLAGS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build
if ! "$make_program" -C "$source_dir" octave BUILD="$build" JOBS=4 \
    "CMAKE_ARGS=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON" > "$work/octave.log" 2>&1; then
    echo "make octave failed without GoogleTest:" >&2
    cat "$work/octave.log" >&2
    exit 1
fi
if ! grep -q "100% tests passed" "$work/octave.log"; then
    echo "make octave ran no Octave tests, or not all passed:" >&2
    cat "$work/octave.log" >&2
    exit 1
fi
if [ ! -f "$build/octave/gyrotap.mex" ]; then
    echo "make octave left no build/octave/gyrotap.mex" >&2
    exit 1
fi
# Only the Octave module, the stand-in host's answers and the module they
# are compared with: no test program of the other groups.
if [ -d "$build/tests/link" ] || [ -d "$build/tests/tools" ]; then
    echo "make octave configured the other tests" >&2
    exit 1
fi
echo "ok: make octave builds the Octave module and runs its tests without GoogleTest"
