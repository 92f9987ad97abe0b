#!/usr/bin/env bash
# `make demo` and `make clean` as a new user meets them, in folders of this
# check's own: on a machine without GoogleTest and Google Benchmark (both
# hidden from CMake here), `make demo` configures, builds only what the
# demo runs and runs it; asking for the tests there says what is missing;
# `make install DESTDIR=...` puts each file where the README says, and the
# README's commands for a sensor, as written, work with what it installed;
# `make clean` removes every build folder the Makefile makes.
#
#   check_demo_build.sh SOURCE_DIR MAKE
set -euo pipefail

source_dir=$1
make_program=$2
# The make that runs this check must not lend its job server or its flags.
unset MAKEFLAGS MAKELEVEL MFLAGS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hidden="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"
failed=0

fail() {
  echo "FAIL: $*" >&2
  failed=1
}

run_make() {
  "$make_program" -C "$source_dir" JOBS=4 "CMAKE_ARGS=$hidden" "$@"
}

# The tests asked for without GoogleTest: configuring stops and says how
# to build without them.
if run_make build BUILD="$work/tests-on" GYROTAP_TESTS=ON > "$work/tests-on.log" 2>&1; then
  fail "configuring with GYROTAP_TESTS=ON succeeded without GoogleTest"
elif ! grep -q "GYROTAP_TESTS=OFF" "$work/tests-on.log"; then
  fail "configuring with GYROTAP_TESTS=ON without GoogleTest does not say how to do without it:"
  cat "$work/tests-on.log" >&2
fi

# The tests left out on purpose: configuring succeeds.
if ! cmake -S "$source_dir" -B "$work/tests-off" -DGYROTAP_TESTS=OFF $hidden > "$work/tests-off.log" 2>&1; then
  fail "configuring with GYROTAP_TESTS=OFF without GoogleTest failed:"
  cat "$work/tests-off.log" >&2
fi

# The README's command as typed, on that machine.
build="$work/build"
if ! run_make demo BUILD="$build" > "$work/demo.log" 2>&1; then
  fail "make demo failed:"
  cat "$work/demo.log" >&2
else
  grep -q "^demo: outputs" "$work/demo.log" || fail "make demo did not say where its outputs are"
  grep -qF "demo: the programs are $build/tools/<name>/<name>" "$work/demo.log" ||
    fail "make demo did not say where the programs are"
  outputs=$(ls "$build"/demo-*/outputs.csv 2>/dev/null | head -n 1)
  if [ -z "$outputs" ] || [ "$(wc -l < "$outputs")" -ne 501 ]; then
    fail "make demo left no outputs.csv of 500 rows"
  fi
fi

# Every program and library the demo built: exactly what it runs, and the
# stand-in host's two libraries that the module and the program load.
built=$(find "$build" -path '*/CMakeFiles' -prune -o -type f -print | while read -r file; do
  if [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ]; then
    basename "$file"
  fi
done | sort | tr '\n' ' ')
expected="gyrotap-check gyrotap-sim gyrotap.mexa64 libmex.so libmx.so virtual-gyro "
if [ "$built" != "$expected" ]; then
  fail "make demo built [$built], expected [$expected]"
fi

# make install, staged under DESTDIR: each file where the README says.
dest="$work/dest"
if ! run_make install BUILD="$build" DESTDIR="$dest" > "$work/install.log" 2>&1; then
  fail "make install failed:"
  cat "$work/install.log" >&2
fi
installed=$(cd "$dest" 2>/dev/null && find . -type f | sort | tr '\n' ' ')
expected="./usr/local/bin/gyrotap-check ./usr/local/bin/gyrotap-sim ./usr/local/bin/virtual-gyro \
./usr/local/lib/gyrotap/gyrotap.mexa64 ./usr/local/lib/gyrotap/libmex.so ./usr/local/lib/gyrotap/libmx.so "
if [ "$installed" != "$expected" ]; then
  fail "make install installed [$installed], expected [$expected]"
fi

# make install without root into a PREFIX this user cannot write: said
# before anything is built, with the ways out (root writes anywhere).
if [ "$(id -u)" -ne 0 ]; then
  read_only="$work/read-only"
  mkdir "$read_only"
  chmod 555 "$read_only"
  if run_make install BUILD="$build" PREFIX="$read_only/usr" > "$work/read-only.log" 2>&1; then
    fail "make install into a folder this user cannot write succeeded"
  elif ! grep -qF "make install: $read_only cannot be written by this user: run it as root (sudo make install), or install for this user alone: make install PREFIX=\$HOME/.local" "$work/read-only.log"; then
    fail "make install into a folder this user cannot write did not say the ways out:"
    cat "$work/read-only.log" >&2
  fi
  chmod 755 "$read_only"
fi

# The README's commands for a sensor, as written, with the installed
# programs on PATH; the sensor is a virtual gyro, whose device stands in for
# the README's /dev/serial/by-id/ name.
bin="$dest/usr/local/bin"
gyro_dir="$work/gyro"
mkdir "$gyro_dir"
"$bin/virtual-gyro" --dir "$gyro_dir" --port 9 > "$work/gyro.out" &
gyro_pid=$!
for _ in $(seq 100); do
  grep -q '^ready' "$work/gyro.out" && break
  sleep 0.05
done
device=$(readlink "$gyro_dir/COM9" || true)
commands=$(awk '/^## /{section=$0} section=="## Your sensor" && /^    /' "$source_dir/README.md" |
  sed 's/^    //' | awk '/^mkdir run/{take=1} take' | sed -n '1,3p')
case $commands in
  *"ln -s /dev/serial/by-id/"*"gyrotap-sim --port 5"*) ;;
  *) fail "the README's commands for a sensor are not the ones this check follows: [$commands]" ;;
esac
commands=$(printf '%s\n' "$commands" | sed "s|/dev/serial/by-id/[^ ]*|$device|")
if ! command -v gnuplot > /dev/null; then
  commands=$(printf '%s\n' "$commands" | sed 's| --plot run.png||')
fi
sensor="$work/sensor"
mkdir "$sensor"
if [ -z "$device" ]; then
  fail "the virtual gyro did not start: $(cat "$work/gyro.out")"
elif ! (cd "$sensor" && PATH="$bin:$PATH" bash -e -c "$commands" 2> "$work/sensor.err"); then
  fail "the README's commands for a sensor failed:"
  cat "$work/sensor.err" >&2
elif [ "$(wc -l < "$sensor/run/run.csv")" -ne 501 ]; then
  fail "the README's run left no run.csv of 500 rows"
elif ! grep -q "module $dest/usr/local/lib/gyrotap/gyrotap.mexa64," "$work/sensor.err"; then
  fail "the installed gyrotap-sim did not load the installed module: $(cat "$work/sensor.err")"
fi
if ! (cd "$sensor/run" && PATH="$bin:$PATH" gyrotap-check ports > "$work/ports.out" 2>&1) ||
   ! grep -q "^COM5  COM5 -> $device" "$work/ports.out"; then
  fail "gyrotap-check ports, as the README gives it, did not list the link: $(cat "$work/ports.out")"
fi
kill "$gyro_pid" 2>/dev/null
wait "$gyro_pid" 2>/dev/null

# make clean: the build folder, the sanitizer build's and the Windows build's.
mkdir -p "$work/asan" "$work/win"
run_make clean BUILD="$build" ASAN_BUILD="$work/asan" WIN_BUILD="$work/win" > "$work/clean.log" 2>&1 ||
  fail "make clean failed"
for folder in "$build" "$work/asan" "$work/win"; do
  [ ! -e "$folder" ] || fail "make clean left $folder"
done

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "ok: make demo builds and runs only the demo's programs; make install puts them where the README says, and its commands work with them; make clean removes every build folder"
