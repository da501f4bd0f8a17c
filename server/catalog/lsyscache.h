/*
 * Convenience lookups in the system catalogs.
 *
 * Only the declarations other modules already call are here; the catalog
 * caches replace the least versions in lsyscache_stub.cpp.
 */
#ifndef ZQ_CATALOG_LSYSCACHE_H
#define ZQ_CATALOG_LSYSCACHE_H

#include "server/foundation/c.h"

/* Length and by-value flag of a type; ERROR when the type does not exist. */
void get_typlenbyval(Oid typid, int16 *typlen, bool *typbyval);

#endif
