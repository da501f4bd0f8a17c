#!/usr/bin/env bash
# libwz exports exactly its interface (the names of libwz.map), carries the
# soname libwz.so.4, and its header compiles as C on its own.
#   libwz_exports.sh LIBRARY MAPFILE INCLUDEDIR
set -u
lib="$1" map="$2" inc="$3"
fail=0
expected=$(sed -n '/global:/,/local:/p' "$map" | grep -v 'global:\|local:' | tr -s ' ;\n' '\n' |
    grep -v '^$' | sort)
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | grep -v '^LIBWZ_4$' | sort)
if [ "$expected" != "$actual" ]; then
    echo "FAIL exported symbols differ from libwz.map:"
    diff <(echo "$expected") <(echo "$actual")
    fail=1
fi
soname=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = "libwz.so.4" ] || { echo "FAIL soname is '$soname'"; fail=1; }
if ! echo '#include "libwz.h"' | cc -std=c99 -Wall -Werror -fsyntax-only -I "$inc" -x c -; then
    echo "FAIL libwz.h does not compile as C"
    fail=1
fi
exit $fail
