/*
 * The order of zq_export's entries: first a pre-sort by kind, schema and
 * name (byte-wise, ties broken by OID, so equal databases give equal
 * dumps), then a topological sort that keeps that order wherever the
 * dependencies allow.  Loops in the dependency graph are broken by
 * rewriting dependencies in the ways the SQL generators honour (a view
 * written as a table and a separate rule, a check constraint or column
 * default written as its own ALTER TABLE, ...).
 *
 * The topological sort places objects from the back of the output towards
 * the front and, whenever it has a choice, takes the object standing
 * latest in the input: a max-heap of input positions.  beforeConstraints
 * counts, per DumpId, the objects not yet placed that depend on that id;
 * an object may be placed once its count is 0.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clients/dump/dumpobjects.h"
#include "port/zq_sort.h"

namespace
{

const char *modulename = "sorter";

/* Lower sorts first; indexed by DumpableObjectType. */
const int oldObjectTypePriority[] = {
    1,  /* OBJ_SCHEMA */
    2,  /* OBJ_TYPE */
    2,  /* OBJ_FUNCTION */
    3,  /* OBJ_AGGREGATE */
    3,  /* OBJ_OPERATOR */
    4,  /* OBJ_OPCLASS */
    5,  /* OBJ_CONVERSION */
    6,  /* OBJ_TABLE */
    8,  /* OBJ_ATTRDEF */
    13, /* OBJ_INDEX */
    14, /* OBJ_RULE */
    15, /* OBJ_TRIGGER */
    12, /* OBJ_CONSTRAINT */
    16, /* OBJ_FK_CONSTRAINT */
    2,  /* OBJ_LANGUAGE */
    2,  /* OBJ_CAST */
    9,  /* OBJ_TABLE_DATA */
    7,  /* OBJ_TABLE_TYPE */
    10, /* OBJ_BLOBS */
    11  /* OBJ_BLOB_COMMENTS */
};

const int newObjectTypePriority[] = {
    1,  /* OBJ_SCHEMA */
    3,  /* OBJ_TYPE */
    4,  /* OBJ_FUNCTION */
    5,  /* OBJ_AGGREGATE */
    6,  /* OBJ_OPERATOR */
    7,  /* OBJ_OPCLASS */
    9,  /* OBJ_CONVERSION */
    10, /* OBJ_TABLE */
    12, /* OBJ_ATTRDEF */
    17, /* OBJ_INDEX */
    18, /* OBJ_RULE */
    19, /* OBJ_TRIGGER */
    16, /* OBJ_CONSTRAINT */
    20, /* OBJ_FK_CONSTRAINT */
    2,  /* OBJ_LANGUAGE */
    8,  /* OBJ_CAST */
    13, /* OBJ_TABLE_DATA */
    11, /* OBJ_TABLE_TYPE */
    14, /* OBJ_BLOBS */
    15  /* OBJ_BLOB_COMMENTS */
};

static_assert(sizeof(oldObjectTypePriority) / sizeof(int) == OBJ_BLOB_COMMENTS + 1);
static_assert(sizeof(newObjectTypePriority) / sizeof(int) == OBJ_BLOB_COMMENTS + 1);

int compareOids(Oid a, Oid b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

/* strcmp compares as unsigned char: byte order, whatever the locale. */
int DOTypeNameCompare(DumpableObject *const &a, DumpableObject *const &b)
{
    int cmp = newObjectTypePriority[a->objType] - newObjectTypePriority[b->objType];
    if (cmp != 0)
        return cmp;
    if (a->schema != nullptr && b->schema != nullptr) {
        cmp = strcmp(a->schema->dobj.name, b->schema->dobj.name);
        if (cmp != 0)
            return cmp;
    }
    cmp = strcmp(a->name != nullptr ? a->name : "", b->name != nullptr ? b->name : "");
    if (cmp != 0)
        return cmp;
    return compareOids(a->catId.oid, b->catId.oid);
}

int DOTypeOidCompare(DumpableObject *const &a, DumpableObject *const &b)
{
    int cmp = oldObjectTypePriority[a->objType] - oldObjectTypePriority[b->objType];
    if (cmp != 0)
        return cmp;
    return compareOids(a->catId.oid, b->catId.oid);
}

/* ---- The max-heap of input positions ---- */

void addHeapElement(int val, int *heap, int heapLength)
{
    int j = heapLength;
    while (j > 0) {
        int i = (j - 1) >> 1;
        if (val <= heap[i])
            break;
        heap[j] = heap[i];
        j = i;
    }
    heap[j] = val;
}

int removeHeapElement(int *heap, int heapLength)
{
    int result = heap[0];
    if (--heapLength <= 0)
        return result;
    int val = heap[heapLength]; /* the value to sift down from the top */
    int i = 0;
    for (;;) {
        int j = 2 * i + 1;
        if (j >= heapLength)
            break;
        if (j + 1 < heapLength && heap[j] < heap[j + 1])
            j++; /* the larger child; the left one when equal */
        if (val >= heap[j])
            break;
        heap[i] = heap[j];
        i = j;
    }
    heap[i] = val;
    return result;
}

/* Sorts objs into ordering; on failure ordering holds, from its start and
 * in DumpId order, the objects that still wait, and *nOrdering their
 * count. */
bool TopoSort(DumpableObject **objs, int numObjs, DumpableObject **ordering, int *nOrdering)
{
    DumpId maxDumpId = getMaxDumpId();
    *nOrdering = numObjs;
    if (numObjs <= 0)
        return true;

    int *pendingHeap = malloc_array<int>(numObjs, dumpMalloc);
    int *beforeConstraints = calloc_array<int>(maxDumpId + 1, dumpCalloc);
    int *idMap = malloc_array<int>(maxDumpId + 1, dumpMalloc);
    for (int i = 0; i <= maxDumpId; i++)
        idMap[i] = -1;

    for (int i = 0; i < numObjs; i++) {
        DumpableObject *obj = objs[i];
        DumpId j = obj->dumpId;
        if (j <= 0 || j > maxDumpId)
            exit_horribly(nullptr, modulename, "invalid dumpId %d\n", j);
        idMap[j] = i;
        for (int k = 0; k < obj->nDeps; k++) {
            DumpId dep = obj->dependencies[k];
            if (dep <= 0 || dep > maxDumpId)
                exit_horribly(nullptr, modulename, "invalid dependency %d\n", dep);
            beforeConstraints[dep]++;
        }
    }

    /* Entered in decreasing order, the positions already form a max-heap. */
    int heapLength = 0;
    for (int i = numObjs - 1; i >= 0; i--)
        if (beforeConstraints[objs[i]->dumpId] == 0)
            pendingHeap[heapLength++] = i;

    int i = numObjs;
    while (heapLength > 0) {
        int j = removeHeapElement(pendingHeap, heapLength--);
        DumpableObject *obj = objs[j];
        ordering[--i] = obj;
        for (int k = 0; k < obj->nDeps; k++) {
            DumpId id = obj->dependencies[k];
            if (--beforeConstraints[id] == 0 && idMap[id] >= 0)
                addHeapElement(idMap[id], pendingHeap, heapLength++);
        }
    }

    bool ok = (i == 0);
    if (!ok) {
        int k = 0;
        for (DumpId id = 1; id <= maxDumpId; id++)
            if (beforeConstraints[id] != 0 && idMap[id] >= 0)
                ordering[k++] = objs[idMap[id]];
        *nOrdering = k;
    }
    free(pendingHeap);
    free(beforeConstraints);
    free(idMap);
    return ok;
}

/* Depth-first search from obj for a path of dependencies back to
 * startPoint; on success the loop is workspace[initial .. *newDepth). */
bool findLoop(DumpableObject *obj, DumpId startPoint, DumpableObject **workspace, int depth,
              int *newDepth)
{
    for (int i = 0; i < depth; i++)
        if (workspace[i] == obj)
            return false;
    workspace[depth++] = obj;
    for (int i = 0; i < obj->nDeps; i++)
        if (obj->dependencies[i] == startPoint) {
            *newDepth = depth;
            return true;
        }
    for (int i = 0; i < obj->nDeps; i++) {
        DumpableObject *nextobj = findObjectByDumpId(obj->dependencies[i]);
        if (nextobj == nullptr)
            continue;
        if (findLoop(nextobj, startPoint, workspace, depth, newDepth))
            return true;
    }
    return false;
}

void repairTypeFuncLoop(DumpableObject *typeobj, DumpableObject *funcobj)
{
    TypeObject *typeInfo = (TypeObject *)typeobj;
    removeObjectDependency(funcobj, typeobj->dumpId);
    if (typeInfo->typinput == funcobj->catId.oid)
        return;
    FunctionObject *inputFuncInfo = findFuncByOid(typeInfo->typinput);
    if (inputFuncInfo == nullptr)
        return;
    addObjectDependency(funcobj, inputFuncInfo->dobj.dumpId);
    removeObjectDependency(&inputFuncInfo->dobj, typeobj->dumpId);
}

bool isViewAndItsRule(DumpableObject *view, DumpableObject *rule)
{
    if (view->objType != OBJ_TABLE || rule->objType != OBJ_RULE)
        return false;
    RuleObject *r = (RuleObject *)rule;
    return r->ev_type == '1' && r->is_instead && &r->ruletable->dobj == view;
}

bool isTableAndItsCheck(DumpableObject *table, DumpableObject *con)
{
    if (table->objType != OBJ_TABLE || con->objType != OBJ_CONSTRAINT)
        return false;
    ConstraintObject *c = (ConstraintObject *)con;
    return c->contype == 'c' && c->contable != nullptr && &c->contable->dobj == table;
}

bool isTableAndItsDefault(DumpableObject *table, DumpableObject *def)
{
    return table->objType == OBJ_TABLE && def->objType == OBJ_ATTRDEF &&
           &((ColumnDefaultObject *)def)->adtable->dobj == table;
}

bool isDomainAndItsCheck(DumpableObject *domain, DumpableObject *con)
{
    if (domain->objType != OBJ_TYPE || con->objType != OBJ_CONSTRAINT)
        return false;
    ConstraintObject *c = (ConstraintObject *)con;
    return c->condomain != nullptr && &c->condomain->dobj == domain;
}

typedef bool (*PairTest)(DumpableObject *, DumpableObject *);

/* In a loop of two, the pair in either order: first as the test wants. */
bool pairOfTwo(DumpableObject **loop, PairTest test, DumpableObject **a, DumpableObject **b)
{
    if (test(loop[0], loop[1])) {
        *a = loop[0];
        *b = loop[1];
        return true;
    }
    if (test(loop[1], loop[0])) {
        *a = loop[1];
        *b = loop[0];
        return true;
    }
    return false;
}

/* In a longer loop, the first pair that matches (outer loop over the
 * first kind). */
bool pairInLoop(DumpableObject **loop, int nLoop, PairTest test, DumpableObject **a,
                DumpableObject **b)
{
    for (int i = 0; i < nLoop; i++)
        for (int j = 0; j < nLoop; j++)
            if (test(loop[i], loop[j])) {
                *a = loop[i];
                *b = loop[j];
                return true;
            }
    return false;
}

bool isTypeAndFunction(DumpableObject *t, DumpableObject *f)
{
    return t->objType == OBJ_TYPE && f->objType == OBJ_FUNCTION;
}

/* Makes the separate object come after its owner instead of inside it. */
void splitOff(DumpableObject *owner, DumpableObject *part)
{
    removeObjectDependency(owner, part->dumpId);
    addObjectDependency(part, owner->dumpId);
}

void repairDependencyLoop(DumpableObject **loop, int nLoop)
{
    DumpableObject *a, *b;

    if (nLoop == 2 && pairOfTwo(loop, isTypeAndFunction, &a, &b)) {
        repairTypeFuncLoop(a, b);
        return;
    }
    if (nLoop == 2 && pairOfTwo(loop, isViewAndItsRule, &a, &b)) {
        /* The rule stays inside CREATE VIEW. */
        removeObjectDependency(b, a->dumpId);
        return;
    }
    if (nLoop > 2 && pairInLoop(loop, nLoop, isViewAndItsRule, &a, &b)) {
        /* The view becomes a table and its rule a separate RULE entry. */
        splitOff(a, b);
        ((TableObject *)a)->relkind = 'r';
        ((RuleObject *)b)->separate = true;
        return;
    }
    if (nLoop == 2 && pairOfTwo(loop, isTableAndItsCheck, &a, &b)) {
        removeObjectDependency(b, a->dumpId);
        return;
    }
    if (nLoop > 2 && pairInLoop(loop, nLoop, isTableAndItsCheck, &a, &b)) {
        splitOff(a, b);
        ((ConstraintObject *)b)->separate = true;
        return;
    }
    if (nLoop == 2 && pairOfTwo(loop, isTableAndItsDefault, &a, &b)) {
        removeObjectDependency(b, a->dumpId);
        return;
    }
    if (nLoop > 2 && pairInLoop(loop, nLoop, isTableAndItsDefault, &a, &b)) {
        splitOff(a, b);
        ((ColumnDefaultObject *)b)->separate = true;
        return;
    }
    if (nLoop == 2 && pairOfTwo(loop, isDomainAndItsCheck, &a, &b)) {
        removeObjectDependency(b, a->dumpId);
        return;
    }
    if (nLoop > 2 && pairInLoop(loop, nLoop, isDomainAndItsCheck, &a, &b)) {
        splitOff(a, b);
        ((ConstraintObject *)b)->separate = true;
        return;
    }

    write_msg(modulename, "WARNING: could not resolve dependency loop among these items:\n");
    for (int i = 0; i < nLoop; i++) {
        char buf[1024];
        describeDumpableObject(loop[i], buf, sizeof(buf));
        write_msg(modulename, "  %s\n", buf);
    }
    removeObjectDependency(loop[0], loop[1]->dumpId);
}

/* Repairs every loop found among the candidates; loops through objects
 * already dealt with are not reported again, so the ones repaired in one
 * pass are disjoint. */
void findDependencyLoops(DumpableObject **objs, int nObjs, int totObjs)
{
    DumpableObject **workspace = malloc_array<DumpableObject *>((size_t)totObjs + 1, dumpMalloc);
    int initiallen = 0;
    bool fixedloop = false;
    for (int i = 0; i < nObjs; i++) {
        DumpableObject *obj = objs[i];
        int newlen;
        workspace[initiallen] = nullptr;
        if (findLoop(obj, obj->dumpId, workspace, initiallen, &newlen)) {
            repairDependencyLoop(&workspace[initiallen], newlen - initiallen);
            initiallen = newlen;
            fixedloop = true;
        } else if (workspace[initiallen] == obj) {
            /* The search put it there: it was not yet present. */
            initiallen++;
        }
    }
    free(workspace);
    if (!fixedloop)
        exit_horribly(nullptr, modulename, "could not identify dependency loop\n");
}

} // namespace

void sortDumpableObjectsByTypeName(DumpableObject **objs, int numObjs)
{
    if (numObjs > 1)
        zq_sort_typed(objs, (size_t)numObjs, DOTypeNameCompare);
}

void sortDumpableObjectsByTypeOid(DumpableObject **objs, int numObjs)
{
    if (numObjs > 1)
        zq_sort_typed(objs, (size_t)numObjs, DOTypeOidCompare);
}

void sortDumpableObjects(DumpableObject **objs, int numObjs)
{
    if (numObjs <= 0)
        return;
    DumpableObject **ordering = malloc_array<DumpableObject *>((size_t)numObjs, dumpMalloc);
    int nOrdering;
    while (!TopoSort(objs, numObjs, ordering, &nOrdering))
        findDependencyLoops(ordering, nOrdering, numObjs);
    memcpy(objs, ordering, (size_t)numObjs * sizeof(DumpableObject *));
    free(ordering);
}

void describeDumpableObject(DumpableObject *obj, char *buf, int bufsize)
{
    const char *name = obj->name != nullptr ? obj->name : "";
    DumpId id = obj->dumpId;
    Oid oid = obj->catId.oid;
    switch (obj->objType) {
    case OBJ_SCHEMA:
        snprintf(buf, bufsize, "SCHEMA %s  (ID %d OID %u)", name, id, oid);
        return;
    case OBJ_TYPE:
        snprintf(buf, bufsize, "TYPE %s  (ID %d OID %u)", name, id, oid);
        return;
    case OBJ_FUNCTION:
        snprintf(buf, bufsize, "FUNCTION %s  (ID %d OID %u)", name, id, oid);
        return;
    case OBJ_AGGREGATE:
        snprintf(buf, bufsize, "AGGREGATE %s  (ID %d OID %u)", name, id, oid);
        return;
    case OBJ_OPERATOR:
        snprintf(buf, bufsize, "OPERATOR %s  (ID %d OID %u)", name, id, oid);
        return;
    case OBJ_OPCLASS:
        snprintf(buf, bufsize, "OPERATOR CLASS %s  (ID %d OID %u)", name, id, oid);
        return;
    case OBJ_CONVERSION:
        snprintf(buf, bufsize, "CONVERSION %s  (ID %d OID %u)", name, id, oid);
        return;
    case OBJ_TABLE:
        snprintf(buf, bufsize, "TABLE %s  (ID %d OID %u)", name, id, oid);
        return;
    case OBJ_ATTRDEF: {
        ColumnDefaultObject *d = (ColumnDefaultObject *)obj;
        snprintf(buf, bufsize, "ATTRDEF %s.%s  (ID %d OID %u)", d->adtable->dobj.name,
                 d->adtable->attnames[d->adnum - 1], id, oid);
        return;
    }
    case OBJ_INDEX:
        snprintf(buf, bufsize, "INDEX %s  (ID %d OID %u)", name, id, oid);
        return;
    case OBJ_RULE:
        snprintf(buf, bufsize, "RULE %s  (ID %d OID %u)", name, id, oid);
        return;
    case OBJ_TRIGGER:
        snprintf(buf, bufsize, "TRIGGER %s  (ID %d OID %u)", name, id, oid);
        return;
    case OBJ_CONSTRAINT:
        snprintf(buf, bufsize, "CONSTRAINT %s  (ID %d OID %u)", name, id, oid);
        return;
    case OBJ_FK_CONSTRAINT:
        snprintf(buf, bufsize, "FK CONSTRAINT %s  (ID %d OID %u)", name, id, oid);
        return;
    case OBJ_LANGUAGE:
        snprintf(buf, bufsize, "PROCEDURAL LANGUAGE %s  (ID %d OID %u)", name, id, oid);
        return;
    case OBJ_CAST: {
        CastObject *c = (CastObject *)obj;
        snprintf(buf, bufsize, "CAST %u to %u  (ID %d OID %u)", c->castsource, c->casttarget, id,
                 oid);
        return;
    }
    case OBJ_TABLE_DATA:
        snprintf(buf, bufsize, "TABLE DATA %s  (ID %d OID %u)", name, id, oid);
        return;
    case OBJ_TABLE_TYPE:
        snprintf(buf, bufsize, "TABLE TYPE %s  (ID %d OID %u)", name, id, oid);
        return;
    case OBJ_BLOBS:
        snprintf(buf, bufsize, "BLOBS  (ID %d)", id);
        return;
    case OBJ_BLOB_COMMENTS:
        snprintf(buf, bufsize, "BLOB COMMENTS  (ID %d)", id);
        return;
    }
    snprintf(buf, bufsize, "object type %d  (ID %d OID %u)", (int)obj->objType, id, oid);
}
