/*
 * What the definition commands share: reading option lists (DefElem items
 * each taken at most once), changing a settings array by SET or RESET, and
 * rewriting some columns of a catalog row.
 */
#ifndef ZQ_COMMANDS_CMDSUPPORT_H
#define ZQ_COMMANDS_CMDSUPPORT_H

#include "server/access/htup.h"
#include "server/nodes/parsenodes.h"
#include "server/catalog/rel.h"

/* Records item in *slot; ERROR 42601 "conflicting or redundant options"
 * when the slot already holds an item. */
void take_option_once(DefElem **slot, DefElem *item);

/* The internal error for an option name the grammar cannot produce. */
[[noreturn]] void unrecognized_option(const DefElem *item);

/* An integer option's value (a flag is true when not 0). */
int option_int(const DefElem *item);
/* A string option's value. */
const char *option_string(const DefElem *item);

/* A settings array (of a role or database) after SET (value given) or
 * RESET (value null) of the variable; null for RESET ALL or when no
 * entry is left. */
struct ArrayValue *ChangedSettingsArray(struct ArrayValue *current, const char *varName,
                                        const char *value);

/* Replaces the marked columns of a catalog row (a copy the caller holds)
 * and updates the catalog's indexes. */
void UpdateCatalogRow(Relation rel, HeapTuple tuple, Datum *values, bool *nulls, bool *replace);

#endif
