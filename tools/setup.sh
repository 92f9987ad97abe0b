#!/usr/bin/env bash
# What `make demo` and `make test` run first: on Debian or Ubuntu, installs
# the packages the target needs and the machine lacks. As root directly;
# otherwise through sudo, after saying which packages and why; where
# neither can, it prints the one apt-get line and stops with status 1.
# Elsewhere, and with GYROTAP_SETUP=no, it does nothing.
#
#   tools/setup.sh demo|test
#
# GYROTAP_OS_RELEASE names the file that tells the system (default
# /etc/os-release).
set -euo pipefail

target=${1:?usage: tools/setup.sh demo|test}

if [ "${GYROTAP_SETUP:-yes}" = no ]; then
  exit 0
fi

# Each package, and what it brings.
demo_packages=(
  "cmake:the build"
  "g++:the build"
  "make:the build"
  "gnuplot-nox:the demo's plot"
)
test_packages=(
  "${demo_packages[@]}"
  "libgtest-dev:the tests"
  "libgmock-dev:the tests"
  "libbenchmark-dev:the benchmarks"
  "mingw-w64:the Windows module and its tests"
  "wine:running the Windows tests"
  "wine64:running the Windows tests"
  "octave:the Octave module and its tests"
  "liboctave-dev:the Octave module and its tests"
  "python3-serial:the benchmark's pyserial peer"
  "clang:the fuzz tests"
  "libclang-rt-14-dev:the fuzz tests"
  "valgrind:the leak checks"
  "strace:the system-call checks"
  "clang-format:the style check (make format-check)"
)
case $target in
  demo) wanted=("${demo_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  *) echo "tools/setup.sh: unknown target $target (demo or test)" >&2; exit 2 ;;
esac

release=${GYROTAP_OS_RELEASE:-/etc/os-release}
system=$( (. "$release" 2>/dev/null && echo "${ID:-} ${ID_LIKE:-}") || true)
case " $system " in
  *" debian "*|*" ubuntu "*) ;;
  *) exit 0 ;;
esac
command -v dpkg > /dev/null && command -v apt-get > /dev/null || exit 0

missing=()
declare -A why=()
order=()
for entry in "${wanted[@]}"; do
  package=${entry%%:*}
  reason=${entry#*:}
  if ! dpkg -s "$package" > /dev/null 2>&1; then
    missing+=("$package")
    if [ -z "${why[$reason]:-}" ]; then
      order+=("$reason")
    fi
    why[$reason]="${why[$reason]:-}${why[$reason]:+ }$package"
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

line="apt-get install -y --no-install-recommends ${missing[*]}"
echo "make $target: this machine lacks ${#missing[@]} package(s) it needs:" >&2
for reason in "${order[@]}"; do
  echo "  ${why[$reason]}: $reason" >&2
done

install_packages() {
  "$@" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    "$@" env DEBIAN_FRONTEND=noninteractive $line
}

if [ "$(id -u)" -eq 0 ]; then
  echo "make $target: installing them: $line" >&2
  install_packages
  exit 0
fi
if command -v sudo > /dev/null; then
  # Without a terminal, sudo may not ask for a password: it would wait for
  # an answer nobody can give.
  sudo_cmd=(sudo)
  if [ ! -t 0 ]; then
    sudo_cmd=(sudo -n)
  fi
  echo "make $target: installing them with sudo: sudo $line" >&2
  if install_packages "${sudo_cmd[@]}"; then
    exit 0
  fi
  echo "make $target: sudo could not install them." >&2
fi
echo "make $target: install them, as root or with sudo, then run make $target again:" >&2
echo "  sudo $line" >&2
echo "(GYROTAP_SETUP=no skips this step: make $target GYROTAP_SETUP=no)" >&2
exit 1
