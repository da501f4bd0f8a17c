/*
 * Internals shared by the foreign-key trigger functions (ri_triggers.cpp)
 * and their query machinery (ri_querycache.cpp).
 *
 * A foreign key is described entirely by its trigger's arguments:
 * constraint name, fk table name, pk table name, match type text, then one
 * (fk column, pk column) name pair per key column.  Each generated
 * statement is identified by an RIQueryKey: which trigger built it, what
 * kind of statement it is and the column numbers of both sides, so that
 * its prepared plan can be found again in the per-backend cache.
 */
#ifndef ZQ_TYPES_RI_INTERNAL_H
#define ZQ_TYPES_RI_INTERNAL_H

#include "server/access/common/heaptuple.h"
#include "server/catalog/rel.h"
#include "server/executor/spi.h"
#include "server/foundation/fmgr.h"

struct Trigger;

namespace zq_ri {

constexpr int RI_MAX_NUMKEYS = 32;
constexpr int RI_FIRST_ATTNAME_ARGNO = 4;
constexpr int RI_MAX_ARGUMENTS = RI_FIRST_ATTNAME_ARGNO + RI_MAX_NUMKEYS * 2;
constexpr int RI_CONSTRAINT_NAME_ARGNO = 0;
constexpr int RI_FK_RELNAME_ARGNO = 1;
constexpr int RI_PK_RELNAME_ARGNO = 2;
constexpr int RI_MATCH_TYPE_ARGNO = 3;

constexpr int RI_KEYPAIR_FK_IDX = 0;
constexpr int RI_KEYPAIR_PK_IDX = 1;

/* Which side's columns a key operation reads. */
enum RIKeySide { RI_FK_SIDE = 0, RI_PK_SIDE = 1 };

enum RIMatchType { RI_MATCH_UNSPECIFIED = 0, RI_MATCH_FULL = 1, RI_MATCH_PARTIAL = 2 };

enum RIKeyNullState { RI_KEYS_ALL_NULL = 0, RI_KEYS_SOME_NULL = 1, RI_KEYS_NONE_NULL = 2 };

/* Events a function accepts (ri_CheckTrigger). */
enum RIExpectedEvent {
    RI_TRIGTYPE_INSERT = 1,
    RI_TRIGTYPE_UPDATE = 2,
    RI_TRIGTYPE_INUP = 3,
    RI_TRIGTYPE_DELETE = 4
};

enum RIQueryKind {
    RI_PLAN_CHECK_LOOKUPPK_NOCOLS = 1,
    RI_PLAN_CHECK_LOOKUPPK = 2,
    RI_PLAN_CASCADE_DEL_DODELETE = 3,
    RI_PLAN_CASCADE_UPD_DOUPDATE = 4,
    RI_PLAN_NOACTION_DEL_CHECKREF = 5,
    RI_PLAN_NOACTION_UPD_CHECKREF = 6,
    RI_PLAN_RESTRICT_DEL_CHECKREF = 7,
    RI_PLAN_RESTRICT_UPD_CHECKREF = 8,
    RI_PLAN_SETNULL_DEL_DOUPDATE = 9,
    RI_PLAN_SETNULL_UPD_DOUPDATE = 10,
    RI_PLAN_KEYEQUAL_UPD = 11
};

constexpr int32 RI_CONSTRAINT_FOREIGN = 1;

/* Zero-filled before use and hashed as a whole, so unused pairs are 0. */
struct RIQueryKey {
    int32 constr_type;
    Oid constr_id;
    int32 constr_queryno;
    Oid fk_relid;
    Oid pk_relid;
    int32 nkeypairs;
    int16 keypair[RI_MAX_NUMKEYS][2];
};
static_assert(sizeof(RIQueryKey) == 152, "RIQueryKey is hashed bytewise with no padding");

/* One call of a trigger function, as the RI code reads it. */
struct RICall {
    const char *funcname;
    Relation rel;        /* the table the trigger is on */
    HeapTuple trigtuple; /* new row for INSERT, old row otherwise */
    HeapTuple newtuple;  /* UPDATE only */
    Buffer trigbuf, newbuf;
    struct Trigger *trigger;
    Oid tgoid;
    const char *tgname;
    Oid tgconstrrelid;
    int tgnargs;
    char **tgargs;
};

/* Validates how the function was called and reads its call data. */
RICall ri_CheckTrigger(FunctionCallInfo fcinfo, const char *funcname, int tgkind);
int ri_DetermineMatchType(const char *str);

void ri_BuildQueryKeyFull(RIQueryKey *key, Oid constr_id, int32 constr_queryno, Relation fk_rel,
                          Relation pk_rel, int argc, char **argv);
void ri_BuildQueryKeyPkCheck(RIQueryKey *key, Oid constr_id, int32 constr_queryno,
                             Relation pk_rel, int argc, char **argv);
int ri_NullCheck(Relation rel, HeapTuple tup, const RIQueryKey *key, int pairidx);

SPIPlan *ri_FetchPreparedPlan(const RIQueryKey *key);
SPIPlan *ri_PlanCheck(const char *querystr, int nargs, Oid *argtypes, const RIQueryKey *qkey,
                      Relation fk_rel, Relation pk_rel, bool cache_plan);
bool ri_PerformCheck(const RIQueryKey *qkey, SPIPlan *qplan, Relation fk_rel, Relation pk_rel,
                     HeapTuple old_tuple, HeapTuple new_tuple, bool detectNewRows,
                     int expect_OK, const char *constrname);
[[noreturn]] void ri_ReportViolation(const RIQueryKey *qkey, const char *constrname,
                                     Relation pk_rel, Relation fk_rel, HeapTuple violator,
                                     TupleDesc tupdesc, bool spi_err);

bool ri_KeysEqual(Relation rel, HeapTuple oldtup, HeapTuple newtup, const RIQueryKey *key,
                  int pairidx);
bool ri_AllKeysUnequal(Relation rel, HeapTuple oldtup, HeapTuple newtup, const RIQueryKey *key,
                       int pairidx);
bool ri_OneKeyEqual(Relation rel, int column, HeapTuple oldtup, HeapTuple newtup,
                    const RIQueryKey *key, int pairidx);

/* Appends the quoted name, every double quote doubled. */
void quoteOneName(StringInfo buf, const char *name);
/* Appends "schema"."relation". */
void quoteRelationName(StringInfo buf, Relation rel);

void ri_spi_connect(void);
void ri_spi_finish(void);
[[noreturn]] void ri_partial_not_implemented(void);

/* Acts as the given role until the end of the scope, on every exit. */
class RIUserGuard {
public:
    explicit RIUserGuard(Oid role);
    ~RIUserGuard();
    RIUserGuard(const RIUserGuard &) = delete;
    RIUserGuard &operator=(const RIUserGuard &) = delete;

private:
    Oid saved_;
};

} // namespace zq_ri

#endif
