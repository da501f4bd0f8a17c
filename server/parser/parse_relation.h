/*
 * The range table of a query level: adding entries for relations,
 * sub-selects, functions and joins; finding them by reference name and
 * their columns by name; expanding an entry into its columns.
 */
#ifndef ZQ_PARSER_PARSE_RELATION_H
#define ZQ_PARSER_PARSE_RELATION_H

#include "server/parser/parse_node.h"

struct RelationData;

int RTERangeTablePosn(ParseState *pstate, RangeTblEntry *rte, int *sublevels_up);
RangeTblEntry *GetRTEByRangeTablePosn(ParseState *pstate, int varno, int sublevels_up);
Var *make_var(ParseState *pstate, RangeTblEntry *rte, int attrno);

RangeTblEntry *refnameRangeTblEntry(ParseState *pstate, const char *schemaname, const char *refname,
                                    int *sublevels_up);
void checkNameSpaceConflicts(ParseState *pstate, List *namespace1, List *namespace2);
Node *scanRTEForColumn(ParseState *pstate, RangeTblEntry *rte, char *colname);
Node *colNameToVar(ParseState *pstate, char *colname, bool localonly);
Node *qualifiedNameToVar(ParseState *pstate, char *schemaname, char *refname, char *colname,
                         bool implicitRTEOK);

RangeTblEntry *addRangeTableEntry(ParseState *pstate, RangeVar *relation, Alias *alias, bool inh,
                                  bool inFromCl);
RangeTblEntry *addRangeTableEntryForRelation(ParseState *pstate, struct RelationData *rel,
                                             Alias *alias, bool inh, bool inFromCl);
RangeTblEntry *addRangeTableEntryForSubquery(ParseState *pstate, Query *subquery, Alias *alias,
                                             bool inFromCl);
RangeTblEntry *addRangeTableEntryForFunction(ParseState *pstate, char *funcname, Node *funcexpr,
                                             RangeFunction *rangefunc, bool inFromCl);
RangeTblEntry *addRangeTableEntryForJoin(ParseState *pstate, List *colnames, JoinType jointype,
                                         List *aliasvars, Alias *alias, bool inFromCl);
void addRTEtoQuery(ParseState *pstate, RangeTblEntry *rte, bool addToJoinList,
                   bool addToRelNameSpace, bool addToVarNameSpace);
RangeTblEntry *addImplicitRTE(ParseState *pstate, RangeVar *relation);
/* Whether FOR UPDATE / FOR SHARE of this level or an outer one covers the
 * reference name. */
bool isLockedRel(ParseState *pstate, char *refname);

/* The entry's columns as names (String values) and/or expressions. */
void expandRTE(RangeTblEntry *rte, int rtindex, int sublevels_up, bool include_dropped,
               List **colnames, List **colvars);
/* A target list of all live columns of the entry, for "*". */
List *expandRelAttrs(ParseState *pstate, RangeTblEntry *rte, int rtindex, int sublevels_up);

char *get_rte_attribute_name(RangeTblEntry *rte, AttrNumber attnum);
void get_rte_attribute_type(RangeTblEntry *rte, AttrNumber attnum, Oid *vartype, int32 *vartypmod);
bool get_rte_attribute_is_dropped(RangeTblEntry *rte, AttrNumber attnum);
TargetEntry *get_tle_by_resno(List *tlist, AttrNumber resno);

int attnameAttNum(struct RelationData *rd, const char *attname, bool sysColOK);
int specialAttNum(const char *attname);
const char *attnumAttName(struct RelationData *rd, int attid);
Oid attnumTypeId(struct RelationData *rd, int attid);

#endif
