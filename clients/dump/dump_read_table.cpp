/*
 * Catalog readers of zq_export for relations and what hangs off them:
 * inheritance links, columns with defaults and check constraints,
 * indexes with their primary-key and unique constraints, foreign keys and
 * triggers; and the comments of every object, read once.
 *
 * The relation list decides which tables are dumped and locks each dumped
 * table at once (ACCESS SHARE, until the connection closes), so none can
 * be dropped or altered before its definition and data are read.  The
 * per-table readers run one query per table with the search path set to
 * the table's schema, so the server's deparsing functions print names
 * relative to it.
 */
#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "clients/dump/dump_queries.h"
#include "clients/dump/zq_export.h"

namespace
{

// Runs the query and destroys its buffer, so the caller gives up query here and must not touch it
// afterwards; readColumns takes a new buffer for its second query for this reason. The result
// belongs to the caller, who clears it.
WZresult *runTableQuery(WZExpBuffer query)
{
    WZresult *res = executeRowsQuery(bufText(query));
    destroyWZExpBuffer(query);
    return res;
}

/* Comments of every object, sorted by (classoid, objoid); the texts point
 * into the query result, kept for the whole run. */
CommentRecord *comments = nullptr;
// A negative value means the comments have not been loaded. A database without comments gives 0
// instead, so findComments does not query it a second time.
int ncomments = -1;

// Loads the comments array with one query and returns the number of records. The descr texts are
// not copied, while the numbers are converted once here so that the searches compare integers. The
// rows must arrive ordered by classoid and then objoid, because findComments does a binary search
// on that pair.
int collectComments(void)
{
    selectSourceSchema("zq_catalog");
    WZExpBuffer query = newBuffer();
    commentsQuery(query, remoteVersion());
    WZresult *res = executeRowsQuery(bufText(query));
    destroyWZExpBuffer(query);
    int ntups = WZntuples(res);
    int i_description = getColumnNumber(res, "description");
    int i_classoid = getColumnNumber(res, "classoid");
    int i_objoid = getColumnNumber(res, "objoid");
    int i_objsubid = getColumnNumber(res, "objsubid");
    comments = calloc_array<CommentRecord>(ntups, dumpCalloc);
    for (int i = 0; i < ntups; i++) {
        comments[i].descr = WZgetvalue(res, i, i_description);
        comments[i].classoid = atooid(WZgetvalue(res, i, i_classoid));
        comments[i].objoid = atooid(WZgetvalue(res, i, i_objoid));
        comments[i].objsubid = atoi(WZgetvalue(res, i, i_objsubid));
    }
    /* res is not cleared: the records point into it. */
    return ntups;
}

// Gives -1 when the record sorts before the key, 1 when it sorts after, and 0 on a match. The OIDs
// are unsigned, so they are compared rather than subtracted, since a difference could wrap around.
// objsubid takes no part, so the comments on an object and on its columns count as equal and form
// one run.
int compareCommentKey(const CommentRecord &c, Oid classoid, Oid objoid)
{
    if (c.classoid != classoid)
        return c.classoid < classoid ? -1 : 1;
    if (c.objoid != objoid)
        return c.objoid < objoid ? -1 : 1;
    return 0;
}

} // namespace

// Points *items at the first comment of the object and returns how many records belong to it,
// those of its sub-objects included. They lie in the shared array, so the caller may read them but
// must not free them. The first call loads the comments and thereby changes the search path to
// zq_catalog; code that needs another path has to set it again.
int findComments(Archive *fout, Oid classoid, Oid objoid, CommentRecord **items)
{
    (void)fout;
    if (ncomments < 0)
        ncomments = collectComments();
    /* Before 7.2 comments carry no catalog. */
    if (remoteVersion() < 70200)
        classoid = 0;

    // With no comments high starts at -1, the loop is skipped and middle keeps the -1 that stands
    // for no match.
    int low = 0, high = ncomments - 1, middle = -1;
    while (low <= high) {
        int mid = low + (high - low) / 2;
        int cmp = compareCommentKey(comments[mid], classoid, objoid);
        if (cmp == 0) {
            middle = mid;
            break;
        }
        if (cmp < 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    if (middle < 0) {
        *items = nullptr;
        return 0;
    }
    // The search may land anywhere inside a run of equal keys, so the run is widened in both
    // directions. With the keys (10,5), (10,7), (10,7), (10,7), (12,1) and a search for (10,7),
    // mid is 2 at once, first moves to 1, last moves to 3 and the result is 3 records.
    int first = middle, last = middle;
    while (first > 0 && compareCommentKey(comments[first - 1], classoid, objoid) == 0)
        first--;
    while (last + 1 < ncomments && compareCommentKey(comments[last + 1], classoid, objoid) == 0)
        last++;
    *items = &comments[first];
    return last - first + 1;
}

// Builds one TableObject for each row of the relation list; sequences, views and the relations of
// composite types are told apart by relkind. Relations that are not dumped stay in the array,
// because inheritance parents and owned sequences are looked up there later. The registry keeps
// pointers to the elements, so the array must not be moved or freed.
TableObject *getTables(int *numTables)
{
    selectSourceSchema("zq_catalog");
    WZExpBuffer query = newBuffer();
    tablesQuery(query, remoteVersion(), exportSession.ownerSubquery);
    WZresult *res = runTableQuery(query);
    int ntups = WZntuples(res);
    int i_reltableoid = getColumnNumber(res, "tableoid");
    int i_reloid = getColumnNumber(res, "oid");
    int i_relname = getColumnNumber(res, "relname");
    int i_relnamespace = getColumnNumber(res, "relnamespace");
    int i_relacl = getColumnNumber(res, "relacl");
    int i_relkind = getColumnNumber(res, "relkind");
    int i_rolname = getColumnNumber(res, "rolname");
    int i_relchecks = getColumnNumber(res, "relchecks");
    int i_reltriggers = getColumnNumber(res, "reltriggers");
    int i_relhasindex = getColumnNumber(res, "relhasindex");
    int i_relhasrules = getColumnNumber(res, "relhasrules");
    int i_relhasoids = getColumnNumber(res, "relhasoids");
    int i_owning_tab = getColumnNumber(res, "owning_tab");
    int i_owning_col = getColumnNumber(res, "owning_col");
    int i_reltablespace = getColumnNumber(res, "reltablespace");

    TableObject *tblinfo = calloc_array<TableObject>(ntups, dumpCalloc);
    bool found = false;
    WZExpBuffer lockquery = newBuffer();
    for (int i = 0; i < ntups; i++) {
        TableObject *t = &tblinfo[i];
        // Registration comes first because the next statement passes the object's catalog OID to
        // findNamespace.
        registerObject(&t->dobj, OBJ_TABLE, res, i, i_reltableoid, i_reloid, i_relname);
        t->dobj.schema =
            findNamespace(atooid(WZgetvalue(res, i, i_relnamespace)), t->dobj.catId.oid);
        t->rolname = dumpStrdup(WZgetvalue(res, i, i_rolname));
        t->relacl = dumpStrdup(WZgetvalue(res, i, i_relacl));
        t->relkind = *WZgetvalue(res, i, i_relkind);
        t->hasindex = strcmp(WZgetvalue(res, i, i_relhasindex), "t") == 0;
        t->hasrules = strcmp(WZgetvalue(res, i, i_relhasrules), "t") == 0;
        t->hasoids = strcmp(WZgetvalue(res, i, i_relhasoids), "t") == 0;
        t->ncheck = atoi(WZgetvalue(res, i, i_relchecks));
        t->ntrig = atoi(WZgetvalue(res, i, i_reltriggers));
        // A null owner becomes 0, so a test against 0 tells whether a sequence is owned. Column
        // numbers start at 1, so an unowned sequence cannot match a column in findSerialColumns.
        t->owning_tab =
            WZgetisnull(res, i, i_owning_tab) ? 0 : atooid(WZgetvalue(res, i, i_owning_tab));
        t->owning_col =
            WZgetisnull(res, i, i_owning_col) ? 0 : atoi(WZgetvalue(res, i, i_owning_col));
        t->reltablespace = dumpStrdup(WZgetvalue(res, i, i_reltablespace));

        // An owned sequence starts out as not dumped. findSerialColumns later gives it the flags
        // of its table if the owning column turns out to be SERIAL.
        if (t->relkind == 'c' || (t->relkind == 'S' && t->owning_tab != 0))
            t->dump = false;
        else
            t->dump = selectDumpableTable(t);
        // dump decides whether the relation is written, interesting whether its columns are read.
        // The two start equal and part when flagInhTables marks a parent that is not dumped
        // itself.
        t->interesting = t->dump;

        if (exportOptions.selectTableName != nullptr &&
            strcmp(t->dobj.name, exportOptions.selectTableName) == 0)
            found = true;

        // The name in the lock statement carries its schema because the search path is zq_catalog
        // at this point, where a plain user table name would not be found.
        if (t->dump && t->relkind == 'r') {
            DumpingScope scope(dumpingObject(&t->dobj));
            // One buffer serves all the lock statements, so it is emptied first; otherwise the
            // text of the previous LOCK TABLE would stay in front of this one.
            resetWZExpBuffer(lockquery);
            appendWZExpBuffer(lockquery, "LOCK TABLE %s IN ACCESS SHARE MODE",
                              fmtQualifiedId(t->dobj.schema->dobj.name, t->dobj.name));
            do_sql_command(exportSession.conn, bufText(lockquery));
        }
        // An empty owner name draws a warning and the run goes on.
        if (t->rolname[0] == '\0')
            write_msg(nullptr, "WARNING: owner of table \"%s\" appears to be invalid\n",
                      t->dobj.name);
    }
    destroyWZExpBuffer(lockquery);
    // A missing name is certain once all rows have been seen. Ending the run here keeps a mistyped
    // table name from giving an empty dump that looks like a success.
    if (exportOptions.selectTableName != nullptr && !found) {
        write_msg(nullptr, "specified table \"%s\" does not exist\n",
                  exportOptions.selectTableName);
        exit_nicely();
    }
    WZclear(res);
    *numTables = ntups;
    return tblinfo;
}

// Reads the child and parent pairs of the whole database with one query, in no promised order. A
// child with several parents has several rows, and findParentsByOid gathers them by scanning the
// full array for the child's OID.
InheritanceLink *getInherits(int *numInherits)
{
    selectSourceSchema("zq_catalog");
    WZresult *res = executeRowsQuery("SELECT inhrelid, inhparent from zq_inherits");
    int ntups = WZntuples(res);
    int i_inhrelid = getColumnNumber(res, "inhrelid");
    int i_inhparent = getColumnNumber(res, "inhparent");
    InheritanceLink *inhinfo = calloc_array<InheritanceLink>(ntups, dumpCalloc);
    for (int i = 0; i < ntups; i++) {
        inhinfo[i].inhrelid = atooid(WZgetvalue(res, i, i_inhrelid));
        inhinfo[i].inhparent = atooid(WZgetvalue(res, i, i_inhparent));
    }
    WZclear(res);
    *numInherits = ntups;
    return inhinfo;
}

namespace
{

// Fills the column arrays of t, which run in parallel: index j in each describes column number j +
// 1. A second query fetches the default expressions if at least one column has a default.
// findSerialColumns and flagInhAttrs work on these arrays and must come later.
void readColumns(TableObject *t)
{
    WZExpBuffer query = newBuffer();
    columnsQuery(query, remoteVersion(), t->dobj.catId.oid);
    WZresult *res = runTableQuery(query);
    int ntups = WZntuples(res);
    int i_attnum = getColumnNumber(res, "attnum");
    int i_attname = getColumnNumber(res, "attname");
    int i_atttypname = getColumnNumber(res, "atttypname");
    int i_atttypmod = getColumnNumber(res, "atttypmod");
    int i_attstattarget = getColumnNumber(res, "attstattarget");
    int i_attstorage = getColumnNumber(res, "attstorage");
    int i_typstorage = getColumnNumber(res, "typstorage");
    int i_attnotnull = getColumnNumber(res, "attnotnull");
    int i_atthasdef = getColumnNumber(res, "atthasdef");
    int i_attisdropped = getColumnNumber(res, "attisdropped");
    int i_attislocal = getColumnNumber(res, "attislocal");

    t->numatts = ntups;
    t->attnames = calloc_array<char *>(ntups, dumpCalloc);
    t->atttypnames = calloc_array<char *>(ntups, dumpCalloc);
    t->atttypmod = calloc_array<int>(ntups, dumpCalloc);
    t->attstattarget = calloc_array<int>(ntups, dumpCalloc);
    t->attstorage = calloc_array<char>(ntups, dumpCalloc);
    t->typstorage = calloc_array<char>(ntups, dumpCalloc);
    t->attisdropped = calloc_array<bool>(ntups, dumpCalloc);
    t->attislocal = calloc_array<bool>(ntups, dumpCalloc);
    // The row loop below does not fill attisserial, attrdefs or the three inh arrays, so they
    // depend on zeroed memory. A null in attrdefs means that the column has no default, and the
    // flags stay false until findSerialColumns or flagInhAttrs sets them.
    t->attisserial = calloc_array<bool>(ntups, dumpCalloc);
    t->notnull = calloc_array<bool>(ntups, dumpCalloc);
    t->attrdefs = calloc_array<ColumnDefaultObject *>(ntups, dumpCalloc);
    t->inhAttrs = calloc_array<bool>(ntups, dumpCalloc);
    t->inhAttrDef = calloc_array<bool>(ntups, dumpCalloc);
    t->inhNotNull = calloc_array<bool>(ntups, dumpCalloc);
    bool hasdefaults = false;
    for (int j = 0; j < ntups; j++) {
        /* Dropped columns keep their numbers: position = number - 1. */
        if (j + 1 != atoi(WZgetvalue(res, j, i_attnum))) {
            write_msg(nullptr, "invalid column numbering in table \"%s\"\n", t->dobj.name);
            exit_nicely();
        }
        t->attnames[j] = dumpStrdup(WZgetvalue(res, j, i_attname));
        t->atttypnames[j] = dumpStrdup(WZgetvalue(res, j, i_atttypname));
        t->atttypmod[j] = atoi(WZgetvalue(res, j, i_atttypmod));
        t->attstattarget[j] = atoi(WZgetvalue(res, j, i_attstattarget));
        t->attstorage[j] = *WZgetvalue(res, j, i_attstorage);
        t->typstorage[j] = *WZgetvalue(res, j, i_typstorage);
        t->attisdropped[j] = isTrue(WZgetvalue(res, j, i_attisdropped));
        t->attislocal[j] = isTrue(WZgetvalue(res, j, i_attislocal));
        t->notnull[j] = isTrue(WZgetvalue(res, j, i_attnotnull));
        if (isTrue(WZgetvalue(res, j, i_atthasdef)))
            hasdefaults = true;
    }
    WZclear(res);

    // Without defaults the second query is spared and attrdefs keeps its nulls.
    if (!hasdefaults)
        return;
    if (exportOptions.verbose)
        write_msg(nullptr, "finding default expressions of table \"%s\"\n", t->dobj.name);
    query = newBuffer();
    defaultsQuery(query, remoteVersion(), t->dobj.catId.oid);
    res = runTableQuery(query);
    int numDefaults = WZntuples(res);
    ColumnDefaultObject *attrdefs = calloc_array<ColumnDefaultObject>(numDefaults, dumpCalloc);
    for (int j = 0; j < numDefaults; j++) {
        ColumnDefaultObject *d = &attrdefs[j];
        d->dobj.objType = OBJ_ATTRDEF;
        d->dobj.catId.tableoid = atooid(WZgetvalue(res, j, 0));
        d->dobj.catId.oid = atooid(WZgetvalue(res, j, 1));
        // AssignDumpId clears the name, the schema and the dependency list, so it must run before
        // they are filled in below.
        AssignDumpId(&d->dobj);
        // The default borrows the table's name string instead of copying it, so the string must
        // not be freed through one object while the other is in use.
        d->dobj.name = t->dobj.name;
        d->dobj.schema = t->dobj.schema;
        d->adtable = t;
        d->adnum = atoi(WZgetvalue(res, j, 2));
        d->adef_expr = dumpStrdup(WZgetvalue(res, j, 3));
        if (t->relkind == 'v') {
            /* A view's default comes after the view. */
            d->separate = true;
            addObjectDependency(&d->dobj, t->dobj.dumpId);
        } else {
            /* Written inside CREATE TABLE. */
            d->separate = false;
            addObjectDependency(&t->dobj, d->dobj.dumpId);
        }
        // The number is checked before it serves as an index. With 3 columns the values 1 to 3
        // pass and go to positions 0 to 2, while 0 or 4 would write outside attrdefs.
        if (d->adnum <= 0 || d->adnum > ntups) {
            write_msg(nullptr, "invalid adnum value %d for table \"%s\"\n", d->adnum, t->dobj.name);
            exit_nicely();
        }
        t->attrdefs[d->adnum - 1] = d;
    }
    WZclear(res);
}

// Reads the check constraints of t into one array, which t->checkexprs keeps. The result columns
// are taken by position: 0 and 1 hold the catalog identity, 2 the name and 3 the definition, so
// the order in the query matters. flagInhAttrs later sets coninherited on those that a parent has
// too.
void readChecks(TableObject *t)
{
    if (exportOptions.verbose)
        write_msg(nullptr, "finding check constraints for table \"%s\"\n", t->dobj.name);
    WZExpBuffer query = newBuffer();
    checksQuery(query, remoteVersion(), t->dobj.catId.oid);
    WZresult *res = runTableQuery(query);
    int numConstrs = WZntuples(res);
    // ncheck came from the relation list, and flagInhAttrs uses it as the length of checkexprs.
    // With a smaller array that loop would run past the end, and with a larger one it would miss
    // constraints, so a difference in either direction ends the run.
    if (numConstrs != t->ncheck) {
        write_msg(nullptr, "expected %d check constraints on table \"%s\" but found %d\n",
                  t->ncheck, t->dobj.name, numConstrs);
        write_msg(nullptr, "(The system catalogs might be corrupted.)\n");
        exit_nicely();
    }
    ConstraintObject *constrs = calloc_array<ConstraintObject>(numConstrs, dumpCalloc);
    t->checkexprs = constrs;
    for (int j = 0; j < numConstrs; j++) {
        ConstraintObject *c = &constrs[j];
        registerObject(&c->dobj, OBJ_CONSTRAINT, res, j, 0, 1, 2);
        c->dobj.schema = t->dobj.schema;
        c->contable = t;
        c->condomain = nullptr;
        c->contype = 'c';
        c->condef = dumpStrdup(WZgetvalue(res, j, 3));
        c->conindex = 0;
        c->coninherited = false;
        c->separate = false;
        /* Written inside CREATE TABLE unless the sort splits it off. */
        addObjectDependency(&t->dobj, c->dobj.dumpId);
    }
    WZclear(res);
}

/* A column of type integer or bigint with a default is SERIAL when a
 * sequence is owned by it; the sequence is then dumped with its table. */
void findSerialColumns(TableObject *t, TableObject *tblinfo, int numTables)
{
    // Position j stands for column j + 1. For an integer column at j = 2 in the table with OID
    // 500, the search wants a relation with owning_tab 500 and owning_col 3, and it stops at the
    // first one. It covers the whole relation array, since the sequence may stand before or after
    // its table.
    for (int j = 0; j < t->numatts; j++) {
        if (t->attrdefs[j] == nullptr ||
            (strcmp(t->atttypnames[j], "integer") != 0 && strcmp(t->atttypnames[j], "bigint") != 0))
            continue;
        for (int k = 0; k < numTables; k++) {
            TableObject *seq = &tblinfo[k];
            if (seq->owning_tab == t->dobj.catId.oid && seq->owning_col == j + 1) {
                t->attisserial[j] = true;
                // The flags are copied from the table rather than set to true. The table may be a
                // parent that is read for comparison but not dumped, and its sequence then stays
                // out of the dump as well.
                seq->interesting = t->interesting;
                seq->dump = t->dump;
                break;
            }
        }
    }
}

} // namespace

// Reads columns, defaults and check constraints of the interesting relations, sequences excepted.
// It must follow flagInhTables, which adds the parents that flagInhAttrs compares with. Within a
// table readColumns goes first, as findSerialColumns needs the type names and defaults it stores.
void getTableAttrs(TableObject *tblinfo, int numTables)
{
    for (int i = 0; i < numTables; i++) {
        TableObject *t = &tblinfo[i];
        if (t->relkind == 'S' || !t->interesting)
            continue;
        selectSourceSchema(t->dobj.schema->dobj.name);
        if (exportOptions.verbose)
            write_msg(nullptr, "finding the columns and types of table \"%s\"\n", t->dobj.name);
        readColumns(t);
        if (t->ncheck > 0)
            readChecks(t);
        findSerialColumns(t, tblinfo, numTables);
    }
}

// Reads the indexes of the dumped plain tables. Parents that are merely interesting are left out,
// because the inheritance comparison looks at columns and check constraints, not at indexes. A
// primary-key or unique index gets a constraint object beside it, and the two refer to each other
// by DumpId.
void getIndexes(TableObject *tblinfo, int numTables)
{
    for (int i = 0; i < numTables; i++) {
        TableObject *t = &tblinfo[i];
        if (t->relkind != 'r' || !t->hasindex || !t->dump)
            continue;
        if (exportOptions.verbose)
            write_msg(nullptr, "reading indexes for table \"%s\"\n", t->dobj.name);
        selectSourceSchema(t->dobj.schema->dobj.name);
        WZExpBuffer query = newBuffer();
        indexesQuery(query, remoteVersion(), t->dobj.catId.oid);
        WZresult *res = runTableQuery(query);
        int ntups = WZntuples(res);
        int i_tableoid = getColumnNumber(res, "tableoid");
        int i_oid = getColumnNumber(res, "oid");
        int i_indexname = getColumnNumber(res, "indexname");
        int i_indexdef = getColumnNumber(res, "indexdef");
        int i_indnkeys = getColumnNumber(res, "indnkeys");
        int i_indkey = getColumnNumber(res, "indkey");
        int i_indisclustered = getColumnNumber(res, "indisclustered");
        int i_contype = getColumnNumber(res, "contype");
        int i_conname = getColumnNumber(res, "conname");
        int i_contableoid = getColumnNumber(res, "contableoid");
        int i_conoid = getColumnNumber(res, "conoid");
        int i_tablespace = getColumnNumber(res, "tablespace");

        IndexObject *indxinfo = calloc_array<IndexObject>(ntups, dumpCalloc);
        // There is one slot for each index, so row j can use slot j whether it has a constraint or
        // not. The slots of plain indexes stay zeroed and unregistered, and no lookup in the
        // registry returns them.
        ConstraintObject *constrinfo = calloc_array<ConstraintObject>(ntups, dumpCalloc);
        for (int j = 0; j < ntups; j++) {
            IndexObject *x = &indxinfo[j];
            registerObject(&x->dobj, OBJ_INDEX, res, j, i_tableoid, i_oid, i_indexname);
            x->dobj.schema = t->dobj.schema;
            x->indextable = t;
            x->indexdef = dumpStrdup(WZgetvalue(res, j, i_indexdef));
            x->indnkeys = atoi(WZgetvalue(res, j, i_indnkeys));
            x->tablespace = dumpStrdup(WZgetvalue(res, j, i_tablespace));
            // The text holds numbers separated by spaces: "2 5" gives 2, 5 and thirty zeros. More
            // than 32 numbers end the run.
            parseOidArray(WZgetvalue(res, j, i_indkey), x->indkeys, 32);
            x->indisclustered = isTrue(WZgetvalue(res, j, i_indisclustered));
            char contype = *WZgetvalue(res, j, i_contype);
            if (contype == 'p' || contype == 'u') {
                /* The index is written only through its constraint. */
                ConstraintObject *c = &constrinfo[j];
                registerObject(&c->dobj, OBJ_CONSTRAINT, res, j, i_contableoid, i_conoid,
                               i_conname);
                c->dobj.schema = t->dobj.schema;
                c->contable = t;
                c->condomain = nullptr;
                c->contype = contype;
                // No definition text is stored for these constraints; conindex leads to the index
                // object, which has the key columns.
                c->condef = nullptr;
                c->conindex = x->dobj.dumpId;
                c->coninherited = false;
                c->separate = true;
                // The constraint is written apart from the table, so it waits for the table. In
                // readChecks the dependency points the other way, because there the constraint is
                // part of the table's own statement.
                addObjectDependency(&c->dobj, t->dobj.dumpId);
                x->indexconstraint = c->dobj.dumpId;
            } else {
                // DumpIds start at 1, so 0 marks an index that stands on its own.
                x->indexconstraint = 0;
            }
        }
        WZclear(res);
    }
}

// Registers the foreign keys of the dumped tables; for servers before 7.3 it registers none. It
// must run before getTriggers, because readForeignKeyTriggers looks these objects up by catalog
// identity.
void getConstraints(TableObject *tblinfo, int numTables)
{
    if (remoteVersion() < 70300)
        return;
    for (int i = 0; i < numTables; i++) {
        TableObject *t = &tblinfo[i];
        // The server enforces foreign keys with triggers, so a table without triggers has no keys
        // and needs no query. A key of another table that refers to this one also puts triggers
        // here, so the query may still return no rows.
        if (t->ntrig == 0 || !t->dump)
            continue;
        if (exportOptions.verbose)
            write_msg(nullptr, "reading foreign key constraints for table \"%s\"\n", t->dobj.name);
        selectSourceSchema(t->dobj.schema->dobj.name);
        WZExpBuffer query = newBuffer();
        foreignKeysQuery(query, remoteVersion(), t->dobj.catId.oid);
        WZresult *res = runTableQuery(query);
        int ntups = WZntuples(res);
        int i_contableoid = getColumnNumber(res, "tableoid");
        int i_conoid = getColumnNumber(res, "oid");
        int i_conname = getColumnNumber(res, "conname");
        int i_condef = getColumnNumber(res, "condef");
        // Zeroed memory leaves the fkTriggersOff entries null, which readForeignKeyTriggers
        // asserts before it fills them.
        ConstraintObject *constrinfo = calloc_array<ConstraintObject>(ntups, dumpCalloc);
        for (int j = 0; j < ntups; j++) {
            ConstraintObject *c = &constrinfo[j];
            registerObject(&c->dobj, OBJ_FK_CONSTRAINT, res, j, i_contableoid, i_conoid, i_conname);
            c->dobj.schema = t->dobj.schema;
            c->contable = t;
            c->condomain = nullptr;
            c->contype = 'f';
            c->condef = dumpStrdup(WZgetvalue(res, j, i_condef));
            c->conindex = 0;
            c->coninherited = false;
            c->separate = true;
        }
        WZclear(res);
    }
}

namespace
{

/* The foreign-key triggers of the table, which are dumped with their
 * constraints, and come back on.  When those of the keys being dumped are
 * all off, each of those keys learns the table, and the last of them to
 * be written turns them off again (dumpConstraint). */
void readForeignKeyTriggers(TableObject *t)
{
    // The tableoid and oid columns of this query identify the foreign key and not the trigger, as
    // the lookup below shows. The caller must have stored t->triggers and t->numTriggers already,
    // because the last loop reads them.
    WZExpBuffer query = newBuffer();
    foreignKeyTriggersQuery(query, remoteVersion(), t->dobj.catId.oid);
    WZresult *res = runTableQuery(query);
    int i_tableoid = getColumnNumber(res, "tableoid");
    int i_oid = getColumnNumber(res, "oid");
    int i_tgenabled = getColumnNumber(res, "tgenabled");
    std::vector<ConstraintObject *> keys;
    // One enabled trigger of a dumped key makes this false and ends the loop. If no row belongs to
    // a dumped key it stays true, but keys is then empty and nothing is marked.
    bool allOff = true;
    for (int j = 0; j < WZntuples(res) && allOff; j++) {
        CatalogId id = {atooid(WZgetvalue(res, j, i_tableoid)), atooid(WZgetvalue(res, j, i_oid))};
        DumpableObject *key = findObjectByCatalogId(id);
        /* The key of a table that is not dumped makes no trigger here. */
        if (key == nullptr || key->objType != OBJ_FK_CONSTRAINT)
            continue;
        allOff = !isTrue(WZgetvalue(res, j, i_tgenabled));
        /* Each key makes more than one trigger on a table. */
        if (std::find(keys.begin(), keys.end(), (ConstraintObject *)key) == keys.end())
            keys.push_back((ConstraintObject *)key);
    }
    WZclear(res);
    if (!allOff)
        return;
    for (ConstraintObject *key : keys) {
        /* A key makes triggers on its own table and on the one it refers
         * to, and each table is read once. */
        int side = key->contable == t ? 0 : 1;
        // The assertion depends on keys holding no duplicates. A key that refers to its own table
        // has contable equal to t, so it takes side 0 once, however many of its triggers the rows
        // list; a second entry for it would fail here.
        assert(key->fkTriggersOff[side] == nullptr);
        key->fkTriggersOff[side] = t;
        // Counts the keys that still have to be written for this table, so that the last one can
        // be recognised. It has to agree with the number of keys whose fkTriggersOff names t.
        t->fkKeysToCome++;
        /* The user triggers it turns off again by name must be there. */
        for (int i = 0; i < t->numTriggers; i++)
            if (!t->triggers[i].tgenabled)
                addObjectDependency(&key->dobj, t->triggers[i].dobj.dumpId);
    }
}

} // namespace

// Reads the triggers of the dumped tables and stores them in the table. If the catalog counts more
// triggers than the query returns, readForeignKeyTriggers looks at the rest, so getConstraints
// must have run before.
void getTriggers(TableObject *tblinfo, int numTables)
{
    for (int i = 0; i < numTables; i++) {
        TableObject *t = &tblinfo[i];
        if (t->ntrig == 0 || !t->dump)
            continue;
        if (exportOptions.verbose)
            write_msg(nullptr, "reading triggers for table \"%s\"\n", t->dobj.name);
        selectSourceSchema(t->dobj.schema->dobj.name);
        WZExpBuffer query = newBuffer();
        triggersQuery(query, remoteVersion(), t->dobj.catId.oid);
        WZresult *res = runTableQuery(query);
        int ntups = WZntuples(res);
        // ntrig includes the triggers of foreign keys, so a smaller number of rows is normal and a
        // larger one is an error. With ntrig at 5, 2 rows leave 3 triggers to foreign keys, while
        // 6 rows end the run.
        if (ntups > t->ntrig) {
            write_msg(nullptr, "expected %d triggers on table \"%s\" but found %d\n", t->ntrig,
                      t->dobj.name, ntups);
            exit_nicely();
        }
        int i_tableoid = getColumnNumber(res, "tableoid");
        int i_oid = getColumnNumber(res, "oid");
        int i_tgname = getColumnNumber(res, "tgname");
        int i_tgfname = getColumnNumber(res, "tgfname");
        int i_tgtype = getColumnNumber(res, "tgtype");
        int i_tgnargs = getColumnNumber(res, "tgnargs");
        int i_tgargs = getColumnNumber(res, "tgargs");
        int i_tgisconstraint = getColumnNumber(res, "tgisconstraint");
        int i_tgconstrname = getColumnNumber(res, "tgconstrname");
        int i_tgconstrrelid = getColumnNumber(res, "tgconstrrelid");
        int i_tgconstrrelname = getColumnNumber(res, "tgconstrrelname");
        int i_tgenabled = getColumnNumber(res, "tgenabled");
        int i_tgdeferrable = getColumnNumber(res, "tgdeferrable");
        int i_tginitdeferred = getColumnNumber(res, "tginitdeferred");

        TriggerObject *tginfo = calloc_array<TriggerObject>(ntups, dumpCalloc);
        for (int j = 0; j < ntups; j++) {
            TriggerObject *tg = &tginfo[j];
            registerObject(&tg->dobj, OBJ_TRIGGER, res, j, i_tableoid, i_oid, i_tgname);
            tg->dobj.schema = t->dobj.schema;
            tg->tgtable = t;
            tg->tgfname = dumpStrdup(WZgetvalue(res, j, i_tgfname));
            tg->tgtype = atoi(WZgetvalue(res, j, i_tgtype));
            tg->tgnargs = atoi(WZgetvalue(res, j, i_tgnargs));
            tg->tgargs = dumpStrdup(WZgetvalue(res, j, i_tgargs));
            tg->tgisconstraint = isTrue(WZgetvalue(res, j, i_tgisconstraint));
            tg->tgenabled = isTrue(WZgetvalue(res, j, i_tgenabled));
            tg->tgdeferrable = isTrue(WZgetvalue(res, j, i_tgdeferrable));
            tg->tginitdeferred = isTrue(WZgetvalue(res, j, i_tginitdeferred));
            if (tg->tgisconstraint) {
                tg->tgconstrname = dumpStrdup(WZgetvalue(res, j, i_tgconstrname));
                tg->tgconstrrelid = atooid(WZgetvalue(res, j, i_tgconstrrelid));
                // With a zero OID there is no related table, and tgconstrrelname stays null from
                // the zeroed allocation. A nonzero OID with a null name means that the query could
                // not name the referenced table, and the run ends because the trigger could not be
                // written in full.
                if (tg->tgconstrrelid != 0) {
                    if (WZgetisnull(res, j, i_tgconstrrelname)) {
                        write_msg(nullptr,
                                  "query produced null referenced table name for foreign key "
                                  "trigger \"%s\" on table \"%s\" (OID of table: %u)\n",
                                  tg->dobj.name, t->dobj.name, tg->tgconstrrelid);
                        exit_nicely();
                    }
                    tg->tgconstrrelname = dumpStrdup(WZgetvalue(res, j, i_tgconstrrelname));
                }
            } else {
                tg->tgconstrname = nullptr;
                tg->tgconstrrelid = 0;
                tg->tgconstrrelname = nullptr;
            }
        }
        WZclear(res);
        t->triggers = tginfo;
        t->numTriggers = ntups;
        /* Fewer triggers than the table has: the others are foreign keys'. */
        if (remoteVersion() >= 70300 && ntups < t->ntrig)
            readForeignKeyTriggers(t);
    }
}
