/*
 * Predicate proofs (util/predtest.cpp): whether conditions imply or
 * refute a predicate, for partial indexes and constraint exclusion.
 */
#ifndef ZQ_OPTIMIZER_PREDTEST_H
#define ZQ_OPTIMIZER_PREDTEST_H

struct List;

/* True when the implicit AND of the clauses (bare or RestrictInfos)
 * implies every item of the predicate list; an empty predicate is implied
 * by anything. */
bool predicate_implied_by(struct List *predicate_list, struct List *restrictinfo_list);
/* True when the clauses prove the AND of the predicate list false. */
bool predicate_refuted_by(struct List *predicate_list, struct List *restrictinfo_list);

#endif
