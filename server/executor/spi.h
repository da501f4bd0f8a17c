/*
 * The server programming interface (SPI): how code running inside the
 * server (C functions, trigger functions, procedural languages) runs SQL.
 *
 * A procedure connects (SPI_connect), runs query strings or prepared plans
 * with parameter values (SPI_execute, SPI_prepare, SPI_execute_plan), reads
 * the rows of the last SELECT from SPI_tuptable, opens cursors over plans,
 * and disconnects (SPI_finish).  Connections nest: a procedure called by a
 * query that another procedure runs through SPI opens a connection of its
 * own on top.  Every function and the four result globals are exported with
 * C linkage for loadable modules; invalid calls return (or leave in
 * SPI_result) one of the negative codes below and never raise an error.
 *
 * spi.cpp: the connection stack, plans and execution; spi_rows.cpp: rows,
 * memory, cursors and the names of the result codes.
 */
#ifndef ZQ_EXECUTOR_SPI_H
#define ZQ_EXECUTOR_SPI_H

#include "server/access/common/heaptuple.h"
#include "server/catalog/rel.h"
#include "server/foundation/c.h"
#include "server/foundation/palloc.h"
#include "server/process/portal.h"
#include "server/transam/snapshot.h"

/* Result codes. */
#define SPI_ERROR_CONNECT (-1)
#define SPI_ERROR_COPY (-2)
#define SPI_ERROR_OPUNKNOWN (-3)
#define SPI_ERROR_UNCONNECTED (-4)
#define SPI_ERROR_CURSOR (-5)
#define SPI_ERROR_ARGUMENT (-6)
#define SPI_ERROR_PARAM (-7)
#define SPI_ERROR_TRANSACTION (-8)
#define SPI_ERROR_NOATTRIBUTE (-9)
#define SPI_ERROR_NOOUTFUNC (-10)
#define SPI_ERROR_TYPUNKNOWN (-11)

#define SPI_OK_CONNECT 1
#define SPI_OK_FINISH 2
#define SPI_OK_FETCH 3
#define SPI_OK_UTILITY 4
#define SPI_OK_SELECT 5
#define SPI_OK_SELINTO 6
#define SPI_OK_INSERT 7
#define SPI_OK_DELETE 8
#define SPI_OK_UPDATE 9
#define SPI_OK_CURSOR 10

/* The rows of one execution; the table, its rows and its descriptor all
 * live in tuptabcxt.  Entry i is valid for i < alloced - free. */
typedef struct SPITupleTable {
    MemoryContext tuptabcxt; /* "SPI TupTable" */
    uint32 alloced;
    uint32 free;
    TupleDesc tupdesc;
    HeapTuple *vals;
} SPITupleTable;

/* A prepared plan; its contents are private to spi.cpp. */
typedef struct SPIPlan SPIPlan;

extern "C" {

extern uint32 SPI_processed;
extern Oid SPI_lastoid;
extern SPITupleTable *SPI_tuptable;
extern int SPI_result;

/* ---- Connections ---- */
int SPI_connect(void);
int SPI_finish(void);
void SPI_push(void);
void SPI_pop(void);
void SPI_restore_connection(void);

/* ---- Execution (count 0: no row limit) ---- */
int SPI_execute(const char *src, bool read_only, int count);
int SPI_exec(const char *src, int count);
/* nulls: one character per argument, 'n' null, ' ' not null; null: none. */
int SPI_execute_plan(SPIPlan *plan, Datum *values, const char *nulls, bool read_only, int count);
int SPI_execp(SPIPlan *plan, Datum *values, const char *nulls, int count);
int SPI_execute_snapshot(SPIPlan *plan, Datum *values, const char *nulls, Snapshot snapshot,
                         Snapshot crosscheck_snapshot, bool read_only, int count);

/* ---- Plans ---- */
SPIPlan *SPI_prepare(const char *src, int nargs, Oid *argtypes);
SPIPlan *SPI_saveplan(SPIPlan *plan);
int SPI_freeplan(SPIPlan *plan);
Oid SPI_getargtypeid(SPIPlan *plan, int argIndex);
int SPI_getargcount(SPIPlan *plan);
bool SPI_is_cursor_plan(SPIPlan *plan);

/* ---- Rows and columns ---- */
HeapTuple SPI_copytuple(HeapTuple tuple);
HeapTupleHeader SPI_returntuple(HeapTuple tuple, TupleDesc tupdesc);
HeapTuple SPI_modifytuple(Relation rel, HeapTuple tuple, int natts, int *attnum, Datum *Values,
                          const char *Nulls);
int SPI_fnumber(TupleDesc tupdesc, const char *fname);
char *SPI_fname(TupleDesc tupdesc, int fnumber);
char *SPI_getvalue(HeapTuple tuple, TupleDesc tupdesc, int fnumber);
Datum SPI_getbinval(HeapTuple tuple, TupleDesc tupdesc, int fnumber, bool *isnull);
char *SPI_gettype(TupleDesc tupdesc, int fnumber);
Oid SPI_gettypeid(TupleDesc tupdesc, int fnumber);
char *SPI_getrelname(Relation rel);
char *SPI_getnspname(Relation rel);

/* ---- Memory ---- */
void *SPI_palloc(Size size);
void *SPI_repalloc(void *pointer, Size size);
void SPI_pfree(void *pointer);
void SPI_freetuple(HeapTuple tuple);
void SPI_freetuptable(SPITupleTable *tuptable);

/* ---- Cursors ---- */
Portal SPI_cursor_open(const char *name, SPIPlan *plan, Datum *Values, const char *Nulls,
                       bool read_only);
Portal SPI_cursor_find(const char *name);
void SPI_cursor_fetch(Portal portal, bool forward, int count);
void SPI_cursor_move(Portal portal, bool forward, int count);
void SPI_cursor_close(Portal portal);

/* The name of a result code; unknown codes as "Unrecognized SPI code %d"
 * in a static buffer overwritten by the next such call. */
const char *SPI_result_code_string(int code);

} /* extern "C" */

/* ---- For the server itself ---- */

/* The transaction manager's hooks: the stack goes with the transaction, a
 * connection with the subtransaction that opened it. */
void AtEOXact_SPI(bool isCommit);
void AtEOSubXact_SPI(bool isCommit, SubTransactionId mySubid);

/* The operations of the SPI destination: rows collected into the current
 * connection's SPITupleTable. */
struct DestReceiver;
struct TupleTableSlot;
struct TupleDescData;
void spi_dest_startup(struct DestReceiver *self, int operation, struct TupleDescData *typeinfo);
void spi_printtup(struct TupleTableSlot *slot, struct DestReceiver *self);

#endif
