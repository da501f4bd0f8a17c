/*
 * Least versions of the type lookups, until the catalog caches exist: they
 * answer from the compiled-in zq_type rows (catalog_typetab.h), so only
 * built-in types are known.  The messages are those of the real lookups.
 */
#include "server/catalog/lsyscache.h"

#include "server/catalog/catalog_typetab.h"
#include "server/foundation/elog.h"
#include "server/types/format_type.h"

const BuiltinTypeRow *builtin_type_row(Oid typid)
{
    int lo = 0;
    int hi = builtin_type_count - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        Oid here = builtin_type_rows[mid].oid;
        if (here == typid)
            return &builtin_type_rows[mid];
        if (here < typid)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

/* The row of typid; ERROR when there is none. */
static const BuiltinTypeRow *type_row_or_error(Oid typid)
{
    const BuiltinTypeRow *row = builtin_type_row(typid);
    if (row == nullptr)
        elog(ERROR, "cache lookup failed for type %u", typid);
    return row;
}

/* What an I/O function of the type is passed as its second argument: the
 * element type of an array type, else the type itself. */
static Oid type_io_param(const BuiltinTypeRow *row)
{
    return OidIsValid(row->typelem) ? row->typelem : row->oid;
}

int16 get_typlen(Oid typid)
{
    const BuiltinTypeRow *row = builtin_type_row(typid);
    return row != nullptr ? row->typlen : 0;
}

void get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval)
{
    const BuiltinTypeRow *row = type_row_or_error(typid);
    *typlen = row->typlen;
    *typbyval = row->typbyval;
}

void get_typlenbyvalalign(Oid typid, int16 *typlen, bool *typbyval, char *typalign)
{
    const BuiltinTypeRow *row = type_row_or_error(typid);
    *typlen = row->typlen;
    *typbyval = row->typbyval;
    *typalign = row->typalign;
}

char get_typstorage(Oid typid)
{
    return type_row_or_error(typid)->typstorage;
}

static Oid type_io_function(const BuiltinTypeRow *row, IOFuncSelector which_func)
{
    switch (which_func) {
    case IOFunc_input:
        return row->typinput;
    case IOFunc_output:
        return row->typoutput;
    case IOFunc_receive:
        return row->typreceive;
    case IOFunc_send:
        return row->typsend;
    }
    return InvalidOid;
}

void get_type_io_data(Oid typid, IOFuncSelector which_func, int16 *typlen, bool *typbyval,
                      char *typalign, char *typdelim, Oid *typioparam, Oid *func)
{
    const BuiltinTypeRow *row = type_row_or_error(typid);
    *typlen = row->typlen;
    *typbyval = row->typbyval;
    *typalign = row->typalign;
    *typdelim = row->typdelim;
    *typioparam = type_io_param(row);
    *func = type_io_function(row, which_func);
}

Oid get_element_type(Oid typid)
{
    const BuiltinTypeRow *row = builtin_type_row(typid);
    if (row == nullptr || row->typlen != -1)
        return InvalidOid;
    return row->typelem;
}

Oid getBaseType(Oid typid)
{
    for (;;) {
        const BuiltinTypeRow *row = type_row_or_error(typid);
        if (row->typtype != 'd')
            return typid;
        typid = row->typbasetype;
    }
}

char get_typtype(Oid typid)
{
    const BuiltinTypeRow *row = builtin_type_row(typid);
    return row != nullptr ? row->typtype : '\0';
}

/*
 * The row of a type whose I/O function which_func is wanted: ERROR when the
 * type is missing, a shell, or has no such function (what names it in the
 * message: "input", "output", "binary input", "binary output").
 */
static const BuiltinTypeRow *io_row(Oid type, IOFuncSelector which_func, const char *what)
{
    const BuiltinTypeRow *row = type_row_or_error(type);
    if (!row->typisdefined)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("type %s is only a shell", format_type_be(type))));
    if (!OidIsValid(type_io_function(row, which_func)))
        ereport(ERROR,
                (errcode(ERRCODE_UNDEFINED_FUNCTION),
                 errmsg("no %s function available for type %s", what, format_type_be(type))));
    return row;
}

void getTypeInputInfo(Oid type, Oid *typInput, Oid *typIOParam)
{
    const BuiltinTypeRow *row = io_row(type, IOFunc_input, "input");
    *typInput = row->typinput;
    *typIOParam = type_io_param(row);
}

void getTypeOutputInfo(Oid type, Oid *typOutput, bool *typIsVarlena)
{
    const BuiltinTypeRow *row = io_row(type, IOFunc_output, "output");
    *typOutput = row->typoutput;
    *typIsVarlena = !row->typbyval && row->typlen == -1;
}

void getTypeBinaryInputInfo(Oid type, Oid *typReceive, Oid *typIOParam)
{
    const BuiltinTypeRow *row = io_row(type, IOFunc_receive, "binary input");
    *typReceive = row->typreceive;
    *typIOParam = type_io_param(row);
}

void getTypeBinaryOutputInfo(Oid type, Oid *typSend, bool *typIsVarlena)
{
    const BuiltinTypeRow *row = io_row(type, IOFunc_send, "binary output");
    *typSend = row->typsend;
    *typIsVarlena = !row->typbyval && row->typlen == -1;
}
