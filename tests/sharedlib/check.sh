#!/usr/bin/env bash
# check.sh LIBRARY SONAME NAME...: the library's file is called SONAME, its
# SONAME entry says SONAME, and its defined dynamic symbols are exactly the
# NAMEs.
set -euo pipefail
library=$1 soname=$2
shift 2
fail=0

if [[ $(basename "$library") != "$soname" ]]; then
    echo "file name: $(basename "$library"), want $soname"
    fail=1
fi
found=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\].*/\1/p')
if [[ $found != "$soname" ]]; then
    echo "SONAME: '$found', want $soname"
    fail=1
fi
# Symbols of the version nodes (type A) are not names of the library.
exported=$(nm -D --defined-only "$library" | awk '$2 != "A" { print $3 }' | sort)
wanted=$(printf '%s\n' "$@" | sort)
if [[ $exported != "$wanted" ]]; then
    echo "dynamic symbols:"
    echo "$exported"
    echo "want:"
    echo "$wanted"
    fail=1
fi
exit $fail
