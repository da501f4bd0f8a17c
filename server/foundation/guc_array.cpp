/*
 * Per-database and per-role settings: one-dimensional text arrays whose
 * elements read "name=value" (datconfig of zq_database, rolconfig of
 * zq_authid).  ProcessGUCArray applies them at connection start;
 * GUCArrayAdd and GUCArrayDelete make the new array that ALTER DATABASE and
 * ALTER ROLE store, keyed by the variable's canonical name.
 */
#include <cstdlib>

#include "server/foundation/elog.h"
#include "server/foundation/guc.h"
#include "server/foundation/ps_status.h"
#include "server/types/array.h"
#include "server/types/varlena.h"

static const Oid TEXT_TYPE = 25;

/* Element i of a text array as a new C string, or null for a null one. */
static char *text_element(ArrayValue *array, int i)
{
    bool isnull;
    Datum d = array_ref(array, 1, &i, -1, -1, false, 'i', &isnull);
    if (isnull)
        return nullptr;
    text *t = (text *)ZQ_DETOAST_DATUM(d);
    return pnstrdup(VARDATA(t), VARDATA_LEN(t));
}

static Datum text_datum(const char *s)
{
    return PointerGetDatum(text_from_bytes(s, (int)strlen(s)));
}

/* First and last subscript of a one-dimensional settings array. */
static void element_range(ArrayValue *array, int *first, int *last)
{
    Assert(ARR_ELEMTYPE(array) == TEXT_TYPE);
    if (ARR_NDIM(array) != 1) {
        *first = 1;
        *last = 0;
        return;
    }
    *first = ARR_LBOUND(array)[0];
    *last = ARR_LBOUND(array)[0] + ARR_DIMS(array)[0] - 1;
}

void ProcessGUCArray(ArrayValue *array, GucSource source)
{
    Assert(array != nullptr);
    int first, last;
    element_range(array, &first, &last);
    for (int i = first; i <= last; i++) {
        char *s = text_element(array, i);
        if (s == nullptr)
            continue;
        char *name, *value;
        ParseLongOption(s, &name, &value);
        if (value == nullptr)
            ereport(WARNING, (errcode(ERRCODE_SYNTAX_ERROR),
                              errmsg("could not parse setting for parameter \"%s\"", name)));
        else
            SetConfigOption(name, value, GUC_SUPERUSER, source);
        free(name);
        free(value);
        pfree(s);
    }
}

/* Checks that name (and value, when given) could be set, and returns the
 * variable's canonical name. */
static const char *checked_canonical_name(const char *name, const char *value)
{
    (void)set_config_option(name, value, superuser() ? GUC_SUPERUSER : GUC_USER, GUC_S_TEST, false,
                            false);
    const char *varname = nullptr;
    (void)GetConfigOptionByName(name, &varname);
    return varname != nullptr ? varname : name;
}

/* Whether setting s ("name=value") is one of the variable name. */
static bool is_setting_of(const char *s, const char *name)
{
    size_t len = strlen(name);
    return strncmp(s, name, len) == 0 && s[len] == '=';
}

ArrayValue *GUCArrayAdd(ArrayValue *array, const char *name, const char *value)
{
    Assert(name != nullptr && value != nullptr);
    name = checked_canonical_name(name, value);
    StringInfoData buf;
    initStringInfo(&buf);
    appendStringInfo(&buf, "%s=%s", name, value);
    Datum datum = text_datum(buf.data);
    if (array == nullptr)
        return construct_array(&datum, 1, TEXT_TYPE, -1, false, 'i');

    int first, last;
    element_range(array, &first, &last);
    int index = last + 1;
    for (int i = first; i <= last; i++) {
        char *current = text_element(array, i);
        bool match = current != nullptr && is_setting_of(current, name);
        if (current != nullptr)
            pfree(current);
        if (match) {
            index = i;
            break;
        }
    }
    bool isnull;
    return array_set(array, 1, &index, datum, -1, -1, false, 'i', &isnull);
}

ArrayValue *GUCArrayDelete(ArrayValue *array, const char *name)
{
    Assert(name != nullptr);
    name = checked_canonical_name(name, nullptr);
    if (array == nullptr)
        return nullptr;
    ArrayValue *newarray = nullptr;
    int index = 1;
    int first, last;
    element_range(array, &first, &last);
    for (int i = first; i <= last; i++) {
        char *current = text_element(array, i);
        if (current == nullptr || is_setting_of(current, name))
            continue;
        Datum d = text_datum(current);
        bool isnull;
        newarray = newarray == nullptr
                       ? construct_array(&d, 1, TEXT_TYPE, -1, false, 'i')
                       : array_set(newarray, 1, &index, d, -1, -1, false, 'i', &isnull);
        index++;
        pfree(current);
    }
    return newarray;
}
