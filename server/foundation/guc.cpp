/*
 * The configuration variable registry and its setting rules.
 *
 * All variables (the built-in tables of guc_tables.cpp plus custom variables
 * and placeholders) sit in one array of pointers sorted by name, searched by
 * binary search.  set_config_option decides, in this order, whether the
 * requester may change the variable now (its context), whether the new
 * source outranks the current one, whether the text parses and fits the
 * limits, and whether the assign hook accepts it; then it installs the value,
 * possibly as the new reset value too.
 *
 * Inside a transaction the first change of a variable at each nesting level
 * pushes the old state onto the variable's stack (push_old_value); at the end
 * of the level AtEOXact_GUC keeps the tentative value of a plain SET on commit
 * and restores the saved one otherwise.  SET LOCAL never survives its level.
 *
 * Strings are malloc'd and may be shared by several fields of one variable
 * (current, reset, tentative, saved in stack entries); a string is freed only
 * when no field refers to it any more (set_string_field).
 */
#include "server/foundation/guc.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "port/path.h"
#include "port/zq_sort.h"
#include "server/foundation/elog.h"
#include "server/foundation/guc_hooks.h"
#include "server/foundation/palloc_typed.h"
#include "server/parser/scansup.h"
#include "server/foundation/guc_tables.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc.h"
#include "server/foundation/stringinfo.h"
#include "server/process/libzq_be.h"
#include "server/process/wire.h"
#include "server/foundation/wzformat.h"
#include "server/process/zequanto.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/transam/xact.h"

// Keeps the server's settings in one sorted array and carries each change from text to installed
// value. InitializeGUCOptions has to run first, because it builds the array and gives each
// variable its default. After that set_config_option looks up the variable, parses the text, asks
// the assign hook and hands the result to install_value, which saves the old state through
// push_old_value when the change belongs to a transaction. AtEOXact_GUC later pops that saved
// state, and guc_dirty tells it whether there is anything to do. Changes to flagged variables
// reach the client through ReportGUCOption once BeginReportingGUCOptions has set
// reporting_enabled.
bool guc_dirty;
bool reporting_enabled;

// The array holds pointers, so growing or sorting it moves only the pointers; a GucVariable
// pointer that a caller already holds stays valid.
static GucVariable **guc_variables;
static int num_guc_variables;
static int size_guc_variables;

/* Old names still accepted, each followed by its current name. */
static const char *const map_old_guc_names[] = {"sort_mem", "work_mem", "vacuum_mem",
                                                "maintenance_work_mem", nullptr};

/* ---------------------------------------------------------------------
 * Memory of the registry: malloc'd, reported at the caller's level.
 */

void *guc_malloc(int elevel, size_t size)
{
    // At a level below ERROR the report returns and the caller gets null, so callers that pass
    // their own elevel must check the result. With FATAL, as in build_guc_variables, control does
    // not come back.
    void *data = malloc(size);
    if (data == nullptr)
        ereport(elevel, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    return data;
}

void *guc_realloc(int elevel, void *old, size_t size)
{
    // When realloc fails the old block is still valid and still owned by the caller, which is why
    // add_guc_variable stores the new pointer only after checking it.
    void *data = realloc(old, size);
    if (data == nullptr)
        ereport(elevel, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    return data;
}

char *guc_strdup(int elevel, const char *src)
{
    char *data = strdup(src);
    if (data == nullptr)
        ereport(elevel, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    return data;
}

/* Does any field of the variable (or of its stack entries) point at strval? */
static bool string_field_used(GucStringVariable *conf, char *strval)
{
    // Compares addresses, not text: two equal strings in separate allocations are different
    // strings here. Every place that can share a string of this variable has to be listed in this
    // function, or set_string_field would free a string that is still in use.
    if (strval == *conf->variable || strval == conf->reset_val || strval == conf->tentative_val)
        return true;
    for (GucStackEntry *stack = conf->gen.stack; stack != nullptr; stack = stack->prev) {
        if (strval == stack->tentative_val.stringval || strval == stack->value.stringval)
            return true;
    }
    return false;
}

/* Stores newval into one string field, freeing the old string when no other
 * field still refers to it. */
static void set_string_field(GucStringVariable *conf, char **field, char *newval)
{
    // The field is overwritten before the check, since otherwise it would itself count as a user
    // of the old string and nothing would be freed. Storing the same pointer again is harmless,
    // because the field then still refers to it. A field inside a stack entry may be passed only
    // while that entry is linked to the variable.
    char *oldval = *field;
    *field = newval;
    if (oldval != nullptr && !string_field_used(conf, oldval))
        free(oldval);
}

/* ---------------------------------------------------------------------
 * The registry array.
 */

int guc_name_compare(const char *namea, const char *nameb)
{
    // Only ASCII letters are folded, so the order does not depend on the locale. "WORK_MEM" equals
    // "work_mem", and "work" sorts before "work_mem" because it ends first. Sorting and binary
    // search both use this function; if they used different orders, lookups would miss existing
    // names.
    while (*namea && *nameb) {
        char cha = *namea++;
        char chb = *nameb++;
        if (cha >= 'A' && cha <= 'Z')
            cha += 'a' - 'A';
        if (chb >= 'A' && chb <= 'Z')
            chb += 'a' - 'A';
        // The casts give bytes above 127 the same negative value whether plain char is signed or
        // unsigned on the platform.
        if (cha != chb)
            return (signed char)cha - (signed char)chb;
    }
    if (*namea)
        return 1;
    if (*nameb)
        return -1;
    return 0;
}

static int guc_var_compare(const void *a, const void *b)
{
    // The sort passes pointers to array elements, and the elements are pointers themselves, hence
    // the double indirection.
    const GucVariable *confa = *static_cast<GucVariable *const *>(a);
    const GucVariable *confb = *static_cast<GucVariable *const *>(b);
    return guc_name_compare(confa->name, confb->name);
}

// Makes two passes over the four tables, each of which ends at an entry with a null name: the
// first sets the kinds and counts, the second fills the array. Running it again builds the array
// from these tables alone, so variables added by add_guc_variable would drop out of it.
void build_guc_variables(void)
{
    int count = 0;
    for (int i = 0; ConfigureNamesBool[i].gen.name; i++) {
        // The kind is set from the table the entry sits in. Later code picks the reinterpret_cast
        // to the full variable type by this field alone, and the cast works because gen is at the
        // start of each variable type.
        ConfigureNamesBool[i].gen.vartype = GUCT_BOOL;
        count++;
    }
    for (int i = 0; ConfigureNamesInt[i].gen.name; i++) {
        ConfigureNamesInt[i].gen.vartype = GUCT_INT;
        count++;
    }
    for (int i = 0; ConfigureNamesReal[i].gen.name; i++) {
        ConfigureNamesReal[i].gen.vartype = GUCT_REAL;
        count++;
    }
    for (int i = 0; ConfigureNamesString[i].gen.name; i++) {
        ConfigureNamesString[i].gen.vartype = GUCT_STRING;
        count++;
    }

    // Leaves a quarter of the count as spare room for custom variables: 100 built-in variables
    // give an array of 125 slots.
    int size_vars = count + count / 4;
    auto **vars = static_cast<GucVariable **>(guc_malloc(FATAL, size_vars * sizeof(GucVariable *)));
    int n = 0;
    for (int i = 0; ConfigureNamesBool[i].gen.name; i++)
        vars[n++] = &ConfigureNamesBool[i].gen;
    for (int i = 0; ConfigureNamesInt[i].gen.name; i++)
        vars[n++] = &ConfigureNamesInt[i].gen;
    for (int i = 0; ConfigureNamesReal[i].gen.name; i++)
        vars[n++] = &ConfigureNamesReal[i].gen;
    for (int i = 0; ConfigureNamesString[i].gen.name; i++)
        vars[n++] = &ConfigureNamesString[i].gen;

    free(guc_variables);
    guc_variables = vars;
    num_guc_variables = n;
    size_guc_variables = size_vars;
    zq_qsort(guc_variables, num_guc_variables, sizeof(GucVariable *), guc_var_compare);
}

bool add_guc_variable(GucVariable *var, int elevel)
{
    // Grows while one slot is still free: with 125 slots the array is enlarged when it holds 124
    // variables, to 125 + 31 = 156. An empty registry starts with 100 slots. On failure the array
    // is unchanged and var still belongs to the caller.
    if (num_guc_variables + 1 >= size_guc_variables) {
        int size_vars = size_guc_variables == 0 ? 100 : size_guc_variables + size_guc_variables / 4;
        auto **vars = static_cast<GucVariable **>(
            guc_realloc(elevel, guc_variables, size_vars * sizeof(GucVariable *)));
        if (vars == nullptr)
            return false;
        guc_variables = vars;
        size_guc_variables = size_vars;
    }
    guc_variables[num_guc_variables++] = var;
    // The new pointer was appended at the end, so the array must be sorted again before the next
    // search_registry call. Anyone walking the array by index while a variable is added may see
    // entries shift.
    zq_qsort(guc_variables, num_guc_variables, sizeof(GucVariable *), guc_var_compare);
    return true;
}

GucVariable **get_guc_variables(void)
{
    return guc_variables;
}

int GetNumConfigOptions(void)
{
    return num_guc_variables;
}

static GucVariable *search_registry(const char *name)
{
    // Plain binary search over the closed range lo..hi; an empty registry starts with hi = -1 and
    // falls straight through to null.
    int lo = 0, hi = num_guc_variables - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = guc_name_compare(name, guc_variables[mid]->name);
        if (c == 0)
            return guc_variables[mid];
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}

/* Does the text before the first '.' of name equal one of the words of
 * custom_variable_classes (exact bytes)? */
static bool is_custom_class(const char *name, size_t dot_pos)
{
    const char *classes = custom_variable_classes;
    if (classes == nullptr)
        return false;
    const char *start = classes;
    for (;;) {
        // Walks the words without copying them. With classes "foo,bar" and the name "bar.x",
        // dot_pos is 3: "foo" has the right length but other bytes, then start moves past the
        // comma and "bar" matches. White space is not skipped here; assign_custom_variable_classes
        // has already removed it from the stored list.
        const char *end = strchr(start, ',');
        size_t len = end ? (size_t)(end - start) : strlen(start);
        if (len == dot_pos && strncmp(start, name, dot_pos) == 0)
            return true;
        if (end == nullptr)
            return false;
        start = end + 1;
    }
}

/* A placeholder: a string variable standing for a custom variable that no
 * module has defined yet, holding its value in a slot of its own. */
struct GucPlaceholder {
    // Must stay the first member, so that a pointer to var.gen, which is what the registry holds,
    // can be cast to the string variable like any other.
    GucStringVariable var;
    char *value;
};

static GucVariable *add_placeholder_variable(const char *name, int elevel)
{
    auto *ph = static_cast<GucPlaceholder *>(guc_malloc(elevel, sizeof(GucPlaceholder)));
    if (ph == nullptr)
        return nullptr;
    // Zeroing leaves the placeholder with no value, no reset value, no hooks and an empty stack,
    // which is a complete state for a string variable that has not been set.
    memset(ph, 0, sizeof(*ph));
    // The name is copied because the registry entry outlives this call, while the caller's string
    // may not.
    char *copy = guc_strdup(elevel, name);
    if (copy == nullptr) {
        free(ph);
        return nullptr;
    }
    GucVariable *gen = &ph->var.gen;
    gen->name = copy;
    gen->context = GUC_USER;
    gen->group = GUC_GROUP_CUSTOM;
    gen->short_desc = "GUC placeholder variable";
    gen->flags = GUCFLAG_HIDE_IN_SHOW_ALL | GUCFLAG_NOT_IN_SAMPLE | GUCFLAG_PLACEHOLDER;
    gen->vartype = GUCT_STRING;
    ph->var.variable = &ph->value;
    // Until this call succeeds the registry does not know the placeholder, so both allocations are
    // released here on failure.
    if (!add_guc_variable(gen, elevel)) {
        free(copy);
        free(ph);
        return nullptr;
    }
    return gen;
}

// Tries the exact name, then the old names, then custom classes. A lookup can therefore change the
// registry: asking for an unknown name in a listed class creates a placeholder, even when the
// caller only wants to read. An unknown name gives null without a report; elevel is used only for
// running out of memory, so callers word their own error.
GucVariable *find_option(const char *name, int elevel)
{
    GucVariable *found = search_registry(name);
    if (found != nullptr)
        return found;
    // Old names sit at even positions with the current name right after them, so the loop steps by
    // two. The recursion ends because no current name in the list is itself an old name:
    // "sort_mem" leads to "work_mem", which is then searched directly.
    for (int i = 0; map_old_guc_names[i] != nullptr; i += 2) {
        if (guc_name_compare(name, map_old_guc_names[i]) == 0)
            return find_option(map_old_guc_names[i + 1], elevel);
    }
    const char *dot = strchr(name, '.');
    if (dot != nullptr && is_custom_class(name, (size_t)(dot - name)))
        return add_placeholder_variable(name, elevel);
    return nullptr;
}

/* ---------------------------------------------------------------------
 * Parsing values.
 */

bool parse_bool(const char *value, bool *result)
{
    // Comparing only len characters accepts abbreviations: "t", "tr" and "true" all give true, and
    // "n" gives false. "on" and "off" must be written in full, so a lone "o", which could mean
    // either, is refused. The result is left untouched when false is returned.
    size_t len = strlen(value);
    if (strncasecmp(value, "true", len) == 0 && len <= 4) {
        *result = true;
        return true;
    }
    if (strncasecmp(value, "false", len) == 0 && len <= 5) {
        *result = false;
        return true;
    }
    if (strncasecmp(value, "yes", len) == 0 && len <= 3) {
        *result = true;
        return true;
    }
    if (strncasecmp(value, "no", len) == 0 && len <= 2) {
        *result = false;
        return true;
    }
    if (strcasecmp(value, "on") == 0 || strcmp(value, "1") == 0) {
        *result = true;
        return true;
    }
    if (strcasecmp(value, "off") == 0 || strcmp(value, "0") == 0) {
        *result = false;
        return true;
    }
    return false;
}

bool parse_int(const char *value, int *result)
{
    char *endptr;
    errno = 0;
    // Base 0 lets the text choose its notation: "0x10" is 16 and "010" is 8. Leading white space
    // is accepted, but anything after the digits, such as the unit in "16MB", makes the parse
    // fail.
    long val = strtol(value, &endptr, 0);
    // Where long has 64 bits the explicit limits catch numbers that do not fit an int; where it
    // has 32 bits strtol reports them through ERANGE, which is why errno is cleared first.
    if (endptr == value || *endptr != '\0' || errno == ERANGE || val > INT32_MAX || val < INT32_MIN)
        return false;
    if (result)
        *result = (int)val;
    return true;
}

bool parse_real(const char *value, double *result)
{
    char *endptr;
    errno = 0;
    double val = strtod(value, &endptr);
    // Infinity and NaN are valid input for strtod and pass here; the range check in parse_checked
    // decides about them.
    if (endptr == value || *endptr != '\0' || errno == ERANGE)
        return false;
    if (result)
        *result = val;
    return true;
}

/* ---------------------------------------------------------------------
 * Helpers shared by the kinds of variable.
 */

/* The member of GucValue that holds a value of the variable's kind. */
static auto value_member(GucBoolVariable *)
{
    // The argument serves only to select the overload and is not dereferenced. The result is a
    // pointer to member, so template code can write stack->value.*member and reach the right field
    // of GucValue for the kind at hand.
    return &GucValue::boolval;
}
static auto value_member(GucIntVariable *)
{
    return &GucValue::intval;
}
static auto value_member(GucRealVariable *)
{
    return &GucValue::realval;
}
static auto value_member(GucStringVariable *)
{
    return &GucValue::stringval;
}

/* A number as messages write it; a Boolean is written as 0 or 1. */
struct NumberText {
    // Returned by value, so the text lives until the end of the full expression that uses it and
    // no shared buffer is needed.
    char text[32];
};

// Also chosen for a Boolean, because the promotion from bool to int is preferred over a conversion
// to double.
static NumberText number_text(int value)
{
    NumberText t;
    snprintf(t.text, sizeof(t.text), "%d", value);
    return t;
}

static NumberText number_text(double value)
{
    NumberText t;
    snprintf(t.text, sizeof(t.text), "%g", value);
    return t;
}

/* Stores a value into one field of a variable.  Strings go through
 * set_string_field, which frees the string the field held when no other
 * field refers to it. */
template <typename Conf, typename T> static void store_field(Conf *, T *field, T newval)
{
    *field = newval;
}

// For a string variable this ordinary function is preferred over the template above, so
// install_value gets the sharing rules without a special case.
static void store_field(GucStringVariable *conf, char **field, char *newval)
{
    set_string_field(conf, field, newval);
}

/* ---------------------------------------------------------------------
 * The transaction stack.
 */

/* Saves the current and tentative values into a new stack entry. */
template <typename Conf> static void save_values(Conf *conf, GucStackEntry *stack)
{
    // For a string only the pointer is copied. The entry then shares the string with the variable,
    // and string_field_used finds it there once the entry is linked.
    auto member = value_member(conf);
    stack->tentative_val.*member = conf->tentative_val;
    stack->value.*member = *conf->variable;
}

// Must run before the variable is changed, because it records what is there now. Outside a
// transaction nothing is saved. A second change at the same level finds an entry for that level
// and adds none, so the entry keeps the state from before the first change.
static void push_old_value(GucVariable *gconf)
{
    int nest = GetCurrentTransactionNestLevel();
    if (nest == 0)
        return;
    for (;;) {
        GucStackEntry *top = gconf->stack;
        // Fills in every level up to the current one, not just the current one. A first change at
        // level 3 pushes entries for 1, 2 and 3, all holding the old value. When level 3 commits
        // its entry goes away, and a later rollback of level 2 still has an entry to restore from.
        if (top != nullptr && top->nest_level >= nest)
            break;
        auto *stack = MemoryContextAllocZero_object<GucStackEntry>(TopTransactionContext);
        stack->prev = top;
        stack->nest_level = top ? top->nest_level + 1 : 1;
        stack->status = gconf->status;
        stack->tentative_source = gconf->tentative_source;
        stack->source = gconf->source;
        switch (gconf->vartype) {
        case GUCT_BOOL:
            save_values(reinterpret_cast<GucBoolVariable *>(gconf), stack);
            break;
        case GUCT_INT:
            save_values(reinterpret_cast<GucIntVariable *>(gconf), stack);
            break;
        case GUCT_REAL:
            save_values(reinterpret_cast<GucRealVariable *>(gconf), stack);
            break;
        case GUCT_STRING:
            save_values(reinterpret_cast<GucStringVariable *>(gconf), stack);
            break;
        }
        gconf->stack = stack;
        // The flags of the outer level are now in the entry; the new level starts with no
        // tentative or local value of its own.
        gconf->status = GUC_HAVE_STACK;
    }
    guc_dirty = true;
}

/* Puts back a number or Boolean at the end of a transaction level: the
 * tentative value when it is kept, else the saved one.  True when the
 * current value changed. */
template <typename Conf>
static bool restore_scalar(Conf *conf, GucStackEntry *stack, bool use_tentative)
{
    // The saved tentative value is put back only when this level's own is dropped. On commit the
    // level's tentative value stays in place for the enclosing level to keep or discard.
    auto member = value_member(conf);
    auto newval = use_tentative ? conf->tentative_val : stack->value.*member;
    if (!use_tentative)
        conf->tentative_val = stack->tentative_val.*member;
    if (*conf->variable == newval)
        return false;
    // A refusal at this point is only logged, and the value is stored all the same. Passing
    // GUC_S_OVERRIDE also lets hooks skip checks that depend on other variables, which may not
    // have been restored yet.
    if (conf->assign_hook && !conf->assign_hook(newval, true, GUC_S_OVERRIDE))
        elog(LOG, "failed to commit %s", conf->gen.name);
    *conf->variable = newval;
    return true;
}

// Ends one level and pops at most one entry per variable, so it must run once for each level that
// ends. Suppose work_mem is 1024 and a transaction does SET to 2048, then SET LOCAL to 4096. The
// current value is 4096, the tentative one 2048 and the saved one 1024, so commit leaves 2048 and
// rollback leaves 1024.
void AtEOXact_GUC(bool isCommit, bool isSubXact)
{
    if (!guc_dirty)
        return;
    int my_level = GetCurrentTransactionNestLevel();

    for (int i = 0; i < num_guc_variables; i++) {
        GucVariable *gconf = guc_variables[i];
        GucStackEntry *stack = gconf->stack;
        // An entry of a lower level belongs to an enclosing transaction that is still open, so a
        // variable not touched at this level is left alone.
        if (gconf->status == 0 || stack == nullptr || stack->nest_level < my_level)
            continue;

        int my_status = gconf->status;
        gconf->status = stack->status;
        bool use_tentative = isCommit && (my_status & GUC_HAVE_TENTATIVE);
        GucSource newsource;
        if (use_tentative) {
            newsource = gconf->tentative_source;
            // The outer level inherits the kept value as its own tentative one, so it survives
            // only if that level commits too.
            gconf->status |= GUC_HAVE_TENTATIVE;
        } else {
            newsource = stack->source;
            gconf->tentative_source = stack->tentative_source;
        }

        bool changed = false;
        switch (gconf->vartype) {
        case GUCT_BOOL:
            changed =
                restore_scalar(reinterpret_cast<GucBoolVariable *>(gconf), stack, use_tentative);
            break;
        case GUCT_INT:
            changed =
                restore_scalar(reinterpret_cast<GucIntVariable *>(gconf), stack, use_tentative);
            break;
        case GUCT_REAL:
            changed =
                restore_scalar(reinterpret_cast<GucRealVariable *>(gconf), stack, use_tentative);
            break;
        case GUCT_STRING: {
            auto *conf = reinterpret_cast<GucStringVariable *>(gconf);
            char *newval = use_tentative ? conf->tentative_val : stack->value.stringval;
            // The current value may share the tentative string that is replaced here;
            // set_string_field does not free it in that case, since the variable still points to
            // it.
            if (!use_tentative)
                set_string_field(conf, &conf->tentative_val, stack->tentative_val.stringval);
            if (*conf->variable != newval) {
                // A hook may hand back a different string, which then becomes the current value. A
                // null value is restored without asking the hook, because hooks read the text they
                // are given.
                if (conf->assign_hook && newval != nullptr) {
                    const char *newstr = conf->assign_hook(newval, true, GUC_S_OVERRIDE);
                    if (newstr == nullptr)
                        elog(LOG, "failed to commit %s", gconf->name);
                    else if (newstr != newval)
                        newval = const_cast<char *>(newstr);
                }
                set_string_field(conf, conf->variable, newval);
                changed = true;
            }
            // The strings are malloc'd, so the pfree of the entry below would not release them.
            // They are cleared only after the current and tentative fields have their final
            // values, so a string that was just restored counts as used and survives.
            set_string_field(conf, &stack->tentative_val.stringval, nullptr);
            set_string_field(conf, &stack->value.stringval, nullptr);
            if (!isSubXact)
                set_string_field(conf, &conf->tentative_val, nullptr);
            break;
        }
        }

        gconf->source = newsource;
        // Unlinking comes after the string fields were cleared, because set_string_field finds the
        // entry's fields through this list.
        gconf->stack = stack->prev;
        pfree(stack);
        if (!isSubXact)
            gconf->status = 0;
        if (changed && (gconf->flags & GUCFLAG_REPORT))
            ReportGUCOption(gconf);
    }
    // After a subtransaction the enclosing levels may still hold entries, so only the end of the
    // main transaction clears the flag.
    if (!isSubXact)
        guc_dirty = false;
}

/* ---------------------------------------------------------------------
 * Start-up defaults and RESET ALL.
 */

/* Installs a number's or Boolean's built-in default at start-up. */
template <typename Conf> static void init_scalar(Conf *conf)
{
    // For numbers and Booleans the table's reset_val doubles as the built-in default, while
    // strings keep theirs in boot_val. A refused default is FATAL, so the server does not start
    // with it.
    if (conf->assign_hook && !conf->assign_hook(conf->reset_val, true, GUC_S_DEFAULT))
        elog(FATAL, "failed to initialize %s to %s", conf->gen.name,
             number_text(conf->reset_val).text);
    *conf->variable = conf->reset_val;
}

void InitializeGUCOptions(void)
{
    build_guc_variables();

    for (int i = 0; i < num_guc_variables; i++) {
        GucVariable *gconf = guc_variables[i];
        gconf->status = 0;
        gconf->reset_source = GUC_S_DEFAULT;
        gconf->tentative_source = GUC_S_DEFAULT;
        gconf->source = GUC_S_DEFAULT;
        gconf->stack = nullptr;

        switch (gconf->vartype) {
        case GUCT_BOOL:
            init_scalar(reinterpret_cast<GucBoolVariable *>(gconf));
            break;
        case GUCT_INT:
            init_scalar(reinterpret_cast<GucIntVariable *>(gconf));
            break;
        case GUCT_REAL:
            init_scalar(reinterpret_cast<GucRealVariable *>(gconf));
            break;
        case GUCT_STRING: {
            auto *conf = reinterpret_cast<GucStringVariable *>(gconf);
            *conf->variable = nullptr;
            // The fields are cleared before the hook runs. A string with no boot_val keeps them
            // null, so readers of string variables have to expect null.
            conf->reset_val = nullptr;
            conf->tentative_val = nullptr;
            if (conf->boot_val == nullptr)
                break;
            char *str = guc_strdup(FATAL, conf->boot_val);
            if (conf->assign_hook) {
                const char *newstr = conf->assign_hook(str, true, GUC_S_DEFAULT);
                if (newstr == nullptr) {
                    elog(FATAL, "failed to initialize %s to \"%s\"", gconf->name, str);
                } else if (newstr != str) {
                    // The hook offered its own string instead, so the copy made here has no other
                    // owner. A replacement must come from malloc, because the registry frees it
                    // later.
                    free(str);
                    str = const_cast<char *>(newstr);
                }
            }
            // The reset value and the current value share one string from here on, which is the
            // common case that string_field_used exists for.
            conf->reset_val = str;
            *conf->variable = str;
            break;
        }
        }
    }

    guc_dirty = false;
    reporting_enabled = false;

    // These calls look names up in the registry, so they have to follow the loop that gives each
    // variable a consistent starting state.
    SetConfigOption("transaction_isolation", "default", GUC_ZEQUHUB, GUC_S_OVERRIDE);
    SetConfigOption("transaction_read_only", "no", GUC_ZEQUHUB, GUC_S_OVERRIDE);

    // The environment is applied with its own source, so that set_config_option can rank it
    // against values that arrive from elsewhere. An unset variable leaves the setting as it is.
    const char *env;
    if ((env = getenv("ZQPORT")) != nullptr)
        SetConfigOption("port", env, GUC_ZEQUHUB, GUC_S_ENV_VAR);
    if ((env = getenv("ZQDATESTYLE")) != nullptr)
        SetConfigOption("datestyle", env, GUC_ZEQUHUB, GUC_S_ENV_VAR);
    if ((env = getenv("ZQCLIENTENCODING")) != nullptr)
        SetConfigOption("client_encoding", env, GUC_ZEQUHUB, GUC_S_ENV_VAR);
}

/* Puts a number or Boolean back to its reset value (RESET ALL). */
template <typename Conf> static void reset_scalar(Conf *conf)
{
    if (conf->assign_hook && !conf->assign_hook(conf->reset_val, true, GUC_S_SESSION))
        elog(ERROR, "failed to reset %s", conf->gen.name);
    *conf->variable = conf->reset_val;
    // Storing the value as tentative too makes the reset survive a commit; AtEOXact_GUC would
    // otherwise bring back the value from before it.
    conf->tentative_val = conf->reset_val;
}

void ResetAllOptions(void)
{
    for (int i = 0; i < num_guc_variables; i++) {
        GucVariable *gconf = guc_variables[i];
        // Variables of other contexts cannot be changed by an ordinary session, so RESET ALL
        // passes over them without an error.
        if (gconf->context != GUC_SUPERUSER && gconf->context != GUC_USER)
            continue;
        if (gconf->flags & GUCFLAG_KEEP_ON_RESET_ALL)
            continue;
        // A source up to GUC_S_OVERRIDE means that the session has not changed the variable, so
        // there is nothing to undo and no stack entry is needed.
        if (gconf->source <= GUC_S_OVERRIDE)
            continue;

        // RESET ALL obeys transactions as SET does: with the old state saved first, a rollback
        // brings the session's values back.
        push_old_value(gconf);
        switch (gconf->vartype) {
        case GUCT_BOOL:
            reset_scalar(reinterpret_cast<GucBoolVariable *>(gconf));
            break;
        case GUCT_INT:
            reset_scalar(reinterpret_cast<GucIntVariable *>(gconf));
            break;
        case GUCT_REAL:
            reset_scalar(reinterpret_cast<GucRealVariable *>(gconf));
            break;
        case GUCT_STRING: {
            auto *conf = reinterpret_cast<GucStringVariable *>(gconf);
            char *str = conf->reset_val;
            if (str == nullptr)
                break;
            if (conf->assign_hook) {
                const char *newstr = conf->assign_hook(str, true, GUC_S_SESSION);
                if (newstr == nullptr)
                    elog(ERROR, "failed to reset %s", gconf->name);
                else if (newstr != str) {
                    /* the replacement becomes the reset value as well */
                    set_string_field(conf, &conf->reset_val, const_cast<char *>(newstr));
                    str = conf->reset_val;
                }
            }
            set_string_field(conf, conf->variable, str);
            set_string_field(conf, &conf->tentative_val, str);
            break;
        }
        }
        gconf->source = gconf->reset_source;
        gconf->tentative_source = gconf->reset_source;
        gconf->status |= GUC_HAVE_TENTATIVE;
        guc_dirty = true;
        if (gconf->flags & GUCFLAG_REPORT)
            ReportGUCOption(gconf);
    }
}

/* ---------------------------------------------------------------------
 * Setting a value.
 */

/*
 * Installs a value that passed parsing and the assign hook: as the current
 * value (changeVal); as the reset value and the saved value of stack entries
 * of no higher source (makeDefault); otherwise it is also the local or
 * tentative value of the transaction level.
 */
template <typename Conf, typename T>
static void install_value(Conf *conf, T newval, GucSource source, bool changeVal, bool makeDefault,
                          bool isLocal)
{
    // Neither flag set means a trial run: the value was parsed and offered to the hook, and
    // nothing is stored. For a string the caller then frees it.
    if (!changeVal && !makeDefault)
        return;
    GucVariable *record = &conf->gen;
    // A new default is not tied to the transaction, so no old state is saved for it. All other
    // changes must be undoable and push first.
    if (!makeDefault)
        push_old_value(record);
    if (changeVal) {
        store_field(conf, conf->variable, newval);
        record->source = source;
    }
    if (makeDefault) {
        // An equal source may replace the reset value, so reading the same source again takes
        // effect; a value from a lower source does not displace one from a higher source.
        if (record->reset_source <= source) {
            store_field(conf, &conf->reset_val, newval);
            record->reset_source = source;
        }
        auto member = value_member(conf);
        // Saved values are updated as well, since a rollback would otherwise bring back the
        // outdated default. Entries whose value came from a higher source keep it.
        for (GucStackEntry *stack = record->stack; stack; stack = stack->prev) {
            if (stack->source <= source) {
                store_field(conf, &(stack->value.*member), newval);
                stack->source = source;
            }
        }
    } else if (isLocal) {
        // Only the current value was changed and no tentative value is recorded, so at the end of
        // the level AtEOXact_GUC returns to the earlier tentative or saved value.
        record->status |= GUC_HAVE_LOCAL;
        guc_dirty = true;
    } else {
        store_field(conf, &conf->tentative_val, newval);
        record->tentative_source = source;
        record->status |= GUC_HAVE_TENTATIVE;
        guc_dirty = true;
    }
}

/* Parses the text of a new value and checks it against the variable's
 * limits; false (after a report at elevel) when it does not fit. */
static bool parse_checked(GucBoolVariable *, const char *name, const char *value, int elevel,
                          bool *result)
{
    if (parse_bool(value, result))
        return true;
    // At ERROR the report does not return; at lower levels it does, and the false result tells
    // set_scalar to leave the variable alone.
    ereport(elevel, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                     errmsg("parameter \"%s\" requires a Boolean value", name)));
    return false;
}

static bool parse_checked(GucIntVariable *conf, const char *name, const char *value, int elevel,
                          int *result)
{
    if (!parse_int(value, result)) {
        ereport(elevel, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                         errmsg("parameter \"%s\" requires an integer value", name)));
        return false;
    }
    // Both limits belong to the range. The result already holds the refused number so that the
    // message can print it, so callers must not use it after a false return.
    if (*result < conf->min || *result > conf->max) {
        ereport(elevel, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                         errmsg("%d is outside the valid range for parameter \"%s\" (%d .. %d)",
                                *result, name, conf->min, conf->max)));
        return false;
    }
    return true;
}

static bool parse_checked(GucRealVariable *conf, const char *name, const char *value, int elevel,
                          double *result)
{
    if (!parse_real(value, result)) {
        ereport(elevel, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                         errmsg("parameter \"%s\" requires a numeric value", name)));
        return false;
    }
    /* a NaN fits no range */
    if (!(*result >= conf->min && *result <= conf->max)) {
        ereport(elevel, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                         errmsg("%g is outside the valid range for parameter \"%s\" (%g .. %g)",
                                *result, name, conf->min, conf->max)));
        return false;
    }
    return true;
}

/* set_config_option's work for a number or Boolean, once the variable may
 * be changed: a null value stands for the reset value. */
template <typename Conf>
static bool set_scalar(Conf *conf, const char *name, const char *value, int elevel,
                       GucSource source, bool changeVal, bool makeDefault, bool isLocal)
{
    // Takes its type from the variable, so the same body works with bool, int and double and picks
    // the matching parse_checked overload.
    decltype(conf->reset_val) newval;
    if (value != nullptr) {
        if (!parse_checked(conf, name, value, elevel, &newval))
            return false;
    } else {
        newval = conf->reset_val;
        // The variable goes back to the source of its reset value. It no longer ranks as set by
        // the session, so a later change from that source or a higher one takes effect again.
        source = conf->gen.reset_source;
    }
    // With changeVal false the hook only checks the value and must not act on it. Its refusal is
    // reported here with the generic message, unless the hook has already raised an ERROR of its
    // own.
    if (conf->assign_hook && !conf->assign_hook(newval, changeVal, source)) {
        ereport(elevel,
                (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                 errmsg("invalid value for parameter \"%s\": %s", name, number_text(newval).text)));
        return false;
    }
    install_value(conf, newval, source, changeVal, makeDefault, isLocal);
    return true;
}

// Returns true when the request was carried out or deliberately ignored, and false when it was
// refused at a level that lets control return. A null value means RESET. With changeVal false the
// text is checked, but nothing is installed.
bool set_config_option(const char *name, const char *value, GucContext context, GucSource source,
                       bool isLocal, bool changeVal)
{
    int elevel;
    // During a reload, a process under the supervisor reports at DEBUG2 and others at LOG, so one
    // bad line is not logged loudly by each process. A setting stored for a database or user
    // yields only INFO, and the caller goes on with a false result.
    if (context == GUC_SIGHUP || source == GUC_S_DEFAULT)
        elevel = IsUnderZequhub ? DEBUG2 : LOG;
    else if (source == GUC_S_DATABASE || source == GUC_S_USER)
        elevel = INFO;
    else
        elevel = ERROR;

    GucVariable *record = find_option(name, elevel);
    if (record == nullptr) {
        ereport(elevel, (errcode(ERRCODE_UNDEFINED_OBJECT),
                         errmsg("unrecognized configuration parameter \"%s\"", name)));
        return false;
    }

    switch (record->context) {
    case GUC_INTERNAL:
        // A reload presents settings regardless of context, so one that cannot change now is
        // passed over as a success instead of being reported as an error.
        if (context == GUC_SIGHUP)
            return true;
        if (context != GUC_INTERNAL) {
            ereport(elevel, (errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
                             errmsg("parameter \"%s\" cannot be changed", name)));
            return false;
        }
        break;
    case GUC_ZEQUHUB:
        if (context == GUC_SIGHUP)
            return true;
        if (context != GUC_ZEQUHUB) {
            ereport(elevel,
                    (errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
                     errmsg("parameter \"%s\" cannot be changed after server start", name)));
            return false;
        }
        break;
    case GUC_SIGHUP:
        // Accepted at server start and on a reload, but not from a session, which would otherwise
        // drift away from the other processes.
        if (context != GUC_SIGHUP && context != GUC_ZEQUHUB) {
            ereport(elevel, (errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
                             errmsg("parameter \"%s\" cannot be changed now", name)));
            return false;
        }
        break;
    case GUC_BACKEND:
        if (context == GUC_SIGHUP) {
            /* The supervisor takes the value; later connections inherit it. */
            if (IsUnderZequhub)
                return true;
        } else if (context != GUC_ZEQUHUB && context != GUC_BACKEND) {
            ereport(elevel,
                    (errcode(ERRCODE_CANT_CHANGE_RUNTIME_PARAM),
                     errmsg("parameter \"%s\" cannot be set after connection start", name)));
            return false;
        }
        break;
    case GUC_SUPERUSER:
        // GUC_BACKEND is refused too, so options supplied at connection start cannot be used to
        // reach a superuser setting.
        if (context == GUC_USER || context == GUC_BACKEND) {
            ereport(elevel, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                             errmsg("permission denied to set parameter \"%s\"", name)));
            return false;
        }
        break;
    case GUC_USER:
        break;
    }

    // A value from a source up to GUC_S_OVERRIDE also becomes what RESET returns to. A null value
    // cannot, since it asks for the reset value itself.
    bool makeDefault = changeVal && source <= GUC_S_OVERRIDE && value != nullptr;

    // The current value outranks the new one. Suppose a session has used SET and a reload brings
    // another value from a lower source: the session keeps its current value, but the reset value
    // may still be updated, so changeVal is dropped while makeDefault stays. A later RESET then
    // gives the reloaded value.
    if (record->source > source) {
        if (changeVal && !makeDefault) {
            elog(DEBUG3, "\"%s\": setting ignored because previous source is higher priority",
                 name);
            return true;
        }
        changeVal = false;
    }

    switch (record->vartype) {
    case GUCT_BOOL:
        if (!set_scalar(reinterpret_cast<GucBoolVariable *>(record), name, value, elevel, source,
                        changeVal, makeDefault, isLocal))
            return false;
        break;
    case GUCT_INT:
        if (!set_scalar(reinterpret_cast<GucIntVariable *>(record), name, value, elevel, source,
                        changeVal, makeDefault, isLocal))
            return false;
        break;
    case GUCT_REAL:
        if (!set_scalar(reinterpret_cast<GucRealVariable *>(record), name, value, elevel, source,
                        changeVal, makeDefault, isLocal))
            return false;
        break;
    case GUCT_STRING: {
        auto *conf = reinterpret_cast<GucStringVariable *>(record);
        char *newval;
        if (value != nullptr) {
            newval = guc_strdup(elevel, value);
            if (newval == nullptr)
                return false;
            // The value is itself a name, so it is cut to identifier length in place, in the
            // private copy and before the hook sees it.
            if (record->flags & GUCFLAG_NAME_VALUE)
                truncate_identifier(newval, (int)strlen(newval), true);
        } else if (conf->reset_val != nullptr) {
            /* a copy, so that a hook's replacement can free what it was offered */
            newval = guc_strdup(elevel, conf->reset_val);
            if (newval == nullptr)
                return false;
            source = record->reset_source;
        } else {
            // There is no reset value to return to, so RESET of such a string succeeds without
            // changing it.
            return true;
        }

        if (conf->assign_hook) {
            const char *hookresult = nullptr;
            // The copy is malloc'd and belongs to no memory context, so error cleanup would not
            // release it. If the hook raises an ERROR, the copy is freed here and the error passed
            // on.
            ZQ_TRY();
            {
                hookresult = conf->assign_hook(newval, changeVal, source);
            }
            ZQ_CATCH();
            {
                free(newval);
                ZQ_RE_THROW();
            }
            ZQ_END_TRY();
            if (hookresult == nullptr) {
                free(newval);
                ereport(elevel, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                 errmsg("invalid value for parameter \"%s\": \"%s\"", name,
                                        value ? value : "")));
                return false;
            }
            // A hook must return its argument, a malloc'd replacement, or null. It must not free
            // the argument, because that is done here.
            if (hookresult != newval) {
                free(newval);
                newval = const_cast<char *>(hookresult);
            }
        }

        install_value(conf, newval, source, changeVal, makeDefault, isLocal);
        // Not every path stores the string: a trial run keeps nothing, and a default may lose to a
        // higher reset source. If no field took the pointer, this function is still its only
        // owner.
        if (!string_field_used(conf, newval))
            free(newval);
        break;
    }
    }

    // changeVal may have been cleared above; the client is told only when the current value was
    // set, not when just the reset value changed.
    if (changeVal && (record->flags & GUCFLAG_REPORT))
        ReportGUCOption(record);
    return true;
}

void SetConfigOption(const char *name, const char *value, GucContext context, GucSource source)
{
    (void)set_config_option(name, value, context, source, false, true);
}

/* ---------------------------------------------------------------------
 * Reading values.
 */

static const char *value_text(GucVariable *record, bool reset)
{
    // Shared by all calls: the text of a number is valid only until the next call for a number, so
    // callers that keep it must copy it. A string is returned as the variable's own pointer, which
    // may be null and goes stale when the variable changes.
    static char buffer[256];
    switch (record->vartype) {
    case GUCT_BOOL: {
        auto *conf = reinterpret_cast<GucBoolVariable *>(record);
        return (reset ? conf->reset_val : *conf->variable) ? "on" : "off";
    }
    case GUCT_INT: {
        auto *conf = reinterpret_cast<GucIntVariable *>(record);
        snprintf(buffer, sizeof(buffer), "%d", reset ? conf->reset_val : *conf->variable);
        return buffer;
    }
    case GUCT_REAL: {
        auto *conf = reinterpret_cast<GucRealVariable *>(record);
        snprintf(buffer, sizeof(buffer), "%g", reset ? conf->reset_val : *conf->variable);
        return buffer;
    }
    case GUCT_STRING: {
        auto *conf = reinterpret_cast<GucStringVariable *>(record);
        return reset ? conf->reset_val : *conf->variable;
    }
    }
    return nullptr;
}

const char *GetConfigOption(const char *name)
{
    // Unknown names come back as null rather than as an error, so the report has to be made here.
    // Reading a name of a custom class can create its placeholder.
    GucVariable *record = find_option(name, ERROR);
    if (record == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("unrecognized configuration parameter \"%s\"", name)));
    return value_text(record, false);
}

const char *GetConfigOptionResetString(const char *name)
{
    GucVariable *record = find_option(name, ERROR);
    if (record == nullptr)
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("unrecognized configuration parameter \"%s\"", name)));
    return value_text(record, true);
}

bool IsSuperuserConfigOption(const char *name)
{
    GucVariable *record = find_option(name, ERROR);
    // An unknown name gives false, and so does a fresh placeholder, whose context is GUC_USER.
    return record != nullptr && record->context == GUC_SUPERUSER;
}

char *_ShowOption(GucVariable *record)
{
    const char *val;
    GucShowHook show_hook = nullptr;
    switch (record->vartype) {
    case GUCT_BOOL:
        show_hook = reinterpret_cast<GucBoolVariable *>(record)->show_hook;
        break;
    case GUCT_INT:
        show_hook = reinterpret_cast<GucIntVariable *>(record)->show_hook;
        break;
    case GUCT_REAL:
        show_hook = reinterpret_cast<GucRealVariable *>(record)->show_hook;
        break;
    case GUCT_STRING:
        show_hook = reinterpret_cast<GucStringVariable *>(record)->show_hook;
        break;
    }
    if (show_hook != nullptr)
        val = show_hook();
    else {
        /* only a string can be missing or empty; SHOW calls it "unset" */
        val = value_text(record, false);
        if (val == nullptr || val[0] == '\0')
            val = "unset";
    }
    // The copy frees callers from the static buffers of value_text and the show hooks; they
    // release it with pfree, as ReportGUCOption does.
    return pstrdup(val);
}

/* ---------------------------------------------------------------------
 * Reporting to the client (ParameterStatus 'S').
 */

void BeginReportingGUCOptions(void)
{
    // The ParameterStatus message exists only from protocol 3 on, and it needs a remote client to
    // receive it. In other cases reporting stays off for good unless this is called again.
    if (whereToSendOutput != DestRemote || ZQ_PROTOCOL_MAJOR(FrontendProtocol) < 3)
        return;
    // Has to be set before the loop, because ReportGUCOption sends nothing while it is false. The
    // loop gives the client the starting values; later changes are sent one at a time.
    reporting_enabled = true;
    for (int i = 0; i < num_guc_variables; i++) {
        if (guc_variables[i]->flags & GUCFLAG_REPORT)
            ReportGUCOption(guc_variables[i]);
    }
}

void ReportGUCOption(GucVariable *record)
{
    // Callers may come here at any time, also during start-up before a client is there, so the
    // check for enabled reporting sits here and not with them.
    if (!reporting_enabled || !(record->flags & GUCFLAG_REPORT))
        return;
    char *val = _ShowOption(record);
    StringInfoData msgbuf;
    wz_beginmessage(&msgbuf, 'S');
    wz_sendstring_escaped(&msgbuf, record->name);
    wz_sendstring_escaped(&msgbuf, val);
    wz_endmessage(&msgbuf);
    pfree(val);
}

/* ---------------------------------------------------------------------
 * Hooks of the registry's own settings.  A refusal is "loud" (an ERROR the
 * hook words itself) only for interactive sources; for the configuration
 * file and other low sources the caller reports its generic message.
 */

/* Message levels by name (ASCII case ignored); "debug" is DEBUG2. */
static const char *assign_msglvl(int *var, const char *newval, bool doit)
{
    static const struct {
        const char *name;
        int level;
    } levels[] = {{"debug", DEBUG2},  {"debug5", DEBUG5},   {"debug4", DEBUG4}, {"debug3", DEBUG3},
                  {"debug2", DEBUG2}, {"debug1", DEBUG1},   {"log", LOG},       {"info", INFO},
                  {"notice", NOTICE}, {"warning", WARNING}, {"error", ERROR},   {"fatal", FATAL},
                  {"panic", PANIC}};
    // The hook returns the text it was given, so the string variable keeps the user's spelling
    // while the level goes to the separate int. With doit false the word is checked and the int is
    // left alone.
    for (const auto &l : levels) {
        if (strcasecmp(newval, l.name) == 0) {
            if (doit)
                *var = l.level;
            return newval;
        }
    }
    return nullptr;
}

const char *assign_client_min_messages(const char *newval, bool doit, GucSource)
{
    return assign_msglvl(&client_min_messages, newval, doit);
}

const char *assign_log_min_messages(const char *newval, bool doit, GucSource)
{
    return assign_msglvl(&log_min_messages, newval, doit);
}

const char *assign_min_error_statement(const char *newval, bool doit, GucSource)
{
    return assign_msglvl(&log_min_error_statement, newval, doit);
}

/* Maps a word (ASCII case ignored) of a fixed list to its number. */
static const char *assign_word(int *var, const char *newval, bool doit, const char *const *words,
                               const int *values, int count)
{
    // words and values are parallel arrays and count must match the length of both. The position
    // links them: "ddl" is words[1], so log_statement becomes values[1], LOGSTMT_DDL.
    for (int i = 0; i < count; i++) {
        if (strcasecmp(newval, words[i]) == 0) {
            if (doit)
                *var = values[i];
            return newval;
        }
    }
    return nullptr;
}

const char *assign_log_error_verbosity(const char *newval, bool doit, GucSource)
{
    static const char *const words[] = {"terse", "default", "verbose"};
    static const int values[] = {ZQERROR_TERSE, ZQERROR_DEFAULT, ZQERROR_VERBOSE};
    return assign_word(&Log_error_verbosity, newval, doit, words, values, 3);
}

const char *assign_log_statement(const char *newval, bool doit, GucSource)
{
    static const char *const words[] = {"none", "ddl", "mod", "all"};
    static const int values[] = {LOGSTMT_NONE, LOGSTMT_DDL, LOGSTMT_MOD, LOGSTMT_ALL};
    return assign_word(&log_statement, newval, doit, words, values, 4);
}

const char *assign_defaultxactisolevel(const char *newval, bool doit, GucSource)
{
    static const char *const words[] = {"serializable", "repeatable read", "read committed",
                                        "read uncommitted"};
    static const int values[] = {XACT_SERIALIZABLE, XACT_REPEATABLE_READ, XACT_READ_COMMITTED,
                                 XACT_READ_UNCOMMITTED};
    return assign_word(&DefaultXactIsoLevel, newval, doit, words, values, 4);
}

/*
 * Splits a comma-separated list of identifiers in place: white space around
 * names is skipped, a double-quoted name keeps its case (two double quotes
 * stand for one), an unquoted name is lower-cased and cut to the identifier
 * length.  False for an empty element, an unterminated quote, or text after
 * a closing quote that is not a separator.
 */
static bool split_identifier_list(char *rawstring, char separator, std::vector<char *> &names)
{
    // The names collected point into rawstring, which must outlive them and is modified. Blank
    // input is a valid list with no names.
    char *nextp = rawstring;
    while (isspace((unsigned char)*nextp))
        nextp++;
    if (*nextp == '\0')
        return true;
    for (;;) {
        char *curname;
        char *endp;
        if (*nextp == '"') {
            curname = nextp + 1;
            for (;;) {
                endp = strchr(nextp + 1, '"');
                if (endp == nullptr)
                    return false;
                if (endp[1] != '"')
                    break;
                // Drops one of two adjacent quotes by moving the rest, with its terminating zero,
                // one place left. For "a""b" in quotes the text becomes a"b, and the search goes
                // on after the quote that was kept.
                memmove(endp, endp + 1, strlen(endp));
                nextp = endp;
            }
            nextp = endp + 1;
        } else {
            curname = nextp;
            while (*nextp && *nextp != separator && !isspace((unsigned char)*nextp))
                nextp++;
            endp = nextp;
            // Catches empty elements, including the one after a trailing comma: "a," sets more,
            // and the next round finds the end of the string right away.
            if (curname == nextp)
                return false;
            for (char *p = curname; p < endp; p++) {
                if (*p >= 'A' && *p <= 'Z')
                    *p += 'a' - 'A';
            }
        }
        while (isspace((unsigned char)*nextp))
            nextp++;
        bool more = false;
        // The separator is examined before the name is terminated, because for an unquoted name
        // endp may point at that very separator.
        if (*nextp == separator) {
            nextp++;
            while (isspace((unsigned char)*nextp))
                nextp++;
            more = true;
        } else if (*nextp != '\0')
            return false;
        *endp = '\0';
        if (endp - curname >= NAMEDATALEN)
            curname[NAMEDATALEN - 1] = '\0';
        names.push_back(curname);
        if (!more)
            break;
    }
    return true;
}

const char *assign_log_destination(const char *value, bool doit, GucSource source)
{
    // The splitter writes into its input, so it works on a copy; the caller's text has to stay as
    // it was, since it is returned as the accepted value.
    std::string raw = value;
    std::vector<char *> names;
    if (!split_identifier_list(raw.data(), ',', names)) {
        if (source > GUC_S_OVERRIDE)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("invalid list syntax for parameter \"log_destination\"")));
        return nullptr;
    }
    // Each word adds its bit, so "stderr, syslog" selects both destinations. Log_destination is
    // assigned only after the whole list has been accepted, so a bad word leaves the old setting
    // in force.
    int newdest = 0;
    for (char *tok : names) {
        if (strcasecmp(tok, "stderr") == 0)
            newdest |= LOG_DESTINATION_STDERR;
        else if (strcasecmp(tok, "syslog") == 0)
            newdest |= LOG_DESTINATION_SYSLOG;
        else {
            if (source > GUC_S_OVERRIDE)
                ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("unrecognized \"log_destination\" key word: \"%s\"", tok)));
            return nullptr;
        }
    }
    if (doit)
        Log_destination = newdest;
    return value;
}

const char *assign_syslog_facility(const char *facility, bool doit, GucSource)
{
    static const char *const names[] = {"LOCAL0", "LOCAL1", "LOCAL2", "LOCAL3",
                                        "LOCAL4", "LOCAL5", "LOCAL6", "LOCAL7"};
    // The position in the list gives the code: LOCAL3 has i = 3 and yields 128 + 24 = 152, which
    // is 19 << 3.
    for (int i = 0; i < 8; i++) {
        if (strcasecmp(facility, names[i]) == 0) {
            /* LOCAL0 is 16 << 3, each next one 8 more; set_syslog_parameters
             * stores the code and reopens the connection. */
            if (doit)
                set_syslog_parameters(syslog_ident_str ? syslog_ident_str : "zequanto",
                                      128 + 8 * i);
            return facility;
        }
    }
    return nullptr;
}

const char *assign_syslog_ident(const char *ident, bool doit, GucSource)
{
    // set_syslog_parameters takes both settings at once, so the facility in force is passed along
    // unchanged, just as assign_syslog_facility passes the current ident.
    if (doit)
        set_syslog_parameters(ident, syslog_facility);
    return ident;
}

const char *assign_canonical_path(const char *newval, bool doit, GucSource)
{
    // A trial run accepts the path as written. When the value is really set, the result is a new
    // malloc'd string that the registry then owns, and the caller's copy is left for the caller to
    // free.
    if (!doit)
        return newval;
    char *canon = strdup(newval);
    if (canon == nullptr)
        return nullptr;
    canonicalize_path(canon);
    return canon;
}

const char *assign_custom_variable_classes(const char *newval, bool doit, GucSource)
{
    // Rebuilds the list without white space or empty words: "foo , bar," becomes "foo,bar". White
    // space inside a word is refused, as in "foo bar", where b follows a word and a space with no
    // comma between.
    std::string buf;
    bool space_after_word = false;
    for (const char *p = newval; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (isspace(c)) {
            if (!buf.empty() && buf.back() != ',')
                space_after_word = true;
            continue;
        }
        if (c == ',') {
            if (!buf.empty() && buf.back() != ',')
                buf += ',';
            space_after_word = false;
            continue;
        }
        if (!isalnum(c) || space_after_word) {
            ereport(LOG,
                    (errcode(ERRCODE_SYNTAX_ERROR),
                     errmsg("invalid syntax for \"custom_variable_classes\": \"%s\"", newval)));
            return nullptr;
        }
        buf += (char)c;
    }
    if (!buf.empty() && buf.back() == ',')
        buf.pop_back();
    // A list with no words left, such as a single comma, is refused without a message of its own.
    if (buf.empty())
        return nullptr;
    if (!doit)
        return newval;
    return strdup(buf.c_str());
}

bool assign_phony_autocommit(bool newval, bool doit, GucSource source)
{
    if (!newval) {
        // Turning autocommit off is refused in all cases; the specific ERROR is raised only for a
        // real change from an interactive source, and otherwise the caller reports the false
        // result.
        if (doit && source > GUC_S_OVERRIDE)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("SET AUTOCOMMIT TO OFF is no longer supported")));
        return false;
    }
    return true;
}

bool assign_stage_log_stats(bool newval, bool, GucSource source)
{
    // Restoring at transaction end uses this source and must not be refused. Variables come back
    // one at a time in name order, so a setting may return to on while log_statement_stats is
    // still on and due to be switched off.
    if (source == GUC_S_OVERRIDE)
        return true;
    if (newval && log_statement_stats) {
        if (source > GUC_S_OVERRIDE)
            ereport(ERROR,
                    (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                     errmsg("cannot enable parameter when \"log_statement_stats\" is true")));
        return false;
    }
    return true;
}

bool assign_log_stats(bool newval, bool, GucSource source)
{
    if (source == GUC_S_OVERRIDE)
        return true;
    // The counterpart of assign_stage_log_stats: whichever side is switched on second is refused.
    // Switching off is accepted on both sides, so a user can always turn one off before enabling
    // the other.
    if (newval && (log_parser_stats || log_planner_stats || log_executor_stats)) {
        if (source > GUC_S_OVERRIDE)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("cannot enable \"log_statement_stats\" when "
                                   "\"log_parser_stats\", \"log_planner_stats\", "
                                   "or \"log_executor_stats\" is true")));
        return false;
    }
    return true;
}

bool assign_transaction_read_only(bool newval, bool, GucSource source)
{
    if (source == GUC_S_OVERRIDE)
        return true;
    // Only the step from read-only to read-write inside a subtransaction is refused. Making a
    // transaction read-only is accepted at any level.
    if (!newval && XactReadOnly && IsSubTransaction()) {
        if (source > GUC_S_OVERRIDE)
            ereport(
                ERROR,
                (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                 errmsg("cannot set transaction read-write mode inside a read-only transaction")));
        return false;
    }
    return true;
}

bool assign_tcp_keepalives_idle(int newval, bool doit, GucSource)
{
    // A real change is applied to the client connection at once, and a nonzero result from the
    // socket call counts as a refusal. A trial run accepts the number without touching the
    // connection.
    return !doit || wz_setkeepalivesidle(newval, MyProcPort) == 0;
}

bool assign_tcp_keepalives_interval(int newval, bool doit, GucSource)
{
    return !doit || wz_setkeepalivesinterval(newval, MyProcPort) == 0;
}

bool assign_tcp_keepalives_count(int newval, bool doit, GucSource)
{
    return !doit || wz_setkeepalivescount(newval, MyProcPort) == 0;
}

const char *show_tcp_keepalives_idle(void)
{
    static char nbuf[16];
    // Asks the connection for the value in effect instead of printing the variable. The buffer is
    // overwritten by the next call, and _ShowOption copies it right away.
    snprintf(nbuf, sizeof(nbuf), "%d", wz_getkeepalivesidle(MyProcPort));
    return nbuf;
}

const char *show_tcp_keepalives_interval(void)
{
    static char nbuf[16];
    snprintf(nbuf, sizeof(nbuf), "%d", wz_getkeepalivesinterval(MyProcPort));
    return nbuf;
}

const char *show_tcp_keepalives_count(void)
{
    static char nbuf[16];
    snprintf(nbuf, sizeof(nbuf), "%d", wz_getkeepalivescount(MyProcPort));
    return nbuf;
}

const char *show_num_temp_buffers(void)
{
    static char nbuf[16];
    // A nonzero NLocBuffer takes precedence over the setting: with NLocBuffer at 0 the configured
    // num_temp_buffers is shown.
    snprintf(nbuf, sizeof(nbuf), "%d", NLocBuffer != 0 ? NLocBuffer : num_temp_buffers);
    return nbuf;
}
