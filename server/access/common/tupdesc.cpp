/*
 * Row descriptors: making, copying, comparing and freeing them, filling a
 * column from its type, and building a new table's descriptor from its
 * column definitions.
 *
 * A template descriptor is laid out in one chunk as
 *     TupleDescData | natts pointers | natts attribute records
 * so that FreeTupleDesc frees descriptor and columns with one pfree; only
 * the constraint part (TupleConstr, its arrays and strings) is allocated
 * separately.  Column types come from the type lookups (lsyscache.h).
 */
#include "server/access/common/tupdesc.h"

#include <cstring>

#include "server/catalog/lsyscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/nodes/parsenodes.h"
#include "server/parser/parse_type.h"
#include "server/types/name.h"

/* The row type of descriptors nobody named. */
static const Oid RECORD_TYPE_OID = 2249;

// Sets every field except attrs, which each constructor must assign itself; CreateTupleDesc
// allocates without zeroing, so a field added to TupleDescData needs a value here.
static void init_descriptor_fields(TupleDesc desc, int natts, bool hasoid)
{
    desc->natts = natts;
    desc->constr = nullptr;
    desc->tdtypeid = RECORD_TYPE_OID;
    desc->tdtypmod = -1;
    desc->tdhasoid = hasoid;
}

TupleDesc CreateTemplateTupleDesc(int natts, bool hasoid)
{
    AssertArg(natts >= 0);
    Size attrs_size = (Size)natts * sizeof(Form_zq_attribute);
    Size records_size = (Size)natts * sizeof(FormData_zq_attribute);
    /* Zeroed: the records (padding included) become zq_attribute rows, and
     * no byte of them may carry leftovers of this process into WAL and
     * data files. */
    char *chunk = (char *)palloc0(sizeof(TupleDescData) + attrs_size + records_size);
    TupleDesc desc = (TupleDesc)chunk;
    init_descriptor_fields(desc, natts, hasoid);
    desc->attrs = nullptr;
    if (natts > 0) {
        // The pointer array starts right behind the header and the records right behind the array.
        // With natts 3 the records begin three pointers further on, and attrs[2] leads to
        // records[2]. Both arrays are interior to the chunk and must not be freed or reallocated
        // on their own.
        desc->attrs = (Form_zq_attribute *)(chunk + sizeof(TupleDescData));
        auto *records = (FormData_zq_attribute *)(chunk + sizeof(TupleDescData) + attrs_size);
        for (int i = 0; i < natts; i++)
            desc->attrs[i] = &records[i];
    }
    return desc;
}

// Allocates the header alone, so FreeTupleDesc on the result leaves the attribute array and its
// records to the caller. Column offsets learnt through this descriptor are written into the
// caller's records.
TupleDesc CreateTupleDesc(int natts, bool hasoid, Form_zq_attribute *attrs)
{
    AssertArg(natts >= 0);
    TupleDesc desc = (TupleDesc)palloc(sizeof(TupleDescData));
    init_descriptor_fields(desc, natts, hasoid);
    desc->attrs = natts > 0 ? attrs : nullptr;
    return desc;
}

/* A template with a copy of every column record, the row type and typmod. */
static TupleDesc copy_columns(TupleDesc tupdesc)
{
    TupleDesc desc = CreateTemplateTupleDesc(tupdesc->natts, tupdesc->tdhasoid);
    // The whole record is assigned, attcacheoff included. Offsets already learnt stay valid
    // because the copy has the same columns in the same order; code that changes a column's width
    // or alignment afterwards has to reset them.
    for (int i = 0; i < desc->natts; i++)
        *desc->attrs[i] = *tupdesc->attrs[i];
    desc->tdtypeid = tupdesc->tdtypeid;
    desc->tdtypmod = tupdesc->tdtypmod;
    return desc;
}

TupleDesc CreateTupleDescCopy(TupleDesc tupdesc)
{
    TupleDesc desc = copy_columns(tupdesc);
    // The copy has no constraint part, so flags left set would announce a default or NOT NULL that
    // constr does not back up.
    for (int i = 0; i < desc->natts; i++) {
        desc->attrs[i]->attnotnull = false;
        desc->attrs[i]->atthasdef = false;
    }
    return desc;
}

static char *copy_string(const char *s)
{
    return s != nullptr ? pstrdup(s) : nullptr;
}

// Starting from zeroed memory leaves count 0 and a null array for a kind the source lacks, which
// is the state free_constraints tests for. The strings are duplicated, so source and copy can be
// freed in either order.
static TupleConstr *copy_constraints(const TupleConstr *constr)
{
    auto *cpy = palloc0_object(TupleConstr);
    cpy->has_not_null = constr->has_not_null;
    if (constr->num_defval > 0) {
        cpy->num_defval = constr->num_defval;
        cpy->defval = palloc_array(AttrDefault, constr->num_defval);
        for (int i = 0; i < constr->num_defval; i++) {
            cpy->defval[i].adnum = constr->defval[i].adnum;
            cpy->defval[i].adbin = copy_string(constr->defval[i].adbin);
        }
    }
    if (constr->num_check > 0) {
        cpy->num_check = constr->num_check;
        cpy->check = palloc_array(ConstrCheck, constr->num_check);
        for (int i = 0; i < constr->num_check; i++) {
            cpy->check[i].ccname = copy_string(constr->check[i].ccname);
            cpy->check[i].ccbin = copy_string(constr->check[i].ccbin);
        }
    }
    return cpy;
}

TupleDesc CreateTupleDescCopyConstr(TupleDesc tupdesc)
{
    TupleDesc desc = copy_columns(tupdesc);
    if (tupdesc->constr != nullptr)
        desc->constr = copy_constraints(tupdesc->constr);
    return desc;
}

static void free_string(char *s)
{
    if (s != nullptr)
        pfree(s);
}

// Strings go before the array that holds their pointers, and the arrays before constr itself. The
// loops do nothing when a count is 0.
static void free_constraints(TupleConstr *constr)
{
    for (int i = 0; i < constr->num_defval; i++)
        free_string(constr->defval[i].adbin);
    if (constr->defval != nullptr)
        pfree(constr->defval);
    for (int i = 0; i < constr->num_check; i++) {
        free_string(constr->check[i].ccname);
        free_string(constr->check[i].ccbin);
    }
    if (constr->check != nullptr)
        pfree(constr->check);
    pfree(constr);
}

// The constraint part has to go first, since its pointer lives in the chunk that the last pfree
// releases.
void FreeTupleDesc(TupleDesc tupdesc)
{
    if (tupdesc->constr != nullptr)
        free_constraints(tupdesc->constr);
    pfree(tupdesc);
}

/* ---- Comparison ---- */

static bool equal_strings(const char *a, const char *b)
{
    // Two nulls are equal, a null and a string are not, and strcmp never sees a null.
    if (a == nullptr || b == nullptr)
        return a == b;
    return strcmp(a, b) == 0;
}

// Compares field by field, not with memcmp, because records of equal columns may still differ in
// attrelid or in the offsets learnt so far.
static bool equal_columns(const FormData_zq_attribute *a, const FormData_zq_attribute *b)
{
    return strcmp(NameStr(a->attname), NameStr(b->attname)) == 0 && a->atttypid == b->atttypid &&
           a->attstattarget == b->attstattarget && a->attlen == b->attlen &&
           a->attndims == b->attndims && a->atttypmod == b->atttypmod &&
           a->attbyval == b->attbyval && a->attstorage == b->attstorage &&
           a->attalign == b->attalign && a->attnotnull == b->attnotnull &&
           a->atthasdef == b->atthasdef && a->attisdropped == b->attisdropped &&
           a->attislocal == b->attislocal && a->attinhcount == b->attinhcount;
}

/* Each default of c1 must match the first default of c2 for its column. */
static bool equal_defaults(const TupleConstr *c1, const TupleConstr *c2)
{
    for (int i = 0; i < c1->num_defval; i++) {
        int j = 0;
        // The order of the defaults may differ: with columns 1, 3 in c1 and 3, 1 in c2, the first
        // search passes j = 0 and stops at j = 1. Reaching num_defval means the column has no
        // default in c2, and that is tested before defval[j] is read.
        while (j < c2->num_defval && c2->defval[j].adnum != c1->defval[i].adnum)
            j++;
        if (j == c2->num_defval || !equal_strings(c1->defval[i].adbin, c2->defval[j].adbin))
            return false;
    }
    return true;
}

/* Each check of c1 must appear somewhere among the checks of c2. */
static bool equal_checks(const TupleConstr *c1, const TupleConstr *c2)
{
    for (int i = 0; i < c1->num_check; i++) {
        bool found = false;
        // Name and expression must match in the same entry; an equal name with another expression
        // lets the search go on.
        for (int j = 0; j < c2->num_check && !found; j++)
            found = equal_strings(c1->check[i].ccname, c2->check[j].ccname) &&
                    equal_strings(c1->check[i].ccbin, c2->check[j].ccbin);
        if (!found)
            return false;
    }
    return true;
}

static bool equal_constraints(const TupleConstr *c1, const TupleConstr *c2)
{
    if (c1 == nullptr || c2 == nullptr)
        return c1 == c2;
    // The counts are compared first because both helpers walk only the entries of c1: one check
    // against two would otherwise pass if the one is found.
    return c1->has_not_null == c2->has_not_null && c1->num_defval == c2->num_defval &&
           c1->num_check == c2->num_check && equal_defaults(c1, c2) && equal_checks(c1, c2);
}

bool equalTupleDescs(TupleDesc tupdesc1, TupleDesc tupdesc2)
{
    // Equal natts must be established before the loop, which indexes both attribute arrays with
    // the same i.
    if (tupdesc1->natts != tupdesc2->natts || tupdesc1->tdtypeid != tupdesc2->tdtypeid ||
        tupdesc1->tdhasoid != tupdesc2->tdhasoid)
        return false;
    for (int i = 0; i < tupdesc1->natts; i++)
        if (!equal_columns(tupdesc1->attrs[i], tupdesc2->attrs[i]))
            return false;
    return equal_constraints(tupdesc1->constr, tupdesc2->constr);
}

/* ---- Filling columns ---- */

void TupleDescInitEntry(TupleDesc desc, AttrNumber attributeNumber, const char *attributeName,
                        Oid oidtypeid, int32 typmod, int attdim)
{
    AssertArg(attributeNumber >= 1 && attributeNumber <= desc->natts);
    Form_zq_attribute att = desc->attrs[AttrNumberGetAttrOffset(attributeNumber)];

    att->attrelid = InvalidOid;
    memset(NameStr(att->attname), 0, NAMEDATALEN);
    if (attributeName != nullptr)
        namestrcpy(&att->attname, attributeName);
    att->attstattarget = -1;
    // No offset is known yet. Only this column is reset, so columns are to be filled before rows
    // are read through the descriptor.
    att->attcacheoff = -1;
    att->atttypmod = typmod;
    att->attnum = attributeNumber;
    att->attndims = attdim;
    att->attnotnull = false;
    att->atthasdef = false;
    att->attisdropped = false;
    att->attislocal = true;
    att->attinhcount = 0;

    // These type properties determine the row layout; attlen -1, for example, marks variable-width
    // values, which index entries may compress when attstorage is 'x' or 'm'.
    get_typlenbyvalalign(oidtypeid, &att->attlen, &att->attbyval, &att->attalign);
    att->attstorage = get_typstorage(oidtypeid);
    att->atttypid = oidtypeid;
}

/* Records column attnum's cooked default, allocating room for every column
 * at the first one. */
static void add_default(TupleConstr *constr, int natts, AttrNumber attnum, const char *cooked)
{
    if (constr->defval == nullptr)
        constr->defval = palloc_array(AttrDefault, natts);
    // num_defval doubles as the index of the next free slot. Room for natts entries suffices
    // because BuildDescForRelation adds at most one default per column. The text is duplicated so
    // that the descriptor owns it apart from the column definition.
    constr->defval[constr->num_defval].adnum = attnum;
    constr->defval[constr->num_defval].adbin = pstrdup(cooked);
    constr->num_defval++;
}

TupleDesc BuildDescForRelation(List *schema)
{
    int natts = list_length(schema);
    TupleDesc desc = CreateTemplateTupleDesc(natts, false);
    // Allocated before it is known to be needed, and given up after the loop if no column
    // contributed to it.
    auto *constr = palloc0_object(TupleConstr);

    AttrNumber attnum = 0;
    ListCell *l;
    foreach (l, schema) {
        ColumnDef *entry = (ColumnDef *)lfirst(l);
        // Incremented before use, so the first column gets number 1 and its record is attrs[0].
        attnum++;
        if (entry->typename_->setof)
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("column \"%s\" cannot be declared SETOF", entry->colname)));
        Oid atttypid = typenameTypeId(entry->typename_);
        TupleDescInitEntry(desc, attnum, entry->colname, atttypid, entry->typename_->typmod,
                           list_length(entry->typename_->arrayBounds));

        // This must follow TupleDescInitEntry, which resets these same fields to their defaults
        // (nullable, no default, local, inherited 0 times) and would wipe out the values from the
        // definition.
        Form_zq_attribute att = desc->attrs[attnum - 1];
        att->attnotnull = entry->is_not_null;
        if (entry->is_not_null)
            constr->has_not_null = true;
        if (entry->cooked_default != nullptr) {
            add_default(constr, natts, attnum, entry->cooked_default);
            att->atthasdef = true;
        }
        att->attislocal = entry->is_local;
        att->attinhcount = entry->inhcount;
    }

    // Nothing here adds checks, so these two tests cover all that was collected. With no defaults
    // defval was never allocated, and freeing constr alone is enough.
    if (!constr->has_not_null && constr->num_defval == 0) {
        pfree(constr);
        return desc;
    }
    // Gives back the unused slots: a table of 10 columns with 2 defaults shrinks from 10 entries
    // to 2. At 0 there is no array to shrink, and at natts it already fits exactly.
    if (constr->num_defval > 0 && constr->num_defval < natts)
        constr->defval = repalloc_array(constr->defval, constr->num_defval);
    desc->constr = constr;
    return desc;
}
