/*
 * The describe commands (\d and its family, \l, \z): catalog queries
 * printed as tables.
 */
#ifndef ZQ_ZQSH_DESCRIBE_H
#define ZQ_ZQSH_DESCRIBE_H

bool describeAggregates(const char *pattern, bool verbose);
bool describeTablespaces(const char *pattern, bool verbose);
bool describeFunctions(const char *pattern, bool verbose);
bool describeTypes(const char *pattern, bool verbose);
bool describeOperators(const char *pattern);
bool describeRoles(const char *pattern);
bool permissionsList(const char *pattern);
bool objectDescription(const char *pattern);
bool describeTableDetails(const char *pattern, bool verbose);
bool listAllDbs(bool verbose);
/* tabtypes: letters of t (tables), v (views), i (indexes), s (sequences),
 * S (system tables). */
bool listTables(const char *tabtypes, const char *pattern, bool verbose);
bool listDomains(const char *pattern);
bool listConversions(const char *pattern);
bool listCasts(const char *pattern);
bool listSchemas(const char *pattern, bool verbose);

#endif
