/*
 * The table of built-in functions, generated from the zq_proc rows of
 * language internal (scripts/gen/catalog_gen.py): one row per function,
 * sorted by OID, followed by a row of zeros.
 */
#ifndef ZQ_FOUNDATION_FMGRTAB_H
#define ZQ_FOUNDATION_FMGRTAB_H

#include "server/foundation/fmgr.h"

typedef struct FmgrBuiltin {
    Oid foid;             /* function OID */
    const char *funcName; /* C name */
    int16 nargs;
    bool strict;
    bool retset;
    ZQFunction func; /* entry point */
} FmgrBuiltin;

extern const FmgrBuiltin fmgr_builtins[];
extern const int fmgr_nbuiltins;

#endif
