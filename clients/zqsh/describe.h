/*
 * The describe commands (\d and its family, \l, \z): catalog queries
 * printed as tables, and the translation of the user's name patterns into
 * SQL conditions.
 *
 * Every query reads the catalogs through the schema zq_catalog, so it
 * works whatever the search path is.  Each command returns true on
 * success and false when one of its queries failed (ZQSHexec has then
 * reported why).
 */
#ifndef ZQ_ZQSH_DESCRIBE_H
#define ZQ_ZQSH_DESCRIBE_H

#include "clients/libwz/wzexpbuffer.h"

bool describeAggregates(const char *pattern, bool verbose);
bool describeTablespaces(const char *pattern, bool verbose);
bool describeFunctions(const char *pattern, bool verbose);
bool describeTypes(const char *pattern, bool verbose);
bool describeOperators(const char *pattern);
bool describeRoles(const char *pattern);
bool permissionsList(const char *pattern);
bool objectDescription(const char *pattern);
bool listAllDbs(bool verbose);
/* tabtypes: letters of t (tables), v (views), i (indexes), s (sequences),
 * S (system tables). */
bool listTables(const char *tabtypes, const char *pattern, bool verbose);
bool listDomains(const char *pattern);
bool listConversions(const char *pattern);
bool listCasts(const char *pattern);
bool listSchemas(const char *pattern, bool verbose);

/* describe_table.cpp: \d PATTERN describes every matching relation. */
bool describeTableDetails(const char *pattern, bool verbose);
bool describeOneTableDetails(const char *schemaname, const char *relationname, const char *oid,
                             bool verbose);

/* describe_pattern.cpp: appends to buf the conditions that match the
 * pattern (null: only the visibility rule), each introduced by "WHERE "
 * while the query has no WHERE clause yet (have_where), else by
 * "      AND ".  A pattern "s.n" matches n in schema s whether visible or
 * not; a pattern without a dot matches what the visibility rule shows.
 * Outside double quotes letters fold to lower case, "*" and "?" are
 * wildcards and "." separates the schema; everything else, and
 * everything inside quotes, stands for itself (force_escape also makes
 * regular-expression characters stand for themselves outside quotes).
 * schemavar, altnamevar and visibilityrule may be null.  Returns whether
 * the query now has a WHERE clause. */
bool processNamePattern(WZExpBuffer buf, const char *pattern, bool have_where, bool force_escape,
                        const char *schemavar, const char *namevar, const char *altnamevar,
                        const char *visibilityrule);

#endif
