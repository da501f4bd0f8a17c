/*
 * Convenience lookups in the system catalogs: one question about one
 * object, answered from its catalog row.
 *
 * Only the declarations other modules already call are here.  Until the
 * catalog caches exist, the type lookups answer from the compiled-in zq_type
 * rows (lsyscache_stub.cpp), so they know the built-in types only.
 */
#ifndef ZQ_CATALOG_LSYSCACHE_H
#define ZQ_CATALOG_LSYSCACHE_H

#include "server/foundation/c.h"

/* Which I/O function get_type_io_data returns. */
enum IOFuncSelector { IOFunc_input = 0, IOFunc_output = 1, IOFunc_receive = 2, IOFunc_send = 3 };

/* The type's length; 0 when the type does not exist. */
int16 get_typlen(Oid typid);
/* Length and by-value flag; ERROR when the type does not exist. */
void get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval);
/* Length, by-value flag and alignment code; ERROR when the type does not
 * exist. */
void get_typlenbyvalalign(Oid typid, int16 *typlen, bool *typbyval, char *typalign);
/* The storage strategy ('p', 'e', 'm', 'x'); ERROR when the type does not
 * exist. */
char get_typstorage(Oid typid);
/* Everything array and row I/O needs of a type: length, by-value flag,
 * alignment, array delimiter, the I/O parameter to pass and the chosen
 * function (0 when the type has none); ERROR when the type does not exist. */
void get_type_io_data(Oid typid, IOFuncSelector which_func, int16 *typlen, bool *typbyval,
                      char *typalign, char *typdelim, Oid *typioparam, Oid *func);
/* The element type of an array type (variable length with an element),
 * 0 for any other type. */
Oid get_element_type(Oid typid);
/* The type under any chain of domains. */
Oid getBaseType(Oid typid);
/* The type's kind ('b', 'c', 'd', 'p'), 0 when it does not exist. */
char get_typtype(Oid typid);

/* The text input, text output, binary receive and binary send functions of
 * a type, with the I/O parameter to pass (input) or whether the values are
 * varlenas (output).  ERROR when the type is missing, only a shell, or
 * lacks the function. */
void getTypeInputInfo(Oid type, Oid *typInput, Oid *typIOParam);
void getTypeOutputInfo(Oid type, Oid *typOutput, bool *typIsVarlena);
void getTypeBinaryInputInfo(Oid type, Oid *typReceive, Oid *typIOParam);
void getTypeBinaryOutputInfo(Oid type, Oid *typSend, bool *typIsVarlena);

#endif
