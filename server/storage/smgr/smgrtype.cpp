/*
 * The SQL type smgr: a storage manager id (int16) written as its name.
 * There is one storage manager, "magnetic disk", id 0.
 */
#include "server/foundation/elog.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/storage/smgr/smgr.h"

Datum smgrin(ZQ_FUNCTION_ARGS)
{
    const char *s = ZQ_GETARG_CSTRING(0);
    for (int16 i = 0; i < NStorageManagers; i++)
        if (strcmp(s, StorageManager[i]) == 0)
            ZQ_RETURN_INT16(i);
    ereport(ERROR, (errmsg("unrecognized storage manager name \"%s\"", s)));
}

Datum smgrout(ZQ_FUNCTION_ARGS)
{
    int16 i = ZQ_GETARG_INT16(0);
    if (i < 0 || i >= NStorageManagers)
        ereport(ERROR, (errmsg("invalid storage manager id: %d", int(i))));
    ZQ_RETURN_CSTRING(pstrdup(StorageManager[i]));
}

Datum smgreq(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(ZQ_GETARG_INT16(0) == ZQ_GETARG_INT16(1));
}

Datum smgrne(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(ZQ_GETARG_INT16(0) != ZQ_GETARG_INT16(1));
}
