#!/usr/bin/env bash
# Checks a PE file's export and import tables against what it may contain,
# and fails on anything extra.
#
#   check_pe_exports.sh [-o OBJDUMP] [-a | -e NAME...] [-i DLL:NAME]... [-s DLL]...
#                       [-x DLL:TEXT]... FILE
#
#   -e NAME      a function the file must export; any other export fails
#   -a           any exports: only the imports are checked (for a library
#                whose exports are its whole interface)
#   -i DLL:NAME  a function the file may import by name from DLL; any other
#                import from that DLL fails
#   -s DLL       a system DLL from which any function may be imported by name
#   -x DLL:TEXT  no function whose name contains TEXT may be imported from
#                DLL, even a system DLL (-x msvcrt.dll:printf: none of the
#                C runtime's printf family)
#   Imports from a DLL named by neither -i nor -s fail, and so do imports by
#   ordinal. DLL names compare without regard to case, as Windows does.
#
# Prints one line per problem, then "ok FILE" or "FAIL FILE".
# Exit status: 0 ok, 1 a check failed, 2 the file or tool could not be read.
set -euo pipefail

objdump=x86_64-w64-mingw32-objdump
any_exports=0
exports=()
imports=()
systems=()
forbidden=()
usage="usage: $0 [-o OBJDUMP] [-a | -e NAME...] [-i DLL:NAME]... [-s DLL]... [-x DLL:TEXT]... FILE"
while getopts "o:ae:i:s:x:" opt; do
  case $opt in
    o) objdump=$OPTARG ;;
    a) any_exports=1 ;;
    e) exports+=("$OPTARG") ;;
    i) imports+=("$OPTARG") ;;
    s) systems+=("$OPTARG") ;;
    x) forbidden+=("$OPTARG") ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -ne 1 ] || { [ $any_exports -eq 1 ] && [ ${#exports[@]} -gt 0 ]; }; then
  echo "$usage" >&2
  exit 2
fi
file=$1

if ! dump=$("$objdump" -p "$file" 2>&1); then
  echo "$dump" >&2
  echo "cannot read $file with $objdump" >&2
  exit 2
fi
case $dump in
  *"file format pei-"*) ;;
  *) echo "$file is not a PE file" >&2; exit 2 ;;
esac

# Both tables as plain lines: "export NAME", "exports-named COUNT",
# "exports-all COUNT" and "import DLL NAME" (NAME "<none>" for an ordinal).
tables=$(awk '
  /^\[Ordinal\/Name Pointer\] Table/ { in_names = 1; next }
  in_names && /^\t\[ *[0-9]+\] / { sub(/^\t\[ *[0-9]+\] /, ""); print "export " $0; next }
  in_names { in_names = 0 }
  /^\tExport Address Table[ \t]+[0-9a-fA-F]+$/ && !seen_all { print "exports-all " $NF; seen_all = 1 }
  /^\t\[Name Pointer\/Ordinal\] Table[ \t]+[0-9a-fA-F]+$/ { print "exports-named " $NF }
  /^\tDLL Name: / { dll = $3; in_dll = 1; next }
  in_dll && /^\tvma: / { next }
  in_dll && /^\t[0-9a-fA-F]+\t/ { print "import " dll " " $3; next }
  in_dll && /^$/ { in_dll = 0 }
' <<<"$dump")

lower() { tr '[:upper:]' '[:lower:]' <<<"$1"; }

problems=0
problem() { echo "$1"; problems=$((problems + 1)); }

in_list() {
  local needle=$1; shift
  local item
  for item in "$@"; do [ "$item" = "$needle" ] && return 0; done
  return 1
}

# Exports.
check_exports() {
  local found_exports=() kind rest name all named
  while read -r kind rest; do
    [ "$kind" = export ] && found_exports+=("$rest")
  done <<<"$tables"
  for name in ${found_exports[@]+"${found_exports[@]}"}; do
    in_list "$name" ${exports[@]+"${exports[@]}"} || problem "extra export: $name"
  done
  for name in ${exports[@]+"${exports[@]}"}; do
    in_list "$name" ${found_exports[@]+"${found_exports[@]}"} || problem "missing export: $name"
  done
  all=$(awk '$1 == "exports-all" { print $2 }' <<<"$tables")
  named=$(awk '$1 == "exports-named" { print $2 }' <<<"$tables")
  if [ -n "$all" ] && [ $((16#$all)) -ne $((16#${named:-0})) ]; then
    problem "export without a name: $((16#$all)) exported, $((16#${named:-0})) by name"
  fi
}
[ $any_exports -eq 1 ] || check_exports

# Imports.
allowed_dlls=()
allowed_pairs=()
for pair in ${imports[@]+"${imports[@]}"}; do
  allowed_dlls+=("$(lower "${pair%%:*}")")
  allowed_pairs+=("$(lower "${pair%%:*}"):${pair#*:}")
done
system_dlls=()
for dll in ${systems[@]+"${systems[@]}"}; do
  system_dlls+=("$(lower "$dll")")
done
# Whether DLL:NAME is ruled out by a -x option.
is_forbidden() {
  local key=$1 name=$2 rule
  for rule in ${forbidden[@]+"${forbidden[@]}"}; do
    [ "$(lower "${rule%%:*}")" = "$key" ] || continue
    case $name in *"${rule#*:}"*) return 0 ;; esac
  done
  return 1
}

reported_dlls=()
while read -r kind dll name; do
  [ "$kind" = import ] || continue
  key=$(lower "$dll")
  if [ "$name" != "<none>" ] && is_forbidden "$key" "$name"; then
    problem "forbidden import: $dll $name"
  elif [ "$name" = "<none>" ]; then
    problem "import by ordinal: $dll"
  elif in_list "$key" ${system_dlls[@]+"${system_dlls[@]}"}; then
    :
  elif in_list "$key" ${allowed_dlls[@]+"${allowed_dlls[@]}"}; then
    in_list "$key:$name" "${allowed_pairs[@]}" || problem "extra import: $dll $name"
  elif ! in_list "$key" ${reported_dlls[@]+"${reported_dlls[@]}"}; then
    problem "import from an unlisted DLL: $dll"
    reported_dlls+=("$key")
  fi
done <<<"$tables"

if [ $problems -eq 0 ]; then
  echo "ok $file"
  exit 0
fi
echo "FAIL $file"
exit 1
