/*
 * Printing trees back as SQL.  So far only the quoting of identifiers, a
 * least version in ruleutils_stub.cpp.
 */
#ifndef ZQ_TYPES_RULEUTILS_H
#define ZQ_TYPES_RULEUTILS_H

/* The name itself when it needs no quotes, else a palloc'd copy in double
 * quotes with every double quote doubled. */
const char *quote_identifier(const char *ident);

#endif
