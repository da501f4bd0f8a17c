/*
 * The object registry of zq_export: DumpIds, the lookups by DumpId, by
 * catalog identity and by OID, dependency lists, and the loading of every
 * object in a fixed order (getSchemaData), with the choice of what is
 * dumped, inheritance flagging, table-data objects and the dependencies
 * the server recorded.
 *
 * The DumpId map is indexed directly; the catalog-id map is an array
 * sorted by (oid, tableoid), rebuilt lazily after any registration, so the
 * many lookups of getDependencies sort it once.
 */
#include <cstdlib>
#include <cstring>

#include "clients/dump/zq_export.h"
#include "port/zq_sort.h"

// The all-zero identity, with which getDependencies starts before it has seen a row.
const CatalogId nilCatalogId = {0, 0};

namespace
{

// The position is the DumpId itself. Slot 0 is unused because ids start at 1, and a null slot
// belongs to no registered object.
DumpableObject **dumpIdMap = nullptr;
int allocedDumpIds = 0;
// The highest id handed out so far. AssignDumpId and createDumpId both draw from it, so an id is
// not given twice.
DumpId lastDumpId = 0;

DumpableObject **catalogIdMap = nullptr;
int numCatalogIds = 0;
// AssignDumpId clears this, but a later change to an object's catId does not. The catId must
// therefore be final before the next lookup by catalog identity.
bool catalogIdMapValid = false;

// These arrays are borrowed: the set functions store the pointer and count they are given, and the
// find functions return pointers into them. The arrays must stay in place for as long as lookups
// are made.
TableObject *tblinfo = nullptr;
int numTables = 0;
TypeObject *typinfo = nullptr;
int numTypes = 0;
FunctionObject *funinfo = nullptr;
int numFuncs = 0;
OperatorObject *oprinfo = nullptr;
int numOperators = 0;
SchemaObject *nspinfo = nullptr;
int numNamespaces = 0;

// Sorts by oid first and by tableoid second, so oid 100 with tableoid 9 comes before oid 200 with
// tableoid 1. findObjectByCatalogId spells out the same order in its search, and the two must be
// changed together.
int DOCatalogIdCompare(DumpableObject *const &a, DumpableObject *const &b)
{
    if (a->catId.oid != b->catId.oid)
        return a->catId.oid < b->catId.oid ? -1 : 1;
    if (a->catId.tableoid != b->catId.tableoid)
        return a->catId.tableoid < b->catId.tableoid ? -1 : 1;
    return 0;
}

// Takes over the new array from getDumpableObjects and frees the previous map. The objects
// themselves do not move, so pointers to them stay valid across a rebuild.
void buildCatalogIdMap(void)
{
    free(catalogIdMap);
    DumpableObject **objs;
    int n;
    getDumpableObjects(&objs, &n);
    zq_sort_typed(objs, (size_t)n, DOCatalogIdCompare);
    catalogIdMap = objs;
    numCatalogIds = n;
    catalogIdMapValid = true;
}

/* The parents of a table, from the inheritance links. */
void findParentsByOid(TableObject *self, InheritanceLink *inhinfo, int numInherits)
{
    // Goes over the links twice: the first pass counts the parents to size the array exactly, and
    // the second fills it. Without parents the array pointer is null and the count 0.
    Oid oid = self->dobj.catId.oid;
    int numParents = 0;
    for (int i = 0; i < numInherits; i++)
        if (inhinfo[i].inhrelid == oid)
            numParents++;
    self->numParents = numParents;
    self->parents = nullptr;
    if (numParents == 0)
        return;
    self->parents = malloc_array<TableObject *>(numParents, dumpMalloc);
    int j = 0;
    for (int i = 0; i < numInherits; i++) {
        if (inhinfo[i].inhrelid != oid)
            continue;
        // This searches the array given to setTableArray, so that call must come first. Parents
        // that are not dumped are found too, since the array holds the whole relation list.
        TableObject *parent = findTableByOid(inhinfo[i].inhparent);
        if (parent == nullptr) {
            write_msg(nullptr,
                      "failed sanity check, parent OID %u of table \"%s\" (OID %u) not found\n",
                      inhinfo[i].inhparent, self->dobj.name, oid);
            exit_nicely();
        }
        self->parents[j++] = parent;
    }
}

/* Position of pattern in arr, or -1. */
int strInArray(const char *pattern, char **arr, int arr_size)
{
    for (int i = 0; i < arr_size; i++)
        if (strcmp(pattern, arr[i]) == 0)
            return i;
    return -1;
}

/* Marks the parents of every dumped table interesting, so their columns
 * are read too. */
void flagInhTables(TableObject *tables, int count, InheritanceLink *inhinfo, int numInherits)
{
    for (int i = 0; i < count; i++) {
        TableObject *t = &tables[i];
        if (t->relkind == 'S' || t->relkind == 'v' || !t->dump)
            continue;
        findParentsByOid(t, inhinfo, numInherits);
        // The mark goes one level up. A grandparent is not marked through this table, and need not
        // be, because flagInhAttrs compares a table with its direct parents alone.
        for (int j = 0; j < t->numParents; j++)
            t->parents[j]->interesting = true;
    }
}

/* Flags the columns, defaults, NOT NULLs and check constraints a child
 * table inherits, which its CREATE TABLE leaves out. */
void flagInhAttrs(TableObject *tables, int count)
{
    // Compares each column of a dumped child with the column of the same name in its direct
    // parents. The column arrays and check constraints of both sides must be loaded, so this runs
    // after getTableAttrs.
    for (int i = 0; i < count; i++) {
        TableObject *t = &tables[i];
        if (t->relkind == 'S' || t->relkind == 'v' || !t->dump || t->numParents == 0)
            continue;
        for (int j = 0; j < t->numatts; j++) {
            // defaultsFound tells whether some parent has a default at all. Without it,
            // defaultsMatch, which starts true, would look like agreement when there was nothing
            // to compare.
            bool foundAttr = false, defaultsMatch = true, defaultsFound = false,
                 foundNotNull = false;
            for (int k = 0; k < t->numParents; k++) {
                TableObject *parent = t->parents[k];
                // Names are compared because the same column can have different numbers in parent
                // and child.
                int inhAttrInd = strInArray(t->attnames[j], parent->attnames, parent->numatts);
                if (inhAttrInd < 0)
                    continue;
                foundAttr = true;
                foundNotNull |= parent->notnull[inhAttrInd];
                ColumnDefaultObject *pdef = parent->attrdefs[inhAttrInd];
                if (pdef != nullptr) {
                    defaultsFound = true;
                    ColumnDefaultObject *own = t->attrdefs[j];
                    // Defaults are compared as text. If two parents have the defaults 0 and 1 and
                    // the child has 1, the first parent makes defaultsMatch false and the child
                    // writes its own default.
                    if (own == nullptr || strcmp(own->adef_expr, pdef->adef_expr) != 0)
                        defaultsMatch = false;
                }
            }
            if (!foundAttr)
                continue;
            // The column is first taken as inherited in full, and the tests below withdraw what
            // the child has to state itself.
            t->inhAttrs[j] = true;
            t->inhAttrDef[j] = true;
            t->inhNotNull[j] = true;
            // A default of the child passes as inherited if a parent has one and every parent
            // default has the same text. Otherwise inhAttrs is cleared along with inhAttrDef,
            // because the column must be written for its default to appear.
            if (t->attrdefs[j] != nullptr && (!defaultsFound || !defaultsMatch)) {
                t->inhAttrs[j] = false;
                t->inhAttrDef[j] = false;
            }
            // A NOT NULL that no parent has belongs to the child, so the column is written to
            // carry it. One parent with NOT NULL is enough to leave it out.
            if (t->notnull[j] && !foundNotNull) {
                t->inhAttrs[j] = false;
                t->inhNotNull[j] = false;
            }
            // A column declared in the child itself is written even when a parent has it. The
            // other two flags keep their values, so its default and NOT NULL can still count as
            // inherited.
            if (t->attislocal[j])
                t->inhAttrs[j] = false;
        }
        /* Check constraints are matched by name. */
        for (int j = 0; j < t->ncheck; j++) {
            ConstraintObject *c = &t->checkexprs[j];
            for (int k = 0; k < t->numParents && !c->coninherited; k++) {
                TableObject *parent = t->parents[k];
                for (int l = 0; l < parent->ncheck; l++)
                    if (strcmp(parent->checkexprs[l].dobj.name, c->dobj.name) == 0) {
                        c->coninherited = true;
                        break;
                    }
            }
        }
    }
}

} // namespace

/* ---- Allocation ---- */

void *dumpMalloc(size_t size)
{
    // malloc(0) may return null, which would be mistaken for running out of memory, so a size of 0
    // asks for one byte.
    void *p = malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        exit_horribly(nullptr, nullptr, "out of memory\n");
    return p;
}

// Zeroed counterpart of dumpMalloc. The loaders count on the zeros for fields they do not set, and
// a query without rows still gives them a valid pointer.
void *dumpCalloc(size_t count, size_t size)
{
    void *p = calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
    if (p == nullptr)
        exit_horribly(nullptr, nullptr, "out of memory\n");
    return p;
}

namespace
{

// A null ptr makes realloc allocate a new block, so the growing arrays need no special case for
// their first use.
void *dumpRealloc(void *ptr, size_t size)
{
    void *p = realloc(ptr, size == 0 ? 1 : size);
    if (p == nullptr)
        exit_horribly(nullptr, nullptr, "out of memory\n");
    return p;
}

} // namespace

char *dumpStrdup(const char *text)
{
    char *p = strdup(text);
    if (p == nullptr)
        exit_horribly(nullptr, nullptr, "out of memory\n");
    return p;
}

/* ---- The registry ---- */

void AssignDumpId(DumpableObject *dobj)
{
    // Registers the object under the next id. objType and catId are left as they are, while the
    // name, schema and dependency fields are reset, so those must be set afterwards. The map
    // stores the object's address, so the object must not move from now on.
    dobj->dumpId = ++lastDumpId;
    dobj->name = nullptr;
    dobj->schema = nullptr;
    dobj->dependencies = nullptr;
    dobj->nDeps = 0;
    dobj->allocDeps = 0;
    // The map starts with 256 slots and doubles: id 256 needs slot 256 and makes it grow to 512.
    // This is a loop because createDumpId raises ids without growing the map, and one doubling may
    // not be enough.
    while (dobj->dumpId >= allocedDumpIds) {
        int newAlloc = allocedDumpIds <= 0 ? 256 : allocedDumpIds * 2;
        dumpIdMap = realloc_array(dumpIdMap, (size_t)newAlloc, dumpRealloc);
        // realloc does not clear the added slots, and lookups take null as the sign that an id has
        // no object.
        memset(dumpIdMap + allocedDumpIds, 0,
               (newAlloc - allocedDumpIds) * sizeof(DumpableObject *));
        allocedDumpIds = newAlloc;
    }
    dumpIdMap[dobj->dumpId] = dobj;
    catalogIdMapValid = false;
}

// Hands out an id without an object. findObjectByDumpId returns null for it, and
// getDumpableObjects passes over it.
DumpId createDumpId(void)
{
    return ++lastDumpId;
}

DumpId getMaxDumpId(void)
{
    return lastDumpId;
}

DumpableObject *findObjectByDumpId(DumpId dumpId)
{
    if (dumpId <= 0 || dumpId >= allocedDumpIds)
        return nullptr;
    return dumpIdMap[dumpId];
}

// Null is a normal answer and means that no such object is registered. getDependencies and
// readForeignKeyTriggers use it to pass over rows about objects the dump does not know.
DumpableObject *findObjectByCatalogId(CatalogId catalogId)
{
    if (!catalogIdMapValid)
        buildCatalogIdMap();
    int low = 0, high = numCatalogIds - 1;
    while (low <= high) {
        int mid = low + (high - low) / 2;
        DumpableObject *obj = catalogIdMap[mid];
        int cmp;
        if (obj->catId.oid != catalogId.oid)
            cmp = obj->catId.oid < catalogId.oid ? -1 : 1;
        else if (obj->catId.tableoid != catalogId.tableoid)
            cmp = obj->catId.tableoid < catalogId.tableoid ? -1 : 1;
        else
            return obj;
        if (cmp < 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return nullptr;
}

// Collects the registered objects in DumpId order in a new array that the caller owns. The loop
// has two limits because ids from createDumpId can lie beyond the allocated part of the map.
void getDumpableObjects(DumpableObject ***objs, int *numObjs)
{
    DumpableObject **result = malloc_array<DumpableObject *>((size_t)lastDumpId + 1, dumpMalloc);
    int n = 0;
    for (DumpId i = 1; i < allocedDumpIds && i <= lastDumpId; i++)
        if (dumpIdMap[i] != nullptr)
            result[n++] = dumpIdMap[i];
    *objs = result;
    *numObjs = n;
}

// Appends refId without looking for duplicates or checking that the id has an object. The list
// starts at 16 entries and doubles; growing may move it, so a pointer into dependencies must not
// be kept across this call.
void addObjectDependency(DumpableObject *dobj, DumpId refId)
{
    if (dobj->nDeps >= dobj->allocDeps) {
        dobj->allocDeps = dobj->allocDeps <= 0 ? 16 : dobj->allocDeps * 2;
        dobj->dependencies = realloc_array(dobj->dependencies, dobj->allocDeps, dumpRealloc);
    }
    dobj->dependencies[dobj->nDeps++] = refId;
}

// Closes the gaps in place and keeps the order. Removing 4 from 4, 7, 4, 9 leaves 7, 9 and a count
// of 2; an id that is not in the list changes nothing.
void removeObjectDependency(DumpableObject *dobj, DumpId refId)
{
    int j = 0;
    for (int i = 0; i < dobj->nDeps; i++)
        if (dobj->dependencies[i] != refId)
            dobj->dependencies[j++] = dobj->dependencies[i];
    dobj->nDeps = j;
}

namespace
{

void setTableArray(TableObject *tables, int count)
{
    tblinfo = tables;
    numTables = count;
}

void setTypeArray(TypeObject *types, int count)
{
    typinfo = types;
    numTypes = count;
}

} // namespace

void setFuncArray(FunctionObject *funcs, int count)
{
    funinfo = funcs;
    numFuncs = count;
}

namespace
{

void setOprArray(OperatorObject *oprs, int count)
{
    oprinfo = oprs;
    numOperators = count;
}

void setSchemaArray(SchemaObject *schemas, int count)
{
    nspinfo = schemas;
    numNamespaces = count;
}

/* Linear search of one kind's array by the row OID. */
template <typename T> T *findByOid(T *array, int count, Oid oid)
{
    // The OID is enough here because the array holds objects of one kind, whereas OIDs of
    // different catalogs may coincide and findObjectByCatalogId needs the tableoid as well.
    for (int i = 0; i < count; i++)
        if (array[i].dobj.catId.oid == oid)
            return &array[i];
    return nullptr;
}

} // namespace

TableObject *findTableByOid(Oid oid)
{
    return findByOid(tblinfo, numTables, oid);
}

TypeObject *findTypeByOid(Oid oid)
{
    return findByOid(typinfo, numTypes, oid);
}

FunctionObject *findFuncByOid(Oid oid)
{
    return findByOid(funinfo, numFuncs, oid);
}

OperatorObject *findOprByOid(Oid oid)
{
    return findByOid(oprinfo, numOperators, oid);
}

SchemaObject *findNamespace(Oid nsoid, Oid objoid)
{
    if (remoteVersion() < 70300) {
        /* The two made-up schemas: "public" first, "zq_catalog" second. */
        return objoid > exportSession.lastBuiltinOid ? &nspinfo[0] : &nspinfo[1];
    }
    for (int i = 0; i < numNamespaces; i++)
        if (nspinfo[i].dobj.catId.oid == nsoid)
            return &nspinfo[i];
    write_msg(nullptr, "schema with OID %u does not exist\n", nsoid);
    exit_nicely();
}

// Splits a list of numbers separated by spaces into array and sets the remaining entries to 0. "7
// 12" with an arraysize of 4 gives 7, 12, 0, 0. Too many numbers or a foreign character end the
// run.
void parseOidArray(const char *str, Oid *array, int arraysize)
{
    char temp[100];
    int j = 0, argNum = 0;
    for (;;) {
        char s = *str++;
        if (s == ' ' || s == '\0') {
            // j is 0 at a leading space or at a space after another space, so runs of spaces yield
            // no entries.
            if (j > 0) {
                if (argNum >= arraysize) {
                    write_msg(nullptr, "could not parse numeric array: too many numbers\n");
                    exit_nicely();
                }
                temp[j] = '\0';
                array[argNum++] = atooid(temp);
                j = 0;
            }
            if (s == '\0')
                break;
        } else {
            // The length test keeps the last byte of temp for the terminator, so a number may have
            // up to 99 characters.
            if (!((s >= '0' && s <= '9') || s == '-') || j >= (int)sizeof(temp) - 1) {
                write_msg(nullptr, "could not parse numeric array: invalid character in number\n");
                exit_nicely();
            }
            temp[j++] = s;
        }
    }
    while (argNum < arraysize)
        array[argNum++] = 0;
}

/* ---- Which objects are dumped ---- */

bool selectDumpableNamespace(const char *nspname)
{
    // When one table is chosen no schema is dumped as a whole, and selectDumpableTable picks the
    // table by name instead.
    if (exportOptions.selectTableName != nullptr)
        return false;
    // A schema named by the user is compared before the system-schema test below, so it is
    // accepted even if its name starts with zq_.
    if (exportOptions.selectSchemaName != nullptr)
        return strcmp(nspname, exportOptions.selectSchemaName) == 0;
    return strncmp(nspname, "zq_", 3) != 0 && strcmp(nspname, "information_schema") != 0;
}

bool selectDumpableTable(TableObject *tbinfo)
{
    if (tbinfo->relkind == 'c' || (tbinfo->relkind == 'S' && tbinfo->owning_tab != 0))
        return false;
    SchemaObject *ns = tbinfo->dobj.schema;
    if (ns->dump)
        return true;
    // Reached when the schema is not dumped as a whole. The name must match the chosen table, and
    // the schema too if one was given; without a schema, tables of that name in several schemas
    // are all taken.
    return exportOptions.selectTableName != nullptr &&
           strcmp(tbinfo->dobj.name, exportOptions.selectTableName) == 0 &&
           (exportOptions.selectSchemaName == nullptr ||
            strcmp(ns->dobj.name, exportOptions.selectSchemaName) == 0);
}

/* ---- Loading ---- */

namespace
{

void progress(const char *msg)
{
    if (exportOptions.verbose)
        write_msg(nullptr, "%s", msg);
}

} // namespace

// Loads the objects in an order the steps depend on. Schemas come first because findNamespace
// searches them, and the table array is set before parents are looked up in it. flagInhTables
// widens the set getTableAttrs reads, flagInhAttrs compares what was read, and getConstraints
// registers the keys that getTriggers looks for.
TableObject *getSchemaData(int *numTablesPtr)
{
    int n;

    progress("reading schemas\n");
    SchemaObject *schemas = getNamespaces(&n);
    setSchemaArray(schemas, n);

    progress("reading user-defined functions\n");
    FunctionObject *funcs = getFuncs(&n);
    setFuncArray(funcs, n);

    /* Types after functions: a type depends on its I/O functions. */
    progress("reading user-defined types\n");
    TypeObject *types = getTypes(&n);
    setTypeArray(types, n);

    progress("reading procedural languages\n");
    getProcLangs(&n);

    progress("reading user-defined aggregate functions\n");
    getAggregates(&n);

    progress("reading user-defined operators\n");
    OperatorObject *oprs = getOperators(&n);
    setOprArray(oprs, n);

    progress("reading user-defined operator classes\n");
    getOpclasses(&n);

    progress("reading user-defined conversions\n");
    getConversions(&n);

    progress("reading user-defined tables\n");
    int ntables;
    TableObject *tables = getTables(&ntables);
    setTableArray(tables, ntables);

    progress("reading table inheritance information\n");
    int numInherits;
    InheritanceLink *inhinfo = getInherits(&numInherits);

    progress("reading rewrite rules\n");
    getRules(&n);

    progress("reading type casts\n");
    getCasts(&n);

    progress("finding inheritance relationships\n");
    flagInhTables(tables, ntables, inhinfo, numInherits);

    progress("reading column info for interesting tables\n");
    getTableAttrs(tables, ntables);

    progress("flagging inherited columns in subtables\n");
    flagInhAttrs(tables, ntables);

    progress("reading indexes\n");
    getIndexes(tables, ntables);

    progress("reading constraints\n");
    getConstraints(tables, ntables);

    progress("reading triggers\n");
    getTriggers(tables, ntables);

    *numTablesPtr = ntables;
    return tables;
}

// Makes a data object for each dumped relation that is neither a view nor a sequence. It depends
// on its table, so the definition comes before the rows. The dump flags must be final, so this
// follows getSchemaData.
void getTableData(TableObject *tables, int count, bool oids)
{
    for (int i = 0; i < count; i++) {
        TableObject *t = &tables[i];
        if (!t->dump || t->relkind == 'v' || t->relkind == 'S')
            continue;
        TableDataObject *td = calloc_object<TableDataObject>(dumpCalloc);
        td->dobj.objType = OBJ_TABLE_DATA;
        // The data object has the same OID as its table. A tableoid of 0 keeps the two identities
        // apart, so a catalog lookup for the table does not return its data.
        td->dobj.catId.tableoid = 0;
        td->dobj.catId.oid = t->dobj.catId.oid;
        AssignDumpId(&td->dobj);
        td->dobj.name = t->dobj.name;
        td->dobj.schema = t->dobj.schema;
        td->tdtable = t;
        td->oids = oids;
        addObjectDependency(&td->dobj, t->dobj.dumpId);
    }
}

// Turns the server's dependency rows into DumpId dependencies between registered objects. Whatever
// is to receive them must be registered before, since a row with an unknown object on either side
// is skipped.
void getDependencies(void)
{
    if (remoteVersion() < 70300)
        return;
    progress("reading dependency data\n");
    selectSourceSchema("zq_catalog");
    const char *query = "SELECT classid, objid, refclassid, refobjid, deptype "
                        "FROM zq_depend WHERE deptype != 'p' ORDER BY 1,2";
    WZresult *res = executeRowsQuery(query);
    int ntups = WZntuples(res);
    int i_classid = getColumnNumber(res, "classid");
    int i_objid = getColumnNumber(res, "objid");
    int i_refclassid = getColumnNumber(res, "refclassid");
    int i_refobjid = getColumnNumber(res, "refobjid");
    int i_deptype = getColumnNumber(res, "deptype");

    DumpableObject *dobj = nullptr;
    CatalogId lastId = nilCatalogId;
    for (int i = 0; i < ntups; i++) {
        CatalogId objId, refobjId;
        objId.tableoid = atooid(WZgetvalue(res, i, i_classid));
        objId.oid = atooid(WZgetvalue(res, i, i_objid));
        refobjId.tableoid = atooid(WZgetvalue(res, i, i_refclassid));
        refobjId.oid = atooid(WZgetvalue(res, i, i_refobjid));
        char deptype = *WZgetvalue(res, i, i_deptype);

        // The ORDER BY puts the rows of one object next to each other, so the object found for the
        // first row is reused for the following ones. No object is registered in this loop, so the
        // sorted map stays valid throughout.
        if (dobj == nullptr || objId.tableoid != lastId.tableoid || objId.oid != lastId.oid)
            dobj = findObjectByCatalogId(objId);
        lastId = objId;
        if (dobj == nullptr)
            continue;
        DumpableObject *refdobj = findObjectByCatalogId(refobjId);
        if (refdobj == nullptr)
            continue;
        /* A composite type's relation is internal to its type: the type
         * depends on the relation, not the reverse. */
        if (deptype == 'i' && dobj->objType == OBJ_TABLE && refdobj->objType == OBJ_TYPE)
            addObjectDependency(refdobj, dobj->dumpId);
        else
            addObjectDependency(dobj, refdobj->dumpId);
    }
    WZclear(res);
}
