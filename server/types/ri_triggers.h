/*
 * Foreign-key enforcement: the twelve referential-integrity trigger
 * functions (ri_triggers.cpp) and their shared query machinery
 * (ri_querycache.cpp).  This header is what the rest of the server asks of
 * them: which functions are foreign-key triggers, whether an UPDATE left a
 * key unchanged, and the one-query check of a new constraint.
 */
#ifndef ZQ_TYPES_RI_TRIGGERS_H
#define ZQ_TYPES_RI_TRIGGERS_H

#include "server/access/common/heaptuple.h"
#include "server/catalog/rel.h"

struct Trigger;
struct FkConstraint;

/* RI_FKey_trigger_type results. */
constexpr int FK_TRIGGER_NONE = 0;
constexpr int FK_TRIGGER_REFERENCED = 1;  /* PK-side action functions 1646-1655 */
constexpr int FK_TRIGGER_REFERENCING = 2; /* FK-side check functions 1644, 1645 */

int RI_FKey_trigger_type(Oid tgfoid);

/* Whether an UPDATE left the key columns of the referenced (pk) or the
 * referencing (fk) side of the trigger's constraint equal; a null in a
 * key column makes them unequal. */
bool RI_FKey_keyequal_upd_pk(struct Trigger *trigger, Relation pk_rel, HeapTuple old_row,
                             HeapTuple new_row);
bool RI_FKey_keyequal_upd_fk(struct Trigger *trigger, Relation fk_rel, HeapTuple old_row,
                             HeapTuple new_row);

/* Checks every existing row of fk_rel against the new constraint with one
 * outer-join query, raising the violation of the first bad row.  False
 * when it could not run (the current user may not read both tables): the
 * caller then checks row by row. */
bool RI_Initial_Check(struct FkConstraint *fkconstraint, Relation fk_rel, Relation pk_rel);

#endif
