#!/usr/bin/env bash
# The set-up step of make demo and make test (tools/setup.sh), as a table
# over a stand-in for the package tools: dpkg that knows a given set of
# packages, apt-get and sudo that record what they were asked, id that
# gives a chosen user. Each case: what the step ran, what it said, its
# status.
#
#   check_setup.sh SOURCE_DIR
set -uo pipefail

source_dir=$1
setup=$source_dir/tools/setup.sh
bash_path=$(command -v bash)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

all_demo="cmake g++ make gnuplot-nox"
all_test="$all_demo libgtest-dev libgmock-dev libbenchmark-dev mingw-w64 wine wine64 octave liboctave-dev python3-serial clang libclang-rt-14-dev valgrind strace clang-format"

# run_case NAME TARGET SYSTEM UID SUDO INSTALLED EXPECTED_STATUS EXPECTED_CALLS EXPECTED_SAID [ENV...]
#   SYSTEM: the ID of os-release; SUDO: works, refuses or none; INSTALLED:
#   the packages dpkg knows; EXPECTED_CALLS: the calls recorded, one a
#   line, "|" between lines; EXPECTED_SAID: a text that stderr must hold
#   ("" for nothing at all).
run_case() {
  local name=$1 target=$2 system=$3 uid=$4 sudo=$5 installed=$6 status=$7 calls=$8 said=$9
  shift 9
  local dir=$work/$name
  mkdir -p "$dir/bin"
  printf 'ID=%s\n' "$system" > "$dir/os-release"
  ln -s "$(command -v env)" "$dir/bin/env"
  cat > "$dir/bin/dpkg" <<EOF
#!$bash_path
[ "\$1" = -s ] || exit 2
for p in $installed; do [ "\$p" = "\$2" ] && exit 0; done
exit 1
EOF
  cat > "$dir/bin/apt-get" <<EOF
#!$bash_path
echo "apt-get \$* (DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-})" >> "$dir/calls"
EOF
  cat > "$dir/bin/id" <<EOF
#!$bash_path
echo $uid
EOF
  case $sudo in
    works) cat > "$dir/bin/sudo" <<EOF
#!$bash_path
[ "\$1" = -n ] && shift
echo "sudo" >> "$dir/calls"
exec "\$@"
EOF
      ;;
    refuses) cat > "$dir/bin/sudo" <<EOF
#!$bash_path
echo "sudo refused" >> "$dir/calls"
exit 1
EOF
      ;;
  esac
  chmod +x "$dir"/bin/*
  : > "$dir/calls"
  env -i PATH="$dir/bin" GYROTAP_OS_RELEASE="$dir/os-release" "$@" \
    "$bash_path" "$setup" "$target" < /dev/null > "$dir/out" 2> "$dir/err"
  local got=$?
  local recorded
  recorded=$(paste -sd '|' "$dir/calls")
  local problem=""
  [ "$got" = "$status" ] || problem+=" status $got, not $status;"
  [ "$recorded" = "$calls" ] || problem+=" calls \"$recorded\", not \"$calls\";"
  [ -s "$dir/out" ] && problem+=" wrote to stdout;"
  if [ -z "$said" ]; then
    [ -s "$dir/err" ] && problem+=" said something: $(cat "$dir/err");"
  elif ! grep -qF -- "$said" "$dir/err"; then
    problem+=" did not say \"$said\": $(cat "$dir/err");"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL $name:$problem"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

install_line="apt-get install -y --no-install-recommends"
update="apt-get update -qq (DEBIAN_FRONTEND=noninteractive)"

run_case nothingMissing test debian 1000 none "$all_test" 0 "" ""
run_case demoNeedsNoTestPackages demo debian 1000 none "$all_demo" 0 "" ""
run_case notDebian test fedora 0 none "" 0 "" ""
run_case ubuntuToo demo ubuntu 0 none "cmake g++ make" 0 \
  "$update|$install_line gnuplot-nox (DEBIAN_FRONTEND=noninteractive)" \
  "  gnuplot-nox: the demo's plot"
run_case skipped test debian 0 none "" 0 "" "" GYROTAP_SETUP=no
run_case rootInstallsDirectly demo debian 0 works "make" 0 \
  "$update|$install_line cmake g++ gnuplot-nox (DEBIAN_FRONTEND=noninteractive)" \
  "installing them: $install_line cmake g++ gnuplot-nox"
run_case userThroughSudo test debian 1000 works "${all_test/libgtest-dev libgmock-dev /}" 0 \
  "sudo|$update|sudo|$install_line libgtest-dev libgmock-dev (DEBIAN_FRONTEND=noninteractive)" \
  "  libgtest-dev libgmock-dev: the tests"
run_case userWhomSudoRefuses demo debian 1000 refuses "cmake make gnuplot-nox" 1 "sudo refused" \
  "  sudo $install_line g++"
run_case userWithoutSudo demo debian 1000 none "cmake make gnuplot-nox" 1 "" \
  "  sudo $install_line g++"

if [ "$failures" -gt 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
