/*
 * Schemas and the search path (setting search_path): name resolution along
 * the path, the schema new objects go to, visibility of objects by their
 * unqualified names, and the session's temporary schema (namespace.cpp).
 */
#ifndef ZQ_CATALOG_NAMESPACE_H
#define ZQ_CATALOG_NAMESPACE_H

#include "server/foundation/c.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/guc.h"
#include "server/nodes/list.h"

struct RangeVar;

/* One candidate of a function or operator name, in a singly linked list;
 * args holds nargs argument types (operators: left and right, 0 for a
 * missing side). */
typedef struct NameCandidateData {
    struct NameCandidateData *next;
    int pathpos; /* position of its schema in the path (0 when named) */
    Oid oid;
    int nargs;
    Oid args[1]; /* really nargs of them */
} NameCandidateData;
typedef NameCandidateData *NameCandidateList;

/* The text value of the setting. */
extern char *namespace_search_path;

/* ---- Resolution ---- */

/* The OID of the relation the name denotes; when there is none, 0 with
 * failOK, else ERROR 42P01 "relation \"%s\" does not exist" (with the
 * schema, "relation \"%s.%s\" does not exist"). */
Oid RangeVarGetRelid(const struct RangeVar *relation, bool failOK);
/* The schema a new relation goes to (creating the temporary schema for a
 * temporary one). */
Oid RangeVarGetCreationNamespace(const struct RangeVar *newRelation);
Oid RelnameGetRelid(const char *relname);
Oid TypenameGetTypid(const char *typname);
Oid OpclassnameGetOpcid(Oid amid, const char *opcname);
Oid ConversionGetConid(const char *conname);
/* Candidates of a function name with nargs arguments (-1: any). */
NameCandidateList FuncnameGetCandidates(List *names, int nargs);
/* Candidates of an operator name of the kind ('b', 'l', 'r'; 0: any). */
NameCandidateList OpernameGetCandidates(List *names, char oprkind);
Oid FindConversionByName(List *name);
/* The default conversion procedure between the encodings found along the
 * search path, or 0. */
Oid FindDefaultConversionProc(int32 for_encoding, int32 to_encoding);

void DeconstructQualifiedName(List *names, char **nspname_p, char **objname_p);
/* The schema by name after a USAGE (Explicit) or CREATE (Creation) check. */
Oid LookupExplicitNamespace(const char *nspname);
Oid LookupCreationNamespace(const char *nspname);
/* The schema a new object named by the list goes to; no privilege check. */
Oid QualifiedNameGetCreationNamespace(List *names, char **objname_p);
struct RangeVar *makeRangeVarFromNameList(List *names);
char *NameListToString(List *names);
char *NameListToQuotedString(List *names);

/* ---- Visibility by unqualified name ---- */

bool RelationIsVisible(Oid relid);
bool TypeIsVisible(Oid typid);
bool FunctionIsVisible(Oid funcid);
bool OperatorIsVisible(Oid oprid);
bool OpclassIsVisible(Oid opcid);
bool ConversionIsVisible(Oid conid);

/* ---- Temporary and special schemas ---- */

/* Whether the schema is this session's own temporary schema. */
bool isTempNamespace(Oid namespaceId);
/* Whether it is some session's temporary schema (name "zq_temp_..."). */
bool isAnyTempNamespace(Oid namespaceId);
bool isOtherTempNamespace(Oid namespaceId);
/* The schema searched first while CREATE SCHEMA runs its statements. */
void PushSpecialNamespace(Oid namespaceId);
void PopSpecialNamespace(Oid namespaceId);

/* ---- Life cycle ---- */

void InitializeSearchPath(void);
/* End of a (sub)transaction: the temporary schema made in it. */
void AtEOXact_Namespace(bool isCommit);
void AtEOSubXact_Namespace(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid);
const char *assign_search_path(const char *newval, bool doit, GucSource source);
/* A new copy of the effective path, without the implicit schemas in front
 * of the first explicit one unless includeImplicit. */
List *fetch_search_path(bool includeImplicit);

#endif
