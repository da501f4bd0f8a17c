/*
 * Index definition: DefineIndex checks a request, chooses operator classes
 * and a name, and hands an IndexInfo to index_create; the naming helpers
 * serve constraint and sequence names too.
 *
 * What exists so far is the core that catalog loading and plain column
 * indexes need: named columns with default or named operator classes.
 * Key expressions, partial-index predicates, named tablespaces and
 * primary keys over columns that still need NOT NULL are refused until
 * expression analysis and the table commands exist.
 */
#include "server/commands/indexcmds.h"

#include <cstdio>
#include <cstring>

#include "server/access/common/indextuple.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_ids.h"
#include "server/catalog/index.h"
#include "server/catalog/lsyscache.h"
#include "server/catalog/namespace.h"
#include "server/catalog/relcache.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/mbutils.h"
#include "server/foundation/miscadmin.h"
#include "server/nodes/list.h"
#include "server/nodes/nodes.h"
#include "server/nodes/value.h"
#include "server/parser/parse_coerce.h"
#include "server/types/format_type.h"

namespace
{

/* Operator class names of old releases that mean "the default". */
constexpr const char *kObsoleteOpclassNames[] = {"network_ops", "timespan_ops",  "datetime_ops",
                                                 "lztext_ops",  "timestamp_ops", "bigbox_ops"};

void not_yet(const char *what)
{
    ereport(ERROR,
            (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("%s are not available yet", what)));
}

Oid GetIndexOpClass(List *opclass, Oid attrType, const char *accessMethodName, Oid accessMethodId)
{
    if (list_length(opclass) == 1) {
        const char *claname = strVal(linitial(opclass));
        for (const char *obsolete : kObsoleteOpclassNames)
            if (strcmp(claname, obsolete) == 0)
                opclass = NIL;
    }
    if (opclass == NIL) {
        Oid opClassId = GetDefaultOpClass(attrType, accessMethodId);
        if (!OidIsValid(opClassId))
            ereport(ERROR,
                    (errcode(ERRCODE_UNDEFINED_OBJECT),
                     errmsg("data type %s has no default operator class for access method \"%s\"",
                            format_type_be(attrType), accessMethodName),
                     errhint("You must specify an operator class for the index or define a "
                             "default operator class for the data type.")));
        return opClassId;
    }
    if (list_length(opclass) != 1)
        not_yet("schema-qualified operator class names");
    const char *opcname = strVal(linitial(opclass));
    Oid opClassId = OpclassnameGetOpcid(accessMethodId, opcname);
    if (!OidIsValid(opClassId))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("operator class \"%s\" does not exist for access method \"%s\"",
                               opcname, accessMethodName)));
    HeapTuple tup = SearchSysCache(CACHE_OPCLASS_BY_OID, ObjectIdGetDatum(opClassId), 0, 0, 0);
    if (!HeapTupleIsValid(tup))
        elog(ERROR, "cache lookup failed for opclass %u", opClassId);
    Oid opInputType = ((Form_zq_opclass)GETSTRUCT(tup))->opcintype;
    ReleaseSysCache(tup);
    if (!IsBinaryCoercible(attrType, opInputType))
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("operator class \"%s\" does not accept data type %s", opcname,
                               format_type_be(attrType))));
    return opClassId;
}

/* The key columns and their operator classes. */
void ComputeIndexAttrs(IndexInfo *indexInfo, Oid *classOidP, List *attList, Oid relId,
                       const char *accessMethodName, Oid accessMethodId, bool isconstraint)
{
    int attn = 0;
    ListCell *lc;
    foreach (lc, attList) {
        auto *attribute = (IndexElem *)lfirst(lc);
        if (attribute->name == nullptr)
            not_yet("index expressions");
        HeapTuple atttuple = SearchSysCacheAttName(relId, attribute->name);
        if (!HeapTupleIsValid(atttuple)) {
            if (isconstraint)
                ereport(ERROR,
                        (errcode(ERRCODE_UNDEFINED_COLUMN),
                         errmsg("column \"%s\" named in key does not exist", attribute->name)));
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("column \"%s\" does not exist", attribute->name)));
        }
        auto *attform = (Form_zq_attribute)GETSTRUCT(atttuple);
        indexInfo->ii_KeyAttrNumbers[attn] = attform->attnum;
        Oid atttype = attform->atttypid;
        ReleaseSysCache(atttuple);
        classOidP[attn] =
            GetIndexOpClass(attribute->opclass, atttype, accessMethodName, accessMethodId);
        attn++;
    }
}

/* A primary key's columns must exist and be NOT NULL already. */
void CheckPrimaryKeyColumns(Relation rel, List *attributeList)
{
    ListCell *lc;
    foreach (lc, attributeList) {
        auto *key = (IndexElem *)lfirst(lc);
        if (key->expr != nullptr)
            ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                            errmsg("primary keys cannot be expressions")));
        HeapTuple atttuple = SearchSysCacheAttName(RelationGetRelid(rel), key->name);
        if (!HeapTupleIsValid(atttuple))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("column \"%s\" named in key does not exist", key->name)));
        auto *attform = (Form_zq_attribute)GETSTRUCT(atttuple);
        bool needsNotNull = attform->attnum > 0 && !attform->attnotnull;
        ReleaseSysCache(atttuple);
        if (needsNotNull)
            not_yet("primary keys over columns that allow nulls");
    }
}

} // namespace

void DefineIndex(RangeVar *heapRelation, char *indexRelationName, Oid indexRelationId,
                 char *accessMethodName, char *tableSpaceName, List *attributeList, Expr *predicate,
                 List *rangetable, bool unique, bool primary, bool isconstraint,
                 bool is_alter_table, bool check_rights, bool skip_build, bool quiet)
{
    (void)check_rights; /* every role may create indexes until privileges exist */
    int numberOfAttributes = list_length(attributeList);
    if (numberOfAttributes <= 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
                        errmsg("must specify at least one column")));
    if (numberOfAttributes > INDEX_MAX_KEYS)
        ereport(ERROR, (errcode(ERRCODE_TOO_MANY_COLUMNS),
                        errmsg("cannot use more than %d columns in an index", INDEX_MAX_KEYS)));

    Relation rel = heap_openrv(heapRelation, ShareLock);
    char relkind = rel->classRow->relkind;
    if (relkind != 'r' && !(relkind == 'u' && IsBootstrapProcessingMode()))
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a table", heapRelation->relname)));
    Oid relationId = RelationGetRelid(rel);
    Oid namespaceId = RelationGetNamespace(rel);

    if (tableSpaceName != nullptr)
        not_yet("index tablespaces");
    Oid tablespaceId = rel->classRow->relisshared ? GLOBALTABLESPACE_OID : InvalidOid;

    if (indexRelationName == nullptr) {
        const char *firstcol = ((IndexElem *)linitial(attributeList))->name;
        indexRelationName =
            primary
                ? ChooseRelationName(RelationGetRelationName(rel), nullptr, "pkey", namespaceId)
                : ChooseRelationName(RelationGetRelationName(rel), firstcol, "key", namespaceId);
    }

    HeapTuple amtuple =
        SearchSysCache(CACHE_AM_BY_NAME, CStringGetDatum(accessMethodName), 0, 0, 0);
    if (!HeapTupleIsValid(amtuple))
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                        errmsg("access method \"%s\" does not exist", accessMethodName)));
    Oid accessMethodId = HeapTupleGetOid(amtuple);
    auto *accessMethodForm = (Form_zq_am)GETSTRUCT(amtuple);
    if (unique && !accessMethodForm->amuniqueok)
        ereport(ERROR,
                (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                 errmsg("access method \"%s\" does not support unique indexes", accessMethodName)));
    if (numberOfAttributes > 1 && !accessMethodForm->ammulticolok)
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("access method \"%s\" does not support multicolumn indexes",
                               accessMethodName)));
    ReleaseSysCache(amtuple);

    if (rangetable != NIL || predicate != nullptr)
        not_yet("index predicates");

    if (primary) {
        if (is_alter_table && relationHasPrimaryKey(rel))
            ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                            errmsg("multiple primary keys for table \"%s\" are not allowed",
                                   RelationGetRelationName(rel))));
        CheckPrimaryKeyColumns(rel, attributeList);
    }

    IndexInfo *indexInfo = makeNode(IndexInfo);
    indexInfo->ii_NumIndexAttrs = numberOfAttributes;
    indexInfo->ii_KeyAttrNumbers = palloc_array(AttrNumber, INDEX_MAX_KEYS);
    indexInfo->ii_Unique = unique;
    Oid *classObjectId = palloc_array(Oid, numberOfAttributes);
    ComputeIndexAttrs(indexInfo, classObjectId, attributeList, relationId, accessMethodName,
                      accessMethodId, isconstraint);

    heap_close(rel, NoLock);

    if (isconstraint && !quiet)
        ereport(NOTICE, (errmsg("%s %s will create implicit index \"%s\" for table \"%s\"",
                                is_alter_table ? "ALTER TABLE / ADD" : "CREATE TABLE /",
                                primary ? "PRIMARY KEY" : "UNIQUE", indexRelationName,
                                RelationGetRelationName(rel))));

    index_create(relationId, indexRelationName, indexRelationId, indexInfo, accessMethodId,
                 tablespaceId, classObjectId, primary, isconstraint, false, skip_build);
    setRelhasindex(relationId, true, primary, InvalidOid);
}

bool relationHasPrimaryKey(Relation rel)
{
    List *indexoidlist = RelationGetIndexList(rel);
    bool result = false;
    ListCell *lc;
    foreach (lc, indexoidlist) {
        HeapTuple indexTuple =
            SearchSysCache(CACHE_INDEX_BY_RELID, ObjectIdGetDatum(lfirst_oid(lc)), 0, 0, 0);
        if (!HeapTupleIsValid(indexTuple))
            elog(ERROR, "cache lookup failed for index %u", lfirst_oid(lc));
        result = ((Form_zq_index)GETSTRUCT(indexTuple))->indisprimary;
        ReleaseSysCache(indexTuple);
        if (result)
            break;
    }
    list_free(indexoidlist);
    return result;
}

Oid GetDefaultOpClass(Oid type_id, Oid am_id)
{
    CatCacheList *catlist =
        SearchSysCacheList(CACHE_OPCLASS_BY_AM_NAME_NSP, 1, ObjectIdGetDatum(am_id), 0, 0, 0);
    Oid result = InvalidOid;
    for (int i = 0; i < catlist->memberCount; i++) {
        HeapTuple tuple = &catlist->members[i]->tuple;
        auto *opclass = (Form_zq_opclass)GETSTRUCT(tuple);
        if (opclass->opcdefault && opclass->opcintype == type_id) {
            result = HeapTupleGetOid(tuple);
            break;
        }
    }
    ReleaseCatCacheList(catlist);
    return result;
}

char *makeObjectName(const char *name1, const char *name2, const char *label)
{
    int name1chars = (int)strlen(name1);
    int name2chars = name2 != nullptr ? (int)strlen(name2) : 0;
    int overhead = (name2 != nullptr ? 1 : 0) + (label != nullptr ? (int)strlen(label) + 1 : 0);
    int availchars = NAMEDATALEN - 1 - overhead;
    Assert(availchars > 0);
    /* Shorten the longer name first, keeping multibyte characters whole. */
    while (name1chars + name2chars > availchars) {
        if (name1chars > name2chars)
            name1chars--;
        else
            name2chars--;
    }
    name1chars = zq_mbcliplen(name1, name1chars, name1chars);
    if (name2 != nullptr)
        name2chars = zq_mbcliplen(name2, name2chars, name2chars);

    char *name = (char *)palloc(NAMEDATALEN);
    int ndx = 0;
    memcpy(name, name1, name1chars);
    ndx = name1chars;
    if (name2 != nullptr) {
        name[ndx++] = '_';
        memcpy(name + ndx, name2, name2chars);
        ndx += name2chars;
    }
    if (label != nullptr) {
        name[ndx++] = '_';
        strcpy(name + ndx, label);
    } else {
        name[ndx] = '\0';
    }
    return name;
}

char *ChooseRelationName(const char *name1, const char *name2, const char *label, Oid namespaceId)
{
    char modlabel[NAMEDATALEN];
    snprintf(modlabel, sizeof(modlabel), "%s", label);
    for (int pass = 1;; pass++) {
        char *relname = makeObjectName(name1, name2, modlabel);
        if (!OidIsValid(get_relname_relid(relname, namespaceId)))
            return relname;
        pfree(relname);
        snprintf(modlabel, sizeof(modlabel), "%s%d", label, pass);
    }
}
