/*
 * Statement-level access to configuration variables: RESET, reading values
 * by name or by position for SHOW and the settings view, splitting
 * name=value options, custom variables defined by loadable modules, and the
 * SQL functions that read and set a variable.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/guc.h"
#include "server/foundation/ps_status.h"
#include "server/foundation/guc_tables.h"
#include "server/foundation/palloc.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/list.h"
#include "server/nodes/parsenodes.h"
#include "server/nodes/value.h"
#include "server/types/ruleutils.h"
#include "server/types/varlena.h"

// Turns the parsed arguments of SET into the single string that set_config_option takes. An empty
// list gives null, which means a reset, and for a list variable the constants 'a' and 'b' give the
// text a, b.
char *flatten_set_variable_args(const char *name, List *args)
{
    if (args == NIL)
        return nullptr;

    // The lookup can return null even at this error level, so the result needs its own test before
    // the flags are read.
    GucVariable *record = find_option(name, ERROR);
    if (record == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("unrecognized configuration parameter \"%s\"", name)));
    int flags = record->flags;
    // The list is not empty at this point, so a length other than 1 means several values, and only
    // variables flagged as lists accept those.
    if ((flags & GUCFLAG_LIST) == 0 && list_length(args) != 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("SET %s takes only one argument", name)));

    StringInfoData buf;
    initStringInfo(&buf);
    bool first = true;
    ListCell *l;
    foreach (l, args) {
        Node *arg = static_cast<Node *>(lfirst(l));
        if (!IsA(arg, A_Const))
            elog(ERROR, "unrecognized node type: %d", (int)nodeTag(arg));
        A_Const *con = reinterpret_cast<A_Const *>(arg);
        // The separator goes in front of each element but the first, so none is left trailing.
        if (!first)
            appendStringInfo(&buf, ", ");
        first = false;

        switch (nodeTag(&con->val)) {
        case T_Integer:
            appendStringInfo(&buf, "%ld", intVal(&con->val));
            break;
        case T_Float:
            /* the literal's own text, so nothing is lost */
            appendStringInfoString(&buf, strVal(&con->val));
            break;
        case T_String: {
            // A string takes one of three forms: an interval literal if it has a type name, a
            // quoted identifier for variables with the quote-list flag, or the bare text. Quoting
            // leaves public as it is but puts My Schema in double quotes, so a space or comma
            // inside an element is not mistaken for a separator when the list is split again.
            const char *val = strVal(&con->val);
            if (con->typename_ != nullptr) {
                /* SET TIME ZONE INTERVAL '...': the text normalised through
                 * the interval type's input and output, so that the value
                 * stored is the canonical one (and never carries a quote). */
                Datum interval = DirectFunctionCall3(interval_in, CStringGetDatum(val),
                                                     ObjectIdGetDatum(InvalidOid),
                                                     Int32GetDatum(con->typename_->typmod));
                char *intervalout = DatumGetCString(DirectFunctionCall1(interval_out, interval));
                appendStringInfo(&buf, "INTERVAL '%s'", intervalout);
            } else if (flags & GUCFLAG_QUOTE_LIST)
                appendStringInfoString(&buf, quote_identifier(val));
            else
                appendStringInfoString(&buf, val);
            break;
        }
        default:
            elog(ERROR, "unrecognized node type: %d", (int)nodeTag(&con->val));
        }
    }
    // The buffer is palloc'd and handed over without a copy, so it lasts as long as the memory
    // context that was current on entry.
    return buf.data;
}

// An empty argument list reaches set_config_option as a null value, and so acts like
// ResetZQVariable on the same name, apart from is_local.
void SetZQVariable(const char *name, List *args, bool is_local)
{
    char *argstring = flatten_set_variable_args(name, args);
    // The user's privilege is turned into a context here, so set_config_option can judge whether
    // this user may change this variable.
    set_config_option(name, argstring, superuser() ? GUC_SUPERUSER : GUC_USER, GUC_S_SESSION,
                      is_local, true);
}

void ResetZQVariable(const char *name)
{
    // The word all is matched in any letter case and is taken before any lookup, so it is never
    // treated as a variable's name.
    if (strcasecmp(name, "all") == 0)
        ResetAllOptions();
    else
        set_config_option(name, nullptr, superuser() ? GUC_SUPERUSER : GUC_USER, GUC_S_SESSION,
                          false, true);
}

// Both SHOW-style reads and the SQL functions below come through here, so they share the same
// errors for unknown and restricted variables.
char *GetConfigOptionByName(const char *name, const char **varname)
{
    GucVariable *record = find_option(name, ERROR);
    if (record == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("unrecognized configuration parameter \"%s\"", name)));
    // Tested before the value is rendered, so that a restricted setting never gets as far as a
    // display string.
    if ((record->flags & GUCFLAG_SUPERUSER_VIEW) && !superuser())
        ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                        errmsg("must be superuser to examine \"%s\"", name)));
    // Gives the name as registered, which may differ in letter case from the one asked for. It
    // points into the record itself, so the caller must not free or change it.
    if (varname != nullptr)
        *varname = record->name;
    return _ShowOption(record);
}

/* A variable's lower or upper limit as SHOW ALL lists it, palloc'd. */
static char *limit_text(int limit)
{
    // The longest int, -2147483648, takes 11 characters and a terminator, so 32 bytes are ample.
    char buffer[32];
    snprintf(buffer, sizeof(buffer), "%d", limit);
    return pstrdup(buffer);
}

static char *limit_text(double limit)
{
    char buffer[32];
    // The format keeps six significant digits, so 0.0001 prints as it is and 1234567 becomes
    // 1.23457e+06. Even the longest result fits the buffer easily.
    snprintf(buffer, sizeof(buffer), "%g", limit);
    return pstrdup(buffer);
}

// The caller provides room for ten entries in values and keeps varnum from 0 to below
// GetNumConfigOptions(), as no range check is made here.
void GetConfigOptionByNum(int varnum, const char **values, bool *noshow)
{
    GucVariable *conf = get_guc_variables()[varnum];
    // This is only a flag: the values are filled in whether or not the variable is to be hidden,
    // and the caller has to act on it.
    if (noshow != nullptr)
        *noshow = (conf->flags & GUCFLAG_HIDE_IN_SHOW_ALL) ||
                  ((conf->flags & GUCFLAG_SUPERUSER_VIEW) && !superuser());

    values[0] = conf->name;
    values[1] = _ShowOption(conf);
    // The group, context, type and source are enum values used directly as indexes, so the name
    // tables must keep the same order as their enums.
    values[2] = config_group_names[conf->group];
    values[3] = conf->short_desc;
    values[4] = conf->long_desc;
    values[5] = GucContext_Names[conf->context];
    values[6] = config_type_names[conf->vartype];
    values[7] = GucSource_Names[conf->source];

    // The type tag says which larger record the general part belongs to, and the casts depend on
    // it being right, since only the int and real records have limits to read.
    switch (conf->vartype) {
    case GUCT_INT: {
        auto *lconf = reinterpret_cast<GucIntVariable *>(conf);
        values[8] = limit_text(lconf->min);
        values[9] = limit_text(lconf->max);
        break;
    }
    case GUCT_REAL: {
        auto *lconf = reinterpret_cast<GucRealVariable *>(conf);
        values[8] = limit_text(lconf->min);
        values[9] = limit_text(lconf->max);
        break;
    }
    default:
        // Other types have no limits, and null tells the caller so; both entries must be set
        // because the array may hold leftovers from an earlier variable.
        values[8] = nullptr;
        values[9] = nullptr;
        break;
    }
}

/* ---- SQL functions ---- */

/* Argument n, a text value, as a new C string. */
static char *text_arg_cstring(FunctionCallInfo fcinfo, int n)
{
    // The argument must not be null, as it goes straight to textout; set_config_by_name tests for
    // null before calling this.
    return DatumGetCString(DirectFunctionCall1(textout, ZQ_GETARG_DATUM(n)));
}

/* A display text (never null) as the text result. */
static Datum display_text(const char *value)
{
    return PointerGetDatum(text_from_bytes(value, (int)strlen(value)));
}

/* current_setting(name): the display text, as SHOW gives it. */
Datum show_config_by_name(ZQ_FUNCTION_ARGS)
{
    // Going through GetConfigOptionByName means an SQL caller meets the same unknown-name and
    // superuser errors as SHOW. The registered name is not needed here, hence the null.
    return display_text(GetConfigOptionByName(text_arg_cstring(fcinfo, 0), nullptr));
}

/*
 * set_config(name, value, is_local): SET (or SET LOCAL) as a function,
 * returning the new display text.  A null value resets the variable; a null
 * is_local means a session-wide change.
 */
Datum set_config_by_name(ZQ_FUNCTION_ARGS)
{
    // Nulls do reach this function, and each argument treats them differently: a null name is an
    // error, a null value asks for a reset, and a null is_local counts as false.
    if (ZQ_ARGISNULL(0))
        ereport(ERROR,
                (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED), errmsg("SET requires parameter name")));
    char *name = text_arg_cstring(fcinfo, 0);
    char *value = ZQ_ARGISNULL(1) ? nullptr : text_arg_cstring(fcinfo, 1);
    bool is_local = ZQ_ARGISNULL(2) ? false : ZQ_GETARG_BOOL(2);

    set_config_option(name, value, superuser() ? GUC_SUPERUSER : GUC_USER, GUC_S_SESSION, is_local,
                      true);
    // Reads the variable back instead of echoing the argument, so the result shows what is in
    // force, including the value a reset went back to.
    return display_text(GetConfigOptionByName(name, nullptr));
}

// Splits at the first equals sign, so work-mem=a=b gives the name work_mem and the value a=b, and
// an option without a sign gives a null value. Both strings come from malloc, not palloc, and the
// caller frees them with free.
void ParseLongOption(const char *string, char **name, char **value)
{
    // If there is no equals sign, this is the length of the string, and the next line reads the
    // terminator, which is still within bounds.
    size_t equal_pos = strcspn(string, "=");
    if (string[equal_pos] == '=') {
        *name = static_cast<char *>(malloc(equal_pos + 1));
        if (*name == nullptr)
            ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
        // Copies the name alone, and the terminator is added separately. For a=1 the position is
        // 1, so two bytes were allocated: the letter and the terminator.
        memcpy(*name, string, equal_pos);
        (*name)[equal_pos] = '\0';
        *value = strdup(&string[equal_pos + 1]);
        if (*value == nullptr)
            ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    } else {
        *name = strdup(string);
        if (*name == nullptr)
            ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
        *value = nullptr;
    }
    // Dashes become underscores in the name only, so a value such as -1 keeps its sign.
    for (char *cp = *name; *cp; cp++) {
        if (*cp == '-')
            *cp = '_';
    }
}

/* ---------------------------------------------------------------------
 * Custom variables.
 */

/* A new record of kind Var for a module's variable, not yet registered. */
template <typename Var, typename Value, typename AssignHook>
static Var *init_custom_variable(const char *name, const char *short_desc, const char *long_desc,
                                 GucContext context, GucVarType type, Value *valueAddr,
                                 AssignHook assign_hook, GucShowHook show_hook)
{
    // The record must outlive the current transaction and may later be released with free, so it
    // comes from guc_malloc and not from a memory context.
    auto *var = static_cast<Var *>(guc_malloc(ERROR, sizeof(Var)));
    // Zeroing leaves the flags without the placeholder bit and the string pointers null, which the
    // registration and cleanup code test.
    memset(var, 0, sizeof(Var));
    GucVariable *gen = &var->gen;
    // The name is copied, but the two descriptions are kept as the pointers given, so the module
    // has to keep those strings alive.
    gen->name = guc_strdup(ERROR, name);
    gen->context = context;
    gen->group = GUC_GROUP_CUSTOM;
    gen->short_desc = short_desc;
    gen->long_desc = long_desc;
    gen->vartype = type;
    // The variable lives in the module's own storage, and the registry reads and writes it through
    // this pointer.
    var->variable = valueAddr;
    var->assign_hook = assign_hook;
    var->show_hook = show_hook;
    return var;
}

// Takes over the record. An unknown name is added, a placeholder of that name is replaced, and a
// clash with a real variable frees the record and raises an error.
static void define_custom_variable(GucVariable *variable)
{
    const char *name = variable->name;
    GucVariable **vars = get_guc_variables();
    // A binary search, which relies on the array being sorted by guc_name_compare. With no
    // variables hi starts at -1 and the loop does not run.
    int lo = 0, hi = GetNumConfigOptions() - 1, found = -1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = guc_name_compare(name, vars[mid]->name);
        if (c == 0) {
            found = mid;
            break;
        }
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    if (found < 0) {
        add_guc_variable(variable, ERROR);
        return;
    }
    if (!(vars[found]->flags & GUCFLAG_PLACEHOLDER)) {
        /* the refused record is the caller's fresh allocation: release it */
        std::string refused = name;
        free(const_cast<char *>(variable->name));
        free(variable);
        ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                        errmsg("attempt to redefine parameter \"%s\"", refused.c_str())));
    }

    auto *pHolder = reinterpret_cast<GucStringVariable *>(vars[found]);
    // The name is the same, so the new record can take the placeholder's slot without disturbing
    // the order. It must be in place before the value is handed over, because set_config_option
    // finds its target by name and would otherwise set the placeholder again. The old text then
    // goes through the checks of the new variable's type.
    vars[found] = variable;

    /* Hand over the value set before the module was loaded. */
    if (*pHolder->variable != nullptr)
        set_config_option(name, *pHolder->variable, pHolder->gen.context, pHolder->gen.source,
                          false, true);

    /* The placeholder's strings are shared by no other variable. */
    char *cur = *pHolder->variable;
    // The current, reset and tentative pointers may refer to the same string, so each is freed
    // only if it differs from those before it. If all three are equal, this is the only free that
    // runs. It has to wait until the hand-over above has read the string.
    if (cur != nullptr)
        free(cur);
    if (pHolder->reset_val != nullptr && pHolder->reset_val != cur)
        free(pHolder->reset_val);
    if (pHolder->tentative_val != nullptr && pHolder->tentative_val != cur &&
        pHolder->tentative_val != pHolder->reset_val)
        free(pHolder->tentative_val);
    // This is the placeholder's own copy of the name; the new record has another, so the name used
    // above is not affected. The record goes last because its fields are read up to here.
    free(const_cast<char *>(pHolder->gen.name));
    free(pHolder);
}

void DefineCustomBoolVariable(const char *name, const char *short_desc, const char *long_desc,
                              bool *valueAddr, GucContext context, GucBoolAssignHook assign_hook,
                              GucShowHook show_hook)
{
    auto *var = init_custom_variable<GucBoolVariable>(name, short_desc, long_desc, context,
                                                      GUCT_BOOL, valueAddr, assign_hook, show_hook);
    // Whatever the module's variable holds at this moment becomes the value that RESET returns to.
    var->reset_val = *valueAddr;
    define_custom_variable(&var->gen);
}

void DefineCustomIntVariable(const char *name, const char *short_desc, const char *long_desc,
                             int *valueAddr, int minValue, int maxValue, GucContext context,
                             GucIntAssignHook assign_hook, GucShowHook show_hook)
{
    auto *var = init_custom_variable<GucIntVariable>(name, short_desc, long_desc, context, GUCT_INT,
                                                     valueAddr, assign_hook, show_hook);
    var->reset_val = *valueAddr;
    // The limits must be set before registration, which may apply a placeholder's value at once.
    // With the zeroed limits still in place, a waiting value of 5 would be tested against a range
    // of 0 to 0.
    var->min = minValue;
    var->max = maxValue;
    define_custom_variable(&var->gen);
}

void DefineCustomRealVariable(const char *name, const char *short_desc, const char *long_desc,
                              double *valueAddr, double minValue, double maxValue,
                              GucContext context, GucRealAssignHook assign_hook,
                              GucShowHook show_hook)
{
    auto *var = init_custom_variable<GucRealVariable>(name, short_desc, long_desc, context,
                                                      GUCT_REAL, valueAddr, assign_hook, show_hook);
    // Read before registration, because taking over a placeholder's value may overwrite the
    // module's variable, and its own default would be lost.
    var->reset_val = *valueAddr;
    var->min = minValue;
    var->max = maxValue;
    define_custom_variable(&var->gen);
}

void DefineCustomStringVariable(const char *name, const char *short_desc, const char *long_desc,
                                char **valueAddr, GucContext context,
                                GucStringAssignHook assign_hook, GucShowHook show_hook)
{
    auto *var = init_custom_variable<GucStringVariable>(
        name, short_desc, long_desc, context, GUCT_STRING, valueAddr, assign_hook, show_hook);
    /* The registry frees strings it replaces, so it works on its own copy
     * of the module's initial string (which may be a literal). */
    if (*valueAddr != nullptr) {
        // From here on the module's variable and the reset value share one allocated string, which
        // the registry manages, so the module must not free it. A null initial string skips this
        // and leaves the reset value null from the zeroed record.
        var->reset_val = guc_strdup(ERROR, *valueAddr);
        *valueAddr = var->reset_val;
    }
    define_custom_variable(&var->gen);
}

// Meant to run after a module has defined its variables: placeholders of its class that remain
// were not claimed by any definition and are probably misspelt settings. Each is reported at INFO
// level and left in place.
void EmitWarningsOnPlaceholders(const char *className)
{
    size_t classLen = strlen(className);
    GucVariable **vars = get_guc_variables();
    for (int i = 0; i < GetNumConfigOptions(); i++) {
        GucVariable *var = vars[i];
        // The class must be followed by a dot and at least one more character. For the class foo,
        // foo.bar is reported, while foobar.x and a bare foo. are not. The prefix match comes
        // first and shows that the name has at least classLen characters, so the reads after it
        // stay inside the string.
        if ((var->flags & GUCFLAG_PLACEHOLDER) && strncmp(className, var->name, classLen) == 0 &&
            var->name[classLen] == '.' && var->name[classLen + 1] != '\0')
            ereport(INFO, (errcode(ERRCODE_UNDEFINED_OBJECT),
                           errmsg("unrecognized configuration parameter \"%s\"", var->name)));
    }
}
