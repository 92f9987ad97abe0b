#!/bin/sh
# Fails unless the module exports exactly mexFunction and
# mexfilerequiredapiversion, and takes its matrix and MEX functions from
# libmx.so and libmex.so, as a module of the host does.
set -eu
module="$1"
exports=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort | tr '\n' ' ')
if [ "$exports" != "mexFunction mexfilerequiredapiversion " ]; then
    echo "unexpected exports of $module: $exports" >&2
    exit 1
fi
needed=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
for lib in libmx.so libmex.so; do
    case " $needed" in
    *" $lib "*) ;;
    *) echo "$module does not link $lib (needs: $needed)" >&2; exit 1 ;;
    esac
done
echo "exports: $exports; needs: $needed"
