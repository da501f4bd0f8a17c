/*
 * Terminal variables (see variables.h) and their link to the connection.
 *
 * Invariant: every entry after the "@" head has a valid name and an owned
 * value; names are unique within a space.
 */
#include "clients/zqsh/variables.h"

#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "clients/zqsh/settings.h"
#include "port/zq_strcasecmp.h"

namespace
{

// The whole name must consist of characters from the listed set: strspn counts the leading run of
// them, and only a full-length run equals strlen. "my_var1" passes; "my-var" stops at 2 of 6 and
// fails. Spelling the set out keeps the test independent of the locale.
bool valid_variable_name(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    return strspn(name, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") ==
           strlen(name);
}

// Starts after the head, so the "@" entry can't be returned. The comparison is case sensitive:
// "verbosity" doesn't find "VERBOSITY".
struct _variable *find(VariableSpace space, const char *name)
{
    if (space == nullptr || !valid_variable_name(name))
        return nullptr;
    for (struct _variable *v = space->next; v != nullptr; v = v->next)
        if (strcmp(v->name, name) == 0)
            return v;
    return nullptr;
}

struct VariableDefault {
    const char *name;
    const char *value;
};

/* Variables whose absence would change the terminal's behaviour (no
 * AUTOCOMMIT would mean autocommit off, no PROMPT1 an empty prompt). */
constexpr VariableDefault variable_defaults[] = {{"AUTOCOMMIT", "on"},
                                                 {"VERBOSITY", "default"},
                                                 {"PROMPT1", "%/%R%# "},
                                                 {"PROMPT2", "%/%R%# "},
                                                 {"PROMPT3", ">> "}};

} // namespace

VariableSpace CreateVariableSpace(void)
{
    // next is not assigned here; the zeroed allocation makes it null, which marks an empty space.
    auto *head = malloc_object<struct _variable>(zq_malloc_zero);
    head->name = zq_strdup("@");
    head->value = zq_strdup("");
    return head;
}

// The returned text still belongs to the list. Setting or deleting the same variable frees it, so
// a caller that needs it longer must copy it.
const char *GetVariable(VariableSpace space, const char *name)
{
    struct _variable *v = find(space, name);
    return v != nullptr ? v->value : nullptr;
}

bool GetVariableBool(VariableSpace space, const char *name)
{
    const char *val = GetVariable(space, name);
    // An empty value counts as true, as do "0" and "false"; an unset variable is false.
    return val != nullptr && zq_strcasecmp(val, "off") != 0;
}

bool VariableEquals(VariableSpace space, const char *name, const char *value)
{
    const char *var = GetVariable(space, name);
    return var != nullptr && strcmp(var, value) == 0;
}

int GetVariableNum(VariableSpace space, const char *name, int defaultval, int faultval,
                   bool allowtrail)
{
    const char *val = GetVariable(space, name);
    if (val == nullptr)
        return defaultval;
    if (val[0] == '\0')
        return faultval;
    char *end;
    errno = 0;
    // Base 0 lets the prefix choose the base: "0x10" gives 16 and "010" gives 8. With "12ab", end
    // stops at "a", so the result is 12 if allowtrail is set and faultval otherwise. "ab" has no
    // digits, leaves end at val and gives faultval either way.
    long result = strtol(val, &end, 0);
    if (end == val || (!allowtrail && *end != '\0'))
        return faultval;
    return (int)result;
}

int SwitchVariable(VariableSpace space, const char *name, const char *opt, ...)
{
    const char *var = GetVariable(space, name);
    if (var == nullptr)
        return 0;
    va_list args;
    va_start(args, opt);
    int result = -1;
    // opt itself is option 1 and va_arg fetches the later ones. Without the closing null pointer,
    // an unmatched value would read past the arguments.
    for (int i = 1; opt != nullptr; i++, opt = va_arg(args, const char *)) {
        if (strcmp(var, opt) == 0) {
            result = i;
            break;
        }
    }
    va_end(args);
    return result;
}

void PrintVariables(VariableSpace space)
{
    if (space == nullptr)
        return;
    for (struct _variable *v = space->next; v != nullptr; v = v->next)
        printf("%s = '%s'\n", v->name, v->value);
}

bool SetVariable(VariableSpace space, const char *name, const char *value)
{
    if (space == nullptr || !valid_variable_name(name))
        return false;
    if (value == nullptr)
        return DeleteVariable(space, name);
    struct _variable *last = space;
    // last trails v by one entry, so when no name matches it ends on the tail, or on the head of
    // an empty space, ready for the append.
    for (struct _variable *v = space->next; v != nullptr; last = v, v = v->next) {
        if (strcmp(v->name, name) == 0) {
            // Copied before the old value is freed, because value may point into that old value,
            // for instance when it came from GetVariable.
            char *copy = zq_strdup(value);
            free(v->value);
            v->value = copy;
            return true;
        }
    }
    auto *v = malloc_object<struct _variable>(zq_malloc_zero);
    v->name = zq_strdup(name);
    v->value = zq_strdup(value);
    assert(last->next == nullptr);
    last->next = v;
    return true;
}

bool SetVariableBool(VariableSpace space, const char *name)
{
    return SetVariable(space, name, "on");
}

bool DeleteVariable(VariableSpace space, const char *name)
{
    if (space == nullptr || !valid_variable_name(name))
        return false;
    // prev starts at the head, so removing the first variable needs no special case.
    for (struct _variable *prev = space, *v = space->next; v != nullptr; prev = v, v = v->next) {
        if (strcmp(v->name, name) == 0) {
            prev->next = v->next;
            free(v->name);
            free(v->value);
            free(v);
            // Leaving at once is required: the loop step would read v->next from freed memory.
            // Names are unique, so no second match is missed.
            break;
        }
    }
    return true;
}

// Overwrites values already set for these names and leaves other variables alone.
void SetVariableDefaults(VariableSpace space)
{
    for (const VariableDefault &d : variable_defaults)
        SetVariable(space, d.name, d.value);
}

bool ResetVariable(VariableSpace space, const char *name)
{
    // A null name skips the table and reaches DeleteVariable, which rejects it with false.
    for (const VariableDefault &d : variable_defaults)
        if (name != nullptr && strcmp(name, d.name) == 0)
            return SetVariable(space, name, d.value);
    return DeleteVariable(space, name);
}

void SyncVariables(void)
{
    // The encoding is read first because print_opts and the ENCODING variable below are both
    // derived from pset.encoding.
    pset.encoding = WZclientEncoding(pset.conn);
    pset.print_opts.table_opts.encoding = pset.encoding;
    SetVariable(pset.vars, "DBNAME", WZdb(pset.conn));
    SetVariable(pset.vars, "USER", WZuser(pset.conn));
    SetVariable(pset.vars, "HOST", WZhost(pset.conn));
    SetVariable(pset.vars, "PORT", WZport(pset.conn));
    SetVariable(pset.vars, "ENCODING", zq_encoding_to_char(pset.encoding));
    SyncVerbosityVariable();
}

void UnsyncVariables(void)
{
    // A null value makes SetVariable delete the entry. pset.encoding and the verbosity keep their
    // last values.
    for (const char *name : {"DBNAME", "USER", "HOST", "PORT", "ENCODING"})
        SetVariable(pset.vars, name, nullptr);
}

void SyncVerbosityVariable(void)
{
    switch (SwitchVariable(pset.vars, "VERBOSITY", "default", "terse", "verbose", nullptr)) {
    case 2:
        pset.verbosity = WZERRORS_TERSE;
        break;
    case 3:
        pset.verbosity = WZERRORS_VERBOSE;
        break;
    // Also covers an unset VERBOSITY (0) and an unrecognized value (-1), so a misspelt setting
    // acts as "default" while the variable keeps its text.
    default:
        pset.verbosity = WZERRORS_DEFAULT;
        break;
    }
    WZsetErrorVerbosity(pset.conn, (WZVerbosity)pset.verbosity);
}
