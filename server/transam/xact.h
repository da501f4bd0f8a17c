/*
 * Transactions: the isolation levels, the read-only and commit-delay
 * settings, and the nesting level of the current transaction.  Least
 * versions in xact_stub.cpp until the transaction manager exists.
 */
#ifndef ZQ_TRANSAM_XACT_H
#define ZQ_TRANSAM_XACT_H

/* Isolation levels */
#define XACT_READ_UNCOMMITTED 0
#define XACT_READ_COMMITTED 1
#define XACT_REPEATABLE_READ 2
#define XACT_SERIALIZABLE 3

extern int DefaultXactIsoLevel;
extern bool DefaultXactReadOnly, XactReadOnly;
/* Commit delay in microseconds, and the other open transactions needed. */
extern int CommitDelay, CommitSiblings;

/* Nesting depth of the current transaction: 0 outside any, 1 for the top
 * level, one more per open subtransaction. */
int GetCurrentTransactionNestLevel(void);
bool IsSubTransaction(void);

/* Test hook of the stand-in: the nesting level the two functions above
 * report (no transactions exist yet). */
extern int xact_stub_nest_level;

#endif
