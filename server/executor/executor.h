/*
 * The executor's entry points as portals and utility commands use them:
 * running a planned query, stand-alone tuple slots, rows of text values
 * sent to a destination (SHOW), and the receiver that fills a tuple store.
 *
 * Least versions until the executor exists: execMain_stub.cpp refuses to
 * run plans; execTuples_stub.cpp and tstoreReceiver_stub.cpp work.
 */
#ifndef ZQ_EXECUTOR_EXECUTOR_H
#define ZQ_EXECUTOR_EXECUTOR_H

#include "server/access/common/heaptuple.h"
#include "server/access/common/sdir.h"
#include "server/access/common/tupdesc.h"
#include "server/process/dest.h"
#include "server/storage/buffer/buf.h"

struct QueryDesc;
struct TuplestoreState;

/* Builds the executor state and plan state tree of the query and fills
 * its result descriptor. */
void ExecutorStart(struct QueryDesc *queryDesc, bool explainOnly);
/* Sends count rows (0: all) in the direction to the query's receiver. */
void ExecutorRun(struct QueryDesc *queryDesc, ScanDirection direction, int32 count);
void ExecutorEnd(struct QueryDesc *queryDesc);
void ExecutorRewind(struct QueryDesc *queryDesc);

/* A slot of its own for rows of the descriptor. */
struct TupleTableSlot *MakeSingleTupleTableSlot(TupleDesc tupdesc);
void ExecDropSingleTupleTableSlot(struct TupleTableSlot *slot);
/* Puts a row in the slot (the slot frees it when shouldFree). */
struct TupleTableSlot *ExecStoreTuple(HeapTuple tuple, struct TupleTableSlot *slot, Buffer buffer,
                                      bool shouldFree);
struct TupleTableSlot *ExecClearTuple(struct TupleTableSlot *slot);

/* Rows of text values sent to a receiver. */
typedef struct TupOutputState {
    TupleDesc tupdesc;
    struct TupleTableSlot *slot;
    DestReceiver *dest;
} TupOutputState;
TupOutputState *begin_tup_output_tupdesc(DestReceiver *dest, TupleDesc tupdesc);
/* One row: one C string per column, null for a null value. */
void do_tup_output(TupOutputState *tstate, const char **values);
void end_tup_output(TupOutputState *tstate);

/* A receiver appending every row, copied in tContext, to the store. */
DestReceiver *CreateTuplestoreDestReceiver(struct TuplestoreState *tStore, MemoryContext tContext);

#endif
