/*
 * Least version of the row descriptors, until the tuple code exists: the
 * constructors composite values need, without constraints.
 */
#include "server/access/tupdesc.h"

#include "server/foundation/palloc.h"

// Builds each descriptor as one zeroed block of header, pointer array and column records; copying
// uses the same constructor, so one pfree releases everything.
static const Oid RECORD_TYPE = 2249;

TupleDesc CreateTemplateTupleDesc(int natts, bool hasoid)
{
    Assert(natts >= 0);
    Size attrs_size = (Size)natts * sizeof(Form_zq_attribute);
    char *chunk = (char *)palloc0(sizeof(struct tupleDesc) + attrs_size +
                                  (Size)natts * sizeof(FormData_zq_attribute));
    TupleDesc desc = (TupleDesc)chunk;
    desc->natts = natts;
    // With no columns the address would lie just past the block, so attrs is null instead.
    desc->attrs = natts > 0 ? (Form_zq_attribute *)(chunk + sizeof(struct tupleDesc)) : nullptr;
    // With natts 3, the records follow the header and three pointers, and attrs[2] points at
    // records[2].
    auto *records = (FormData_zq_attribute *)(chunk + sizeof(struct tupleDesc) + attrs_size);
    for (int i = 0; i < natts; i++)
        desc->attrs[i] = &records[i];
    desc->constr = nullptr;
    desc->tdtypeid = RECORD_TYPE;
    desc->tdtypmod = -1;
    desc->tdhasoid = hasoid;
    return desc;
}

TupleDesc CreateTupleDescCopy(TupleDesc tupdesc)
{
    TupleDesc desc = CreateTemplateTupleDesc(tupdesc->natts, tupdesc->tdhasoid);
    for (int i = 0; i < desc->natts; i++) {
        *desc->attrs[i] = *tupdesc->attrs[i];
        // The assignment above carried these flags over, but the copy's constr is null.
        desc->attrs[i]->attnotnull = false;
        desc->attrs[i]->atthasdef = false;
    }
    desc->tdtypeid = tupdesc->tdtypeid;
    desc->tdtypmod = tupdesc->tdtypmod;
    return desc;
}

void FreeTupleDesc(TupleDesc tupdesc)
{
    // Column pointers taken from attrs dangle after this.
    pfree(tupdesc);
}
