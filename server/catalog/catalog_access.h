/*
 * The catalog caches serve what the runtime foundation reads from the
 * catalogs (function rows, language handlers, default conversions, the
 * superuser flag of roles) once they exist.
 */
#ifndef ZQ_CATALOG_CATALOG_ACCESS_H
#define ZQ_CATALOG_CATALOG_ACCESS_H

/* Points the foundation's catalog hooks at the catalog caches. */
void InstallCatalogAccess(void);

#endif
