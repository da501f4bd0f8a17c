#!/usr/bin/env bash
# install/include/zequantodb holds every header a loadable module needs,
# generated ones included: a module using the function manager, errors,
# conversions, node trees and catalog OIDs compiles against it alone, and so
# do the shipped conversion modules.
set -u
. "$ZQ_SUPPORT_DIR/e2e-lib.sh"

inc="$ZQ_INSTALL_DIR/include/zequantodb"
src_dir="$(cd "$ZQ_SUPPORT_DIR/../.." && pwd)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat > "$tmp/module.cpp" <<'CPP'
#include "zq_config.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/mb_conversion.h"
#include "server/catalog/catalog_oids.h"
#include "server/nodes/primnodes.h"
#include "server/nodes/makefuncs.h"

ZQ_FUNCTION_INFO_V1(module_add)
extern "C" Datum module_add(ZQ_FUNCTION_ARGS)
{
    Const *c = makeConst(INT4OID, 4, Int32GetDatum(ZQ_GETARG_INT32(0)), false, true);
    if (c == nullptr)
        elog(ERROR, "no constant");
    ZQ_RETURN_INT32(DatumGetInt32(c->constvalue) + ZQ_GETARG_INT32(1));
}
CPP

compile() { # source
    c++ -std=gnu++20 -fsyntax-only -I "$inc" "$1" 2>&1 | head -5
}
check "a module compiles" "" "$(compile "$tmp/module.cpp")"
for m in latin_and_mic euc_jp_and_mic; do
    check "$m compiles" "" "$(compile "$src_dir/server/modules/$m.cpp")"
done
check "no source outside" "" "$(find "$inc" -type f ! -name '*.h' ! -name '*.hpp')"
finish
