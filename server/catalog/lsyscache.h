/*
 * Catalog lookups: one question about one catalog object, answered from
 * its row in a catalog cache (syscache.h).  Every function gives its cache
 * reference back before returning; strings are new copies in the current
 * memory context.  A missing row gives a neutral value, except where the
 * caller cannot go on without it (an internal ERROR "cache lookup failed
 * for ...").
 *
 * In a process without catalog caches (CacheInitialized false: programs
 * that call type or sort code outside a backend) the lookups of types,
 * operators and operator classes answer from the compiled-in zq_type,
 * zq_operator, zq_opclass, zq_amop and zq_amproc rows (catalog_typetab.h,
 * catalog_optab.h) instead.
 */
#ifndef ZQ_CATALOG_LSYSCACHE_H
#define ZQ_CATALOG_LSYSCACHE_H

#include "server/catalog/catalog_structs.h"
#include "server/foundation/c.h"

struct HeapTupleData;
struct Node;

/* Which I/O function get_type_io_data returns. */
enum IOFuncSelector { IOFunc_input = 0, IOFunc_output = 1, IOFunc_receive = 2, IOFunc_send = 3 };

/* ---- Operators and operator classes ---- */

bool op_in_opclass(Oid opno, Oid opclass);
int get_op_opclass_strategy(Oid opno, Oid opclass);
void get_op_opclass_properties(Oid opno, Oid opclass, int *strategy, Oid *subtype, bool *recheck);
Oid get_opclass_member(Oid opclass, Oid subtype, int16 strategy);
/* Support procedure procnum of the class for the subtype, 0 when none. */
RegProcedure get_opclass_proc(Oid opclass, Oid subtype, int16 procnum);
/* The zq_amop rows that list the operator, copied into a new array (null
 * when there are none); *nrows is their number. */
FormData_zq_amop *get_op_amop_rows(Oid opno, int *nrows);
/* The hash function of a hashable equality operator, or 0. */
RegProcedure get_op_hash_function(Oid opno);
bool opclass_is_btree(Oid opclass);
bool opclass_is_hash(Oid opclass);
RegProcedure get_opcode(Oid opno);
char *get_opname(Oid opno);
void op_input_types(Oid opno, Oid *lefttype, Oid *righttype);
bool op_mergejoinable(Oid opno, Oid *leftOp, Oid *rightOp);
void op_mergejoin_crossops(Oid opno, Oid *ltop, Oid *gtop, RegProcedure *ltproc,
                           RegProcedure *gtproc);
bool op_hashjoinable(Oid opno);
bool op_strict(Oid opno);
char op_volatile(Oid opno);
Oid get_commutator(Oid opno);
Oid get_negator(Oid opno);
RegProcedure get_oprrest(Oid opno);
RegProcedure get_oprjoin(Oid opno);

/* ---- Columns, relations, schemas and roles ---- */

char *get_attname(Oid relid, int16 attnum);
char *get_relid_attribute_name(Oid relid, int16 attnum);
int16 get_attnum(Oid relid, const char *attname);
Oid get_atttype(Oid relid, int16 attnum);
int32 get_atttypmod(Oid relid, int16 attnum);
void get_atttypetypmod(Oid relid, int16 attnum, Oid *typid, int32 *typmod);
int32 get_attavgwidth(Oid relid, int16 attnum);
Oid get_relname_relid(const char *relname, Oid relnamespace);
char *get_rel_name(Oid relid);
Oid get_rel_namespace(Oid relid);
Oid get_rel_type_id(Oid relid);
char get_rel_relkind(Oid relid);
char *get_namespace_name(Oid nspid);
Oid get_roleid(const char *rolname);
/* ERROR 42704 "role \"%s\" does not exist" when there is none. */
Oid get_roleid_checked(const char *rolname);

/* ---- Functions ---- */

char *get_func_name(Oid funcid);
Oid get_func_rettype(Oid funcid);
int get_func_nargs(Oid funcid);
/* The result type; *argtypes a new array of the *nargs argument types. */
Oid get_func_signature(Oid funcid, Oid **argtypes, int *nargs);
bool get_func_retset(Oid funcid);
bool func_strict(Oid funcid);
char func_volatile(Oid funcid);

/* ---- Types ---- */

bool get_typisdefined(Oid typid);
/* The type's length; 0 when the type does not exist. */
int16 get_typlen(Oid typid);
bool get_typbyval(Oid typid);
/* Length and by-value flag; ERROR when the type does not exist. */
void get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval);
void get_typlenbyvalalign(Oid typid, int16 *typlen, bool *typbyval, char *typalign);
/* Everything array and row I/O needs of a type: length, by-value flag,
 * alignment, array delimiter, the I/O parameter to pass and the chosen
 * function (0 when the type has none); ERROR when the type does not exist. */
void get_type_io_data(Oid typid, IOFuncSelector which_func, int16 *typlen, bool *typbyval,
                      char *typalign, char *typdelim, Oid *typioparam, Oid *func);
/* The storage strategy ('p', 'e', 'm', 'x'); 'p' when the type does not
 * exist. */
char get_typstorage(Oid typid);
int32 get_typtypmod(Oid typid);
/* The type's kind ('b', 'c', 'd', 'p'), 0 when it does not exist. */
char get_typtype(Oid typid);
Oid get_typ_typrelid(Oid typid);
/* The element type of an array type (variable length with an element),
 * 0 for any other type. */
Oid get_element_type(Oid typid);
/* The array type whose element is the type, or 0. */
Oid get_array_type(Oid typid);
/* The type's default as an expression tree, or null. */
struct Node *get_typdefault(Oid typid);
/* The type under any chain of domains. */
Oid getBaseType(Oid typid);
/* The typical stored width of a value of the type and typmod. */
int32 get_typavgwidth(Oid typid, int32 typmod);
/* What an I/O function of the type is passed: its element type when it has
 * one, else the type itself. */
Oid getTypeIOParam(struct HeapTupleData *typeTuple);

/* The text input, text output, binary receive and binary send functions of
 * a type, with the I/O parameter to pass (input) or whether the values are
 * varlenas (output).  ERROR when the type is missing, only a shell, or
 * lacks the function. */
void getTypeInputInfo(Oid type, Oid *typInput, Oid *typIOParam);
void getTypeOutputInfo(Oid type, Oid *typOutput, bool *typIsVarlena);
void getTypeBinaryInputInfo(Oid type, Oid *typReceive, Oid *typIOParam);
void getTypeBinaryOutputInfo(Oid type, Oid *typSend, bool *typIsVarlena);

/* ---- Statistics slots ---- */

/* The slot of the statistics row with the wanted kind (and operator when
 * not 0): its values and numbers when asked for; false when none. */
bool get_attstatsslot(struct HeapTupleData *statstuple, Oid atttype, int32 atttypmod, int reqkind,
                      Oid reqop, Datum **values, int *nvalues, float4 **numbers, int *nnumbers);
void free_attstatsslot(Oid atttype, Datum *values, int nvalues, float4 *numbers, int nnumbers);

#endif
