/*
 * Least versions of the input and output functions of regproc, regclass
 * and regtype until name lookup for them exists: values are read and
 * written as numbers only, as oid values are.
 */
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"

#define REG_NUMBER_IO(inname, outname)                                                             \
    Datum inname(ZQ_FUNCTION_ARGS)                                                                 \
    {                                                                                              \
        return oidin(fcinfo);                                                                      \
    }                                                                                              \
    Datum outname(ZQ_FUNCTION_ARGS)                                                                \
    {                                                                                              \
        return oidout(fcinfo);                                                                     \
    }

REG_NUMBER_IO(regprocin, regprocout)
REG_NUMBER_IO(regclassin, regclassout)
REG_NUMBER_IO(regtypein, regtypeout)
