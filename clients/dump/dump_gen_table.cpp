/*
 * SQL generators of zq_export for tables, views and sequences and what
 * hangs off them (column defaults, indexes, constraints, triggers, rules,
 * comments), and the dispatcher the main line calls for every sorted
 * object.  A table's entry carries its columns, defaults, NOT NULL and
 * check constraints; keys, indexes, foreign keys, triggers and rules are
 * entries of their own that sort after the table data.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "clients/common/dumputils.h"
#include "clients/dump/dump_queries.h"
#include "clients/dump/zq_export.h"

namespace
{

// The pointer belongs to the schema object and must not be freed.
const char *tableSchemaName(const TableObject *t)
{
    return t->dobj.schema->dobj.name;
}

/* An entry of a table's part: its own identity and dependencies, the
 * table's schema and owner. */
void partEntry(Archive *fout, const DumpableObject *part, const char *tag, const TableObject *t,
               const char *tablespace, const char *kind, const char *defn, const char *drop)
{
    // Passes no copyText and no data callbacks; an entry that needs copyText calls ArchiveEntry
    // itself, as dumpTriggerOff does.
    ArchiveEntry(fout, part->catId, part->dumpId, tag, tableSchemaName(t), tablespace, t->rolname,
                 false, kind, defn, drop, nullptr, part->dependencies, part->nDeps, nullptr,
                 nullptr);
}

/* "ALTER TABLE [ONLY] schema.table DROP CONSTRAINT name;\n" and the like:
 * the prefix, the quoted schema and table, then the rest. */
void appendQualifiedDrop(WZExpBuffer q, const char *prefix, const TableObject *t)
{
    // The text ends with a blank, ready for the action: ALTER TABLE ONLY public.t followed by DROP
    // CONSTRAINT c;. No append in this file takes two fmtId results at once; names that go
    // together are appended in separate calls, and new code should do the same.
    appendWZExpBuffer(q, "%s %s.", prefix, fmtId(tableSchemaName(t)));
    appendWZExpBuffer(q, "%s ", fmtId(t->dobj.name));
}

/* Column types for 7.0 servers, which cannot format them. */
char *myFormatType(const char *typname, int typmod)
{
    WZExpBuffer buf = newBuffer();
    bool isarray = false;
    // The internal name of an array type is that of its element type with an underscore in front,
    // so _int4 is handled as int4 and gets brackets at the end.
    if (typname[0] == '_') {
        isarray = true;
        typname++;
    }
    // The type modifier is the declared length plus 4. A value of 14 prints character(10), while 5
    // means length 1, which is what plain character already says.
    if (strcmp(typname, "bpchar") == 0) {
        int len = typmod - 4;
        appendWZExpBufferStr(buf, "character");
        if (len > 1)
            appendWZExpBuffer(buf, "(%d)", len);
    } else if (strcmp(typname, "varchar") == 0) {
        appendWZExpBufferStr(buf, "character varying");
        // A modifier of -1 means that no length was declared; 24 prints character varying(20).
        if (typmod != -1)
            appendWZExpBuffer(buf, "(%d)", typmod - 4);
    } else if (strcmp(typname, "numeric") == 0) {
        appendWZExpBufferStr(buf, "numeric");
        if (typmod != -1) {
            // Precision sits in the upper 16 bits and scale in the lower 16, again with 4 added.
            // For numeric(10,2) the modifier is 655366; less 4 it is 655362, whose upper half is
            // 10 and lower half 2.
            int tmp_typmod = typmod - 4;
            appendWZExpBuffer(buf, "(%d,%d)", (tmp_typmod >> 16) & 0xffff, tmp_typmod & 0xffff);
        }
    } else if (strcmp(typname, "char") == 0) {
        // The quotes matter: without them the parser reads char as character(1), a different type.
        appendWZExpBufferStr(buf, "\"char\"");
    } else {
        appendWZExpBufferStr(buf, fmtId(typname));
    }
    if (isarray)
        appendWZExpBufferStr(buf, "[]");
    char *result = dumpStrdup(bufText(buf));
    destroyWZExpBuffer(buf);
    return result;
}

// Column numbers start at 1, and system columns count down from -1, so 1 gives attnames[0] and -2
// gives oid. Zero or a number outside both ranges ends the run. The result is borrowed and must
// not be freed.
const char *getAttrName(int attrnum, const TableObject *t)
{
    static const char *const sysatts[] = {"ctid", "oid",  "xmin",    "cmin",
                                          "xmax", "cmax", "tableoid"};
    if (attrnum > 0 && attrnum <= t->numatts)
        return t->attnames[attrnum - 1];
    if (attrnum < 0 && attrnum >= -7)
        return sysatts[-attrnum - 1];
    write_msg(nullptr, "invalid column number %d for table \"%s\"\n", attrnum, t->dobj.name);
    exit_nicely();
}

/* Comments of a table and its columns. */
void dumpTableComment(Archive *fout, TableObject *t, const char *reltypename)
{
    if (exportOptions.dataOnly)
        return;
    CommentRecord *comments;
    // Finds the comments by the catalog and OID of the table; objsubid then tells the table itself
    // (0) from its columns (1 and up).
    int ncomments = findComments(fout, t->dobj.catId.tableoid, t->dobj.catId.oid, &comments);
    WZExpBuffer target = newBuffer();
    for (int i = 0; i < ncomments; i++) {
        int objsubid = comments[i].objsubid;
        resetWZExpBuffer(target);
        if (objsubid == 0) {
            appendWZExpBuffer(target, "%s %s", reltypename, fmtId(t->dobj.name));
        } else if (objsubid > 0 && objsubid <= t->numatts) {
            appendWZExpBuffer(target, "COLUMN %s.", fmtId(t->dobj.name));
            appendWZExpBuffer(target, "%s", fmtId(t->attnames[objsubid - 1]));
        } else {
            // Comments on anything but the table and its own columns, such as system columns with
            // negative numbers, are passed over.
            continue;
        }
        WZExpBuffer q = newBuffer();
        appendWZExpBuffer(q, "COMMENT ON %s IS ", bufText(target));
        appendStringLiteral(q, comments[i].descr, false);
        appendWZExpBufferStr(q, ";\n");
        // The comment gets a fresh dump ID and depends on the table, so it is restored after it.
        // It has no DROP text because dropping the table removes it too.
        ArchiveEntry(fout, nilCatalogId, createDumpId(), bufText(target), tableSchemaName(t),
                     nullptr, t->rolname, false, "COMMENT", bufText(q), "", nullptr,
                     &t->dobj.dumpId, 1, nullptr, nullptr);
        destroyWZExpBuffer(q);
    }
    destroyWZExpBuffer(target);
}

// The comment has to follow whatever creates the constraint: its own entry when it is separate,
// otherwise the entry of the table that contains it.
void dumpTableConstraintComment(Archive *fout, ConstraintObject *c)
{
    TableObject *t = c->contable;
    WZExpBuffer target = newBuffer();
    appendWZExpBuffer(target, "CONSTRAINT %s ", fmtId(c->dobj.name));
    appendWZExpBuffer(target, "ON %s", fmtId(t->dobj.name));
    dumpComment(fout, bufText(target), tableSchemaName(t), t->rolname, c->dobj.catId, 0,
                c->separate ? c->dobj.dumpId : t->dobj.dumpId);
    destroyWZExpBuffer(target);
}

void dumpViewSchema(Archive *fout, TableObject *t)
{
    // Sets the search path before the definition is fetched, as the server leaves names in that
    // schema unqualified.
    selectSourceSchema(tableSchemaName(t));
    WZExpBuffer literal = newBuffer();
    // The query builder receives the view both by OID and by name as a literal, along with the
    // server version.
    appendStringLiteral(literal, t->dobj.name, true);
    WZExpBuffer query = newBuffer();
    viewDefinitionQuery(query, remoteVersion(), t->dobj.catId.oid, bufText(literal));
    WZresult *res = executeRowsQuery(bufText(query));
    // Anything but one row ends the run, and so does an empty definition below, since a dump with
    // a missing view would look complete.
    if (WZntuples(res) != 1) {
        if (WZntuples(res) < 1)
            write_msg(nullptr, "query to obtain definition of view \"%s\" returned no data\n",
                      t->dobj.name);
        else
            write_msg(nullptr,
                      "query to obtain definition of view \"%s\" returned more than one "
                      "definition\n",
                      t->dobj.name);
        exit_nicely();
    }
    const char *viewdef = getColumn(res, 0, "viewdef");
    if (viewdef[0] == '\0') {
        write_msg(nullptr, "definition of view \"%s\" appears to be empty (length zero)\n",
                  t->dobj.name);
        exit_nicely();
    }

    WZExpBuffer delq = newBuffer();
    appendWZExpBuffer(delq, "DROP VIEW %s.", fmtId(tableSchemaName(t)));
    appendWZExpBuffer(delq, "%s;\n", fmtId(t->dobj.name));
    WZExpBuffer q = newBuffer();
    // No semicolon is added, so the statement relies on the one that ends the definition text.
    appendWZExpBuffer(q, "CREATE VIEW %s AS\n    %s\n", fmtId(t->dobj.name), viewdef);

    ArchiveEntry(fout, t->dobj.catId, t->dobj.dumpId, t->dobj.name, tableSchemaName(t), nullptr,
                 t->rolname, false, "VIEW", bufText(q), bufText(delq), nullptr,
                 t->dobj.dependencies, t->dobj.nDeps, nullptr, nullptr);
    WZclear(res);
    destroyWZExpBuffer(q);
    destroyWZExpBuffer(delq);
    destroyWZExpBuffer(query);
    destroyWZExpBuffer(literal);
}

// Builds one CREATE TABLE from columns, inline checks and parents, then appends ALTER TABLE
// statements for column settings that CREATE TABLE has no place for. All of it goes into a single
// entry.
void dumpPlainTableSchema(Archive *fout, TableObject *t)
{
    WZExpBuffer delq = newBuffer();
    appendWZExpBuffer(delq, "DROP TABLE %s.", fmtId(tableSchemaName(t)));
    appendWZExpBuffer(delq, "%s;\n", fmtId(t->dobj.name));

    WZExpBuffer q = newBuffer();
    appendWZExpBuffer(q, "CREATE TABLE %s (", fmtId(t->dobj.name));
    // Counts the items written so far, columns and constraints alike, because the loop index can't
    // tell whether a comma is due once items are skipped.
    int actual_atts = 0;
    for (int j = 0; j < t->numatts; j++) {
        // Inherited columns arrive through INHERITS. A child that adds nothing of its own still
        // gets valid text: CREATE TABLE c ( then ) and INHERITS (p);.
        if (t->attisdropped[j] || t->inhAttrs[j])
            continue;
        if (actual_atts > 0)
            appendWZExpBufferChar(q, ',');
        appendWZExpBufferStr(q, "\n    ");
        appendWZExpBuffer(q, "%s ", fmtId(t->attnames[j]));
        // Only these servers deliver raw type names with a modifier; from 7.1 on atttypnames is
        // already formatted. A serial column is restored by its pseudo-type, which creates the
        // sequence and the default along with it.
        if (remoteVersion() < 70100) {
            char *typname = myFormatType(t->atttypnames[j], t->atttypmod[j]);
            appendWZExpBufferStr(q, typname);
            free(typname);
        } else if (t->attisserial[j] && strcmp(t->atttypnames[j], "integer") == 0) {
            appendWZExpBufferStr(q, "serial");
        } else if (t->attisserial[j] && strcmp(t->atttypnames[j], "bigint") == 0) {
            appendWZExpBufferStr(q, "bigserial");
        } else {
            appendWZExpBufferStr(q, t->atttypnames[j]);
        }
        ColumnDefaultObject *d = t->attrdefs[j];
        // An inherited default comes from the parent and a serial one from the pseudo-type. A
        // default split off by the sort is written by dumpAttrDef, whose tests have to stay the
        // counterpart of these, or a default is written twice or lost.
        if (d != nullptr && !t->inhAttrDef[j] && !t->attisserial[j] && !d->separate)
            appendWZExpBuffer(q, " DEFAULT %s", d->adef_expr);
        // An inherited NOT NULL is omitted because the parent already supplies it.
        if (t->notnull[j] && !t->inhNotNull[j])
            appendWZExpBufferStr(q, " NOT NULL");
        actual_atts++;
    }
    for (int j = 0; j < t->ncheck; j++) {
        ConstraintObject *c = &t->checkexprs[j];
        // Inherited checks come from the parent, and separate ones are added later by
        // dumpConstraint.
        if (c->coninherited || c->separate)
            continue;
        if (actual_atts > 0)
            appendWZExpBufferStr(q, ",\n    ");
        appendWZExpBuffer(q, "CONSTRAINT %s ", fmtId(c->dobj.name));
        appendWZExpBufferStr(q, c->condef);
        actual_atts++;
    }
    appendWZExpBufferStr(q, "\n)");
    if (t->numParents > 0) {
        appendWZExpBufferStr(q, "\nINHERITS (");
        for (int k = 0; k < t->numParents; k++) {
            TableObject *parent = t->parents[k];
            if (k > 0)
                appendWZExpBufferStr(q, ", ");
            // A parent is qualified only when it is in another schema, as the restore runs with
            // the schema of the table in the search path.
            if (parent->dobj.schema != t->dobj.schema)
                appendWZExpBuffer(q, "%s.", fmtId(tableSchemaName(parent)));
            appendWZExpBuffer(q, "%s", fmtId(parent->dobj.name));
        }
        appendWZExpBufferChar(q, ')');
    }
    appendWZExpBufferStr(q, ";\n");

    /* Statistics targets and storage that differ from the defaults. */
    static const struct {
        // Maps the storage code in the catalog to its keyword; a code that is not listed produces
        // no statement.
        char code;
        const char *word;
    } storages[] = {{'p', "PLAIN"}, {'e', "EXTERNAL"}, {'m', "MAIN"}, {'x', "EXTENDED"}};
    // Inherited columns are included here, unlike above, since a child may have settings of its
    // own. ONLY keeps each statement from reaching further children.
    for (int j = 0; j < t->numatts; j++) {
        if (t->attisdropped[j])
            continue;
        // A negative target stands for the server default and needs no statement; 0 is a real
        // setting and is written.
        if (t->attstattarget[j] >= 0) {
            appendWZExpBuffer(q, "ALTER TABLE ONLY %s ", fmtId(t->dobj.name));
            appendWZExpBuffer(q, "ALTER COLUMN %s ", fmtId(t->attnames[j]));
            appendWZExpBuffer(q, "SET STATISTICS %d;\n", t->attstattarget[j]);
        }
        if (t->attstorage[j] != t->typstorage[j]) {
            for (const auto &s : storages)
                if (s.code == t->attstorage[j]) {
                    appendWZExpBuffer(q, "ALTER TABLE ONLY %s ", fmtId(t->dobj.name));
                    appendWZExpBuffer(q, "ALTER COLUMN %s ", fmtId(t->attnames[j]));
                    appendWZExpBuffer(q, "SET STORAGE %s;\n", s.word);
                }
        }
    }

    // Tablespace and OID setting are handed to the entry and do not appear in the CREATE text.
    ArchiveEntry(fout, t->dobj.catId, t->dobj.dumpId, t->dobj.name, tableSchemaName(t),
                 t->reltablespace, t->rolname, t->hasoids, "TABLE", bufText(q), bufText(delq),
                 nullptr, t->dobj.dependencies, t->dobj.nDeps, nullptr, nullptr);
    destroyWZExpBuffer(q);
    destroyWZExpBuffer(delq);
}

void dumpTableSchema(Archive *fout, TableObject *t)
{
    bool isView = t->relkind == 'v';
    if (isView)
        dumpViewSchema(fout, t);
    else
        dumpPlainTableSchema(fout, t);

    dumpTableComment(fout, t, isView ? "VIEW" : "TABLE");
    // Covers just the checks written inside CREATE TABLE. Comments on separate ones come from
    // dumpConstraint, so each is written once.
    for (int j = 0; j < t->ncheck; j++) {
        ConstraintObject *c = &t->checkexprs[j];
        if (!c->coninherited && !c->separate)
            dumpTableConstraintComment(fout, c);
    }
}

// Writes up to two entries: the definition, unless only data is wanted or the sequence belongs to
// a serial column, and a setval call, unless only the schema is wanted. The current value counts
// as data.
void dumpSequence(Archive *fout, TableObject *t)
{
    /* The limits a sequence has by default in either direction. */
    const char *bufm = "-9223372036854775807";
    // The query compares with these limits and returns NULL for one that is merely the default,
    // which becomes NO MAXVALUE or NO MINVALUE below. With increment 1, maximum
    // 9223372036854775807 and minimum 1 both are NULL; for a descending sequence the default
    // maximum is -1.
    const char *bufx = "9223372036854775807";
    selectSourceSchema(tableSchemaName(t));

    WZExpBuffer query = newBuffer();
    // The sequence is read like a table with one row and is named without a schema, so it depends
    // on the search path set above. The columns are fetched by position below; changing their
    // order here means changing those numbers too.
    appendWZExpBuffer(query,
                      "SELECT sequence_name, last_value, increment_by, CASE WHEN increment_by > "
                      "0 AND max_value = %s THEN NULL      WHEN increment_by < 0 AND max_value = "
                      "-1 THEN NULL      ELSE max_value END AS max_value, CASE WHEN "
                      "increment_by > 0 AND min_value = 1 THEN NULL      WHEN increment_by < 0 "
                      "AND min_value = %s THEN NULL      ELSE min_value END AS min_value, "
                      "cache_value, is_cycled, is_called from %s",
                      bufx, bufm, fmtId(t->dobj.name));
    WZresult *res = executeRowsQuery(bufText(query));
    if (WZntuples(res) != 1) {
        write_msg(nullptr, "query to get data of sequence \"%s\" returned %d rows (expected 1)\n",
                  t->dobj.name, WZntuples(res));
        exit_nicely();
    }
    /* Values travel as text: they may exceed every C integer type. */
    const char *last = WZgetvalue(res, 0, 1);
    const char *incby = WZgetvalue(res, 0, 2);
    const char *maxv = WZgetisnull(res, 0, 3) ? nullptr : WZgetvalue(res, 0, 3);
    const char *minv = WZgetisnull(res, 0, 4) ? nullptr : WZgetvalue(res, 0, 4);
    const char *cache = WZgetvalue(res, 0, 5);
    bool cycled = strcmp(WZgetvalue(res, 0, 6), "t") == 0;
    bool called = strcmp(WZgetvalue(res, 0, 7), "t") == 0;

    WZExpBuffer q = newBuffer();
    // A sequence with an owning table is created by its serial column, and a CREATE here would
    // collide with it.
    if (!exportOptions.dataOnly && t->owning_tab == 0) {
        WZExpBuffer delq = newBuffer();
        appendWZExpBuffer(delq, "DROP SEQUENCE %s.", fmtId(tableSchemaName(t)));
        appendWZExpBuffer(delq, "%s;\n", fmtId(t->dobj.name));
        appendWZExpBuffer(q, "CREATE SEQUENCE %s\n", fmtId(t->dobj.name));
        // While the sequence has never been called, last_value is still its start value. After
        // that the original start is unknown, and the setval entry restores the position.
        if (!called)
            appendWZExpBuffer(q, "    START WITH %s\n", last);
        appendWZExpBuffer(q, "    INCREMENT BY %s\n", incby);
        if (maxv != nullptr)
            appendWZExpBuffer(q, "    MAXVALUE %s\n", maxv);
        else
            appendWZExpBufferStr(q, "    NO MAXVALUE\n");
        if (minv != nullptr)
            appendWZExpBuffer(q, "    MINVALUE %s\n", minv);
        else
            appendWZExpBufferStr(q, "    NO MINVALUE\n");
        appendWZExpBuffer(q, "    CACHE %s%s", cache, cycled ? "\n    CYCLE" : "");
        appendWZExpBufferStr(q, ";\n");
        ArchiveEntry(fout, t->dobj.catId, t->dobj.dumpId, t->dobj.name, tableSchemaName(t), nullptr,
                     t->rolname, false, "SEQUENCE", bufText(q), bufText(delq), nullptr,
                     t->dobj.dependencies, t->dobj.nDeps, nullptr, nullptr);
        destroyWZExpBuffer(delq);
    }

    if (!exportOptions.schemaOnly) {
        resetWZExpBuffer(q);
        // The third argument says whether the value was already handed out. With last value 41 and
        // increment 1, true makes the next call return 42 and false makes it return 41.
        appendWZExpBufferStr(q, "SELECT zq_catalog.setval(");
        TableObject *owner = t->owning_tab != 0 ? findTableByOid(t->owning_tab) : nullptr;
        if (owner != nullptr && t->owning_col > 0 && t->owning_col <= owner->numatts) {
            /* Found again by its column: a restore may name it otherwise. */
            appendWZExpBufferStr(q, "zq_catalog.zq_get_serial_sequence(");
            // The table name is quoted as an identifier before it becomes a literal because the
            // server parses that text as a name; the column name is taken as it is and stays
            // unquoted.
            appendStringLiteral(q, fmtId(owner->dobj.name), true);
            appendWZExpBufferStr(q, ", ");
            appendStringLiteral(q, owner->attnames[t->owning_col - 1], true);
            appendWZExpBufferChar(q, ')');
        } else {
            // Here too the literal holds an identifier: a sequence My Seq is passed as '"My Seq"',
            // and without the inner quotes it would be folded to lower case or rejected.
            appendStringLiteral(q, fmtId(t->dobj.name), true);
        }
        appendWZExpBuffer(q, ", %s, %s);\n", last, called ? "true" : "false");
        // A separate entry with its own dump ID, depending on the sequence, so that it can be
        // restored with the data.
        ArchiveEntry(fout, nilCatalogId, createDumpId(), t->dobj.name, tableSchemaName(t), nullptr,
                     t->rolname, false, "SEQUENCE SET", bufText(q), "", nullptr, &t->dobj.dumpId, 1,
                     nullptr, nullptr);
    }

    if (!exportOptions.dataOnly) {
        resetWZExpBuffer(q);
        appendWZExpBuffer(q, "SEQUENCE %s", fmtId(t->dobj.name));
        dumpComment(fout, bufText(q), tableSchemaName(t), t->rolname, t->dobj.catId, 0,
                    t->dobj.dumpId);
    }
    WZclear(res);
    destroyWZExpBuffer(q);
    destroyWZExpBuffer(query);
}

void dumpTable(Archive *fout, TableObject *t)
{
    if (!t->dump)
        return;
    // Sequences are handled in data-only dumps as well, because dumpSequence writes their values;
    // for tables and views only the definition is written here, and row data has its own object
    // type.
    if (t->relkind == 'S')
        dumpSequence(fout, t);
    else if (!exportOptions.dataOnly)
        dumpTableSchema(fout, t);
    // The privileges need two forms of the name: the quoted one for the SQL text and the raw one
    // as tag.
    char *namecopy = dumpStrdup(fmtId(t->dobj.name));
    dumpACL(fout, t->dobj.catId, t->dobj.dumpId, "TABLE", namecopy, t->dobj.name,
            tableSchemaName(t), t->rolname, t->relacl);
    free(namecopy);
}

// Handles just the defaults that the sort split off the table. Column numbers start at 1 while the
// arrays start at 0, hence adnum - 1 throughout.
void dumpAttrDef(Archive *fout, ColumnDefaultObject *d)
{
    TableObject *t = d->adtable;
    int adnum = d->adnum;
    if (!t->dump || !d->separate || exportOptions.dataOnly)
        return;
    if (t->inhAttrDef[adnum - 1] || t->attisserial[adnum - 1])
        return;
    WZExpBuffer q = newBuffer();
    // Without ONLY, the default also reaches child tables, which is why one marked as inherited
    // was skipped above.
    appendWZExpBuffer(q, "ALTER TABLE %s ", fmtId(t->dobj.name));
    appendWZExpBuffer(q, "ALTER COLUMN %s SET DEFAULT %s;\n", fmtId(t->attnames[adnum - 1]),
                      d->adef_expr);
    WZExpBuffer delq = newBuffer();
    appendQualifiedDrop(delq, "ALTER TABLE", t);
    appendWZExpBuffer(delq, "ALTER COLUMN %s DROP DEFAULT;\n", fmtId(t->attnames[adnum - 1]));
    partEntry(fout, &d->dobj, t->attnames[adnum - 1], t, nullptr, "DEFAULT", bufText(q),
              bufText(delq));
    destroyWZExpBuffer(q);
    destroyWZExpBuffer(delq);
}

/* "\nALTER TABLE t CLUSTER ON i;\n" */
void appendClusterOn(WZExpBuffer q, const TableObject *t, const char *indexName)
{
    appendWZExpBuffer(q, "\nALTER TABLE %s CLUSTER", fmtId(t->dobj.name));
    appendWZExpBuffer(q, " ON %s;\n", fmtId(indexName));
}

void dumpIndex(Archive *fout, IndexObject *x)
{
    TableObject *t = x->indextable;
    if (exportOptions.dataOnly)
        return;
    WZExpBuffer q = newBuffer();
    // An index that backs a primary key or unique constraint is created by ADD CONSTRAINT in
    // dumpConstraint, which also takes over its CLUSTER and tablespace. Creating it here too would
    // make the constraint fail on the duplicate name.
    if (x->indexconstraint == 0) {
        appendWZExpBuffer(q, "%s;\n", x->indexdef);
        if (x->indisclustered)
            appendClusterOn(q, t, x->dobj.name);
        WZExpBuffer delq = newBuffer();
        // An index lives in the schema of its table, so that schema qualifies the DROP.
        appendWZExpBuffer(delq, "DROP INDEX %s.", fmtId(tableSchemaName(t)));
        appendWZExpBuffer(delq, "%s;\n", fmtId(x->dobj.name));
        partEntry(fout, &x->dobj, x->dobj.name, t, x->tablespace, "INDEX", bufText(q),
                  bufText(delq));
        destroyWZExpBuffer(delq);
    }
    // The comment is written for both kinds of index, as COMMENT ON INDEX also works for one made
    // by a constraint.
    resetWZExpBuffer(q);
    appendWZExpBuffer(q, "INDEX %s", fmtId(x->dobj.name));
    dumpComment(fout, bufText(q), tableSchemaName(t), t->rolname, x->dobj.catId, 0, x->dobj.dumpId);
    destroyWZExpBuffer(q);
}

/* After a foreign key, for each table whose foreign-key triggers were all
 * off and which this key is the last to give triggers: DISABLE TRIGGER
 * ALL, then ENABLE TRIGGER USER for its other triggers, then (byName) the
 * statements that turn off again those of them that were off.  The
 * triggers of keys cannot be named: their names hold their OIDs.  A table
 * of another schema than the key's is named with its schema. */
void appendTriggersOffAfterKey(WZExpBuffer q, ConstraintObject *c, bool byName)
{
    for (TableObject *t : c->fkTriggersOff) {
        // Counts down a field of the table, so this function has to run once per key and in dump
        // order. With two keys to come, the first brings the counter to 1 and writes nothing; the
        // second brings it to 0 and writes the statements.
        if (t == nullptr || --t->fkKeysToCome > 0)
            continue;
        // Kept in a string because the name is used in several statements, some of which call
        // fmtId again for a trigger name.
        std::string table = t->dobj.schema == c->contable->dobj.schema
                                ? fmtId(t->dobj.name)
                                : fmtQualifiedId(tableSchemaName(t), t->dobj.name);
        // The order matters: ALL turns off the key triggers along with the rest, USER turns back
        // on just the triggers that belong to no key, and the loop then disables by name those
        // that were off before.
        appendWZExpBuffer(q, "ALTER TABLE %s DISABLE TRIGGER ALL;\n", table.c_str());
        appendWZExpBuffer(q, "ALTER TABLE %s ENABLE TRIGGER USER;\n", table.c_str());
        for (int i = 0; byName && i < t->numTriggers; i++)
            if (!t->triggers[i].tgenabled)
                appendWZExpBuffer(q, "ALTER TABLE %s DISABLE TRIGGER %s;\n", table.c_str(),
                                  fmtId(t->triggers[i].dobj.name));
    }
}

/* In a data-only dump, the triggers of keys that were off: an entry
 * without definition (nothing restores it) whose copyText turns them off
 * again, for a restore that turns the table's triggers off around its rows
 * and on again after (the disabled user triggers have entries of their
 * own, dumpTriggerOff). */
void dumpKeyTriggersOff(Archive *fout, ConstraintObject *c)
{
    // The text is empty for every key but the last one of an affected table, and then no entry is
    // made. The false leaves out the named triggers, which dumpTriggerOff covers in this kind of
    // dump.
    WZExpBuffer q = newBuffer();
    appendTriggersOffAfterKey(q, c, false);
    if (q->len > 0)
        ArchiveEntry(fout, c->dobj.catId, c->dobj.dumpId, c->dobj.name,
                     tableSchemaName(c->contable), nullptr, c->contable->rolname, false,
                     "FK CONSTRAINT", "", "", bufText(q), c->dobj.dependencies, c->dobj.nDeps,
                     nullptr, nullptr);
    destroyWZExpBuffer(q);
}

// Chooses the statement by contype: p and u are rebuilt from their index, f and c from the stored
// definition. A null table marks the check of a domain.
void dumpConstraint(Archive *fout, ConstraintObject *c)
{
    TableObject *t = c->contable;
    // Constraint definitions are schema, so a data-only dump keeps nothing but the trigger state
    // of foreign keys.
    if (exportOptions.dataOnly) {
        if (c->contype == 'f')
            dumpKeyTriggersOff(fout, c);
        return;
    }
    if (t != nullptr && !t->dump)
        return;
    WZExpBuffer q = newBuffer();
    WZExpBuffer delq = newBuffer();

    if (c->contype == 'p' || c->contype == 'u') {
        // conindex is a dump ID, not an OID. The key columns, clustering and tablespace are all
        // taken from this index, so without it the constraint can't be written and the run ends.
        IndexObject *x = (IndexObject *)findObjectByDumpId(c->conindex);
        if (x == nullptr) {
            write_msg(nullptr, "missing index for constraint \"%s\"\n", c->dobj.name);
            exit_nicely();
        }
        appendWZExpBuffer(q, "ALTER TABLE ONLY %s\n", fmtId(t->dobj.name));
        appendWZExpBuffer(q, "    ADD CONSTRAINT %s %s (", fmtId(c->dobj.name),
                          c->contype == 'p' ? "PRIMARY KEY" : "UNIQUE");
        // The list ends at the first 0 or after 32 entries. For a table with columns id and name,
        // keys 2, 1, 0 give (name, id), keeping the order of the index.
        for (int k = 0; k < 32 && x->indkeys[k] != 0; k++) {
            // Goes through getAttrName instead of attnames because a key may be on a system column
            // such as oid, which has a negative number.
            const char *attname = getAttrName((int)x->indkeys[k], t);
            appendWZExpBuffer(q, "%s%s", k > 0 ? ", " : "", fmtId(attname));
        }
        appendWZExpBufferStr(q, ");\n");
        if (x->indisclustered)
            appendClusterOn(q, t, x->dobj.name);
        appendQualifiedDrop(delq, "ALTER TABLE ONLY", t);
        appendWZExpBuffer(delq, "DROP CONSTRAINT %s;\n", fmtId(c->dobj.name));
        // The entry carries the tablespace of the index, as dumpIndex writes no entry for an index
        // of this kind.
        partEntry(fout, &c->dobj, c->dobj.name, t, x->tablespace, "CONSTRAINT", bufText(q),
                  bufText(delq));
    } else if (c->contype == 'f') {
        appendWZExpBuffer(q, "ALTER TABLE ONLY %s\n", fmtId(t->dobj.name));
        appendWZExpBuffer(q, "    ADD CONSTRAINT %s %s;\n", fmtId(c->dobj.name), c->condef);
        WZExpBuffer off = newBuffer();
        // Must be called for each foreign key even if nothing comes out, since the call counts the
        // keys down. The statements follow ADD CONSTRAINT in the same entry because the triggers
        // they turn off exist only after it.
        appendTriggersOffAfterKey(off, c, true);
        if (off->len > 0)
            appendWZExpBuffer(q, "\n%s", bufText(off));
        destroyWZExpBuffer(off);
        appendQualifiedDrop(delq, "ALTER TABLE ONLY", t);
        appendWZExpBuffer(delq, "DROP CONSTRAINT %s;\n", fmtId(c->dobj.name));
        partEntry(fout, &c->dobj, c->dobj.name, t, nullptr, "FK CONSTRAINT", bufText(q),
                  bufText(delq));
    } else if (c->contype == 'c' && t != nullptr) {
        /* Only when the sort split it off the table. */
        if (c->separate) {
            // Written without ONLY, so the check also reaches child tables, which do not carry it
            // themselves when it is marked as inherited.
            appendWZExpBuffer(q, "ALTER TABLE %s\n", fmtId(t->dobj.name));
            appendWZExpBuffer(q, "    ADD CONSTRAINT %s %s;\n", fmtId(c->dobj.name), c->condef);
            appendQualifiedDrop(delq, "ALTER TABLE", t);
            appendWZExpBuffer(delq, "DROP CONSTRAINT %s;\n", fmtId(c->dobj.name));
            partEntry(fout, &c->dobj, c->dobj.name, t, nullptr, "CHECK CONSTRAINT", bufText(q),
                      bufText(delq));
        }
    } else if (c->contype == 'c' && t == nullptr) {
        TypeObject *domain = c->condomain;
        // The dump flag is tested here because the early return looks only at tables. A check that
        // is not separate is not written by this function.
        if (c->separate && domain->dobj.schema->dump) {
            appendWZExpBuffer(q, "ALTER DOMAIN %s\n", fmtId(domain->dobj.name));
            appendWZExpBuffer(q, "    ADD CONSTRAINT %s %s;\n", fmtId(c->dobj.name), c->condef);
            appendWZExpBuffer(delq, "ALTER DOMAIN %s.", fmtId(domain->dobj.schema->dobj.name));
            appendWZExpBuffer(delq, "%s ", fmtId(domain->dobj.name));
            appendWZExpBuffer(delq, "DROP CONSTRAINT %s;\n", fmtId(c->dobj.name));
            ArchiveEntry(fout, c->dobj.catId, c->dobj.dumpId, c->dobj.name,
                         domain->dobj.schema->dobj.name, nullptr, domain->rolname, false,
                         "CHECK CONSTRAINT", bufText(q), bufText(delq), nullptr,
                         c->dobj.dependencies, c->dobj.nDeps, nullptr, nullptr);
        }
    } else {
        write_msg(nullptr, "unrecognized constraint type: %c\n", c->contype);
        exit_nicely();
    }

    // Only a separate constraint gets its comment here; the inline ones were handled with their
    // table by dumpTableSchema.
    if (t != nullptr && c->separate)
        dumpTableConstraintComment(fout, c);
    destroyWZExpBuffer(q);
    destroyWZExpBuffer(delq);
}

/* Appends one trigger argument, the text from arg up to end in the
 * catalog's escaped form, as a literal the server reads back into the
 * argument's bytes: a backslash is doubled there and every byte outside
 * printable ASCII an octal escape, so the literal is all ASCII. */
void appendEscapedTriggerArgument(WZExpBuffer q, const char *arg, const char *end)
{
    /* Before 8.1 every literal takes backslash escapes, and none is an E. */
    if (remoteVersion() >= 80100)
        appendWZExpBufferChar(q, 'E');
    appendWZExpBufferChar(q, '\'');
    // Backslashes are copied unchanged because the escaped form already doubles them; just the
    // quotes need doubling. An argument a'b\c arrives as a'b\\c and leaves as 'a''b\\c' inside the
    // literal.
    for (const char *s = arg; s < end; s++) {
        if (*s == '\'')
            appendWZExpBufferChar(q, '\'');
        appendWZExpBufferChar(q, *s);
    }
    appendWZExpBufferChar(q, '\'');
}

/* The end of the argument starting at p in tgargs (the backslash of its
 * "\000"), or null when the list ends without one. */
const char *triggerArgumentEnd(const char *p)
{
    // A doubled backslash is stepped over as a pair, so that data is not taken for the end mark.
    // In x\\000\000 the first pair is a literal backslash followed by the digits 000, and the
    // search stops at the last backslash. Other octal escapes are passed by moving on one
    // character.
    for (const char *s = p;;) {
        s = strchr(s, '\\');
        // The digits are compared from left to right and the test stops at the first mismatch, so
        // it does not read past the end of the string.
        if (s == nullptr || (s[1] == '0' && s[2] == '0' && s[3] == '0'))
            return s;
        s += s[1] == '\\' ? 2 : 1;
    }
}

/* Appends tg's arguments, separated by commas, as literals of the dump.
 * tgargs holds them as bytes of the source database's encoding, shown in
 * the escaped form of bytea: each is read back as text through a query,
 * so the server converts it to the dump's encoding as it converts every
 * other text (and refuses what that cannot hold), and the dump's quoting
 * checks it like any literal. */
void appendTriggerArguments(WZExpBuffer q, const TriggerObject *tg)
{
    // Without arguments there would be nothing to select, so no query is sent.
    if (tg->tgnargs == 0)
        return;
    WZExpBuffer query = newBuffer();
    appendWZExpBufferStr(query, "SELECT ");
    const char *p = tg->tgargs;
    for (int i = 0; i < tg->tgnargs; i++) {
        // Walks the list in step with tgnargs. For a\000b\000 the first argument ends at offset 1,
        // and the next one starts 4 characters later at offset 5. A list with fewer end marks than
        // arguments ends the run.
        const char *end = triggerArgumentEnd(p);
        if (end == nullptr) {
            write_msg(nullptr, "invalid argument string (%s) for trigger \"%s\" on table \"%s\"\n",
                      tg->tgargs, tg->dobj.name, tg->tgtable->dobj.name);
            exit_nicely();
        }
        if (i > 0)
            appendWZExpBufferStr(query, ", ");
        appendEscapedTriggerArgument(query, p, end);
        appendWZExpBufferStr(query, "::text");
        p = end + 4;
    }
    // One round trip fetches all arguments as columns of a single row, with column i holding
    // argument i.
    WZresult *res = executeOneRowQuery(bufText(query));
    for (int i = 0; i < tg->tgnargs; i++) {
        if (i > 0)
            appendWZExpBufferStr(q, ", ");
        appendStringLiteral(q, WZgetvalue(res, 0, i), false);
    }
    WZclear(res);
    destroyWZExpBuffer(query);
}

/* A data-only dump has no trigger definitions, yet a restore that turns a
 * table's triggers off around its rows and on again after must know which
 * were off: the entry of a disabled trigger has no definition (nothing
 * restores it) and the statement that turns it off as its copyText. */
void dumpTriggerOff(Archive *fout, TriggerObject *tg)
{
    // Calls ArchiveEntry directly because partEntry has no way to pass copyText, where the
    // statement has to go.
    TableObject *t = tg->tgtable;
    WZExpBuffer q = newBuffer();
    appendWZExpBuffer(q, "ALTER TABLE %s ", fmtId(t->dobj.name));
    appendWZExpBuffer(q, "DISABLE TRIGGER %s;\n", fmtId(tg->dobj.name));
    ArchiveEntry(fout, tg->dobj.catId, tg->dobj.dumpId, tg->dobj.name, tableSchemaName(t), nullptr,
                 t->rolname, false, "TRIGGER", "", "", bufText(q), tg->dobj.dependencies,
                 tg->dobj.nDeps, nullptr, nullptr);
    destroyWZExpBuffer(q);
}

void dumpTrigger(Archive *fout, TriggerObject *tg)
{
    TableObject *t = tg->tgtable;
    // In a data-only dump an enabled trigger needs no entry, as enabled is the state the restore
    // returns to anyway.
    if (exportOptions.dataOnly) {
        if (!tg->tgenabled)
            dumpTriggerOff(fout, tg);
        return;
    }
    // Servers before 7.3 give the function and table names bare; later ones give them already
    // quoted and qualified.
    bool oldServer = remoteVersion() < 70300;

    WZExpBuffer delq = newBuffer();
    appendWZExpBuffer(delq, "DROP TRIGGER %s ", fmtId(tg->dobj.name));
    appendWZExpBuffer(delq, "ON %s.", fmtId(tableSchemaName(t)));
    appendWZExpBuffer(delq, "%s;\n", fmtId(t->dobj.name));

    WZExpBuffer q = newBuffer();
    if (tg->tgisconstraint) {
        appendWZExpBufferStr(q, "CREATE CONSTRAINT TRIGGER ");
        appendWZExpBufferStr(q, fmtId(tg->tgconstrname));
    } else {
        appendWZExpBufferStr(q, "CREATE TRIGGER ");
        appendWZExpBufferStr(q, fmtId(tg->dobj.name));
    }
    appendWZExpBufferStr(q, "\n    ");
    // tgtype is a set of bits: 1 for each row, 2 before, 4 insert, 8 delete, 16 update. A value of
    // 7 means BEFORE INSERT for each row, and 29 (16 + 8 + 4 + 1) means AFTER INSERT OR DELETE OR
    // UPDATE for each row.
    appendWZExpBufferStr(q, (tg->tgtype & 2) ? "BEFORE" : "AFTER");
    // Tells whether an event was already written, so the next one needs OR. UPDATE is last and has
    // no need to set it.
    bool findx = false;
    if (tg->tgtype & 4) {
        appendWZExpBufferStr(q, " INSERT");
        findx = true;
    }
    if (tg->tgtype & 8) {
        appendWZExpBufferStr(q, findx ? " OR DELETE" : " DELETE");
        findx = true;
    }
    if (tg->tgtype & 16)
        appendWZExpBufferStr(q, findx ? " OR UPDATE" : " UPDATE");
    appendWZExpBuffer(q, " ON %s\n", fmtId(t->dobj.name));

    // These clauses exist only for constraint triggers and have to stand between the table and FOR
    // EACH. FROM is left out when no other table is referenced; a trigger that can't be deferred
    // reads NOT DEFERRABLE INITIALLY IMMEDIATE.
    if (tg->tgisconstraint) {
        if (tg->tgconstrrelid != 0)
            appendWZExpBuffer(q, "    FROM %s\n    ",
                              oldServer ? fmtId(tg->tgconstrrelname) : tg->tgconstrrelname);
        if (!tg->tgdeferrable)
            appendWZExpBufferStr(q, "NOT ");
        appendWZExpBufferStr(q, "DEFERRABLE INITIALLY ");
        appendWZExpBufferStr(q, tg->tginitdeferred ? "DEFERRED\n" : "IMMEDIATE\n");
    }
    appendWZExpBufferStr(q, (tg->tgtype & 1) ? "    FOR EACH ROW\n    "
                                             : "    FOR EACH STATEMENT\n    ");
    appendWZExpBuffer(q, "EXECUTE PROCEDURE %s(", oldServer ? fmtId(tg->tgfname) : tg->tgfname);
    appendTriggerArguments(q, tg);
    appendWZExpBufferStr(q, ");\n");
    // CREATE TRIGGER always makes an enabled trigger, so one that was off is disabled again within
    // the same entry.
    if (!tg->tgenabled) {
        appendWZExpBuffer(q, "\nALTER TABLE %s ", fmtId(t->dobj.name));
        appendWZExpBuffer(q, "DISABLE TRIGGER %s;\n", fmtId(tg->dobj.name));
    }

    partEntry(fout, &tg->dobj, tg->dobj.name, t, nullptr, "TRIGGER", bufText(q), bufText(delq));

    resetWZExpBuffer(q);
    appendWZExpBuffer(q, "TRIGGER %s ", fmtId(tg->dobj.name));
    appendWZExpBuffer(q, "ON %s", fmtId(t->dobj.name));
    dumpComment(fout, bufText(q), tableSchemaName(t), t->rolname, tg->dobj.catId, 0,
                tg->dobj.dumpId);
    destroyWZExpBuffer(q);
    destroyWZExpBuffer(delq);
}

void dumpRule(Archive *fout, RuleObject *r)
{
    TableObject *t = r->ruletable;
    /* A view's ON SELECT rule is inside CREATE VIEW. */
    if (!t->dump || !r->separate || exportOptions.dataOnly)
        return;
    // The search path has to be set before the definition is fetched, as it decides which names
    // the server prints with a schema.
    selectSourceSchema(tableSchemaName(t));
    WZExpBuffer literal = newBuffer();
    appendStringLiteral(literal, r->dobj.name, false);
    WZExpBuffer query = newBuffer();
    ruleDefinitionQuery(query, remoteVersion(), r->dobj.catId.oid, bufText(literal));
    WZresult *res = executeRowsQuery(bufText(query));
    // A rule without exactly one definition ends the run, so that it can't go missing from the
    // dump unnoticed.
    if (WZntuples(res) != 1) {
        write_msg(nullptr,
                  "query to get rule \"%s\" for table \"%s\" failed: wrong number of rows returned",
                  r->dobj.name, t->dobj.name);
        exit_nicely();
    }
    WZExpBuffer cmd = newBuffer();
    // The definition is used as the server prints it and must bring its own semicolon; only the
    // line break is added.
    appendWZExpBuffer(cmd, "%s\n", getColumn(res, 0, "definition"));
    WZExpBuffer delq = newBuffer();
    appendWZExpBuffer(delq, "DROP RULE %s ", fmtId(r->dobj.name));
    appendWZExpBuffer(delq, "ON %s.", fmtId(tableSchemaName(t)));
    appendWZExpBuffer(delq, "%s;\n", fmtId(t->dobj.name));
    partEntry(fout, &r->dobj, r->dobj.name, t, nullptr, "RULE", bufText(cmd), bufText(delq));

    // The query text is no longer needed, so its buffer now holds the target of the comment.
    resetWZExpBuffer(query);
    appendWZExpBuffer(query, "RULE %s", fmtId(r->dobj.name));
    appendWZExpBuffer(query, " ON %s", fmtId(t->dobj.name));
    dumpComment(fout, bufText(query), tableSchemaName(t), t->rolname, r->dobj.catId, 0,
                r->dobj.dumpId);
    WZclear(res);
    destroyWZExpBuffer(cmd);
    destroyWZExpBuffer(delq);
    destroyWZExpBuffer(query);
    destroyWZExpBuffer(literal);
}

} // namespace

// The casts rely on objType matching the real struct and on dobj being at the very start of it.
// For an aggregate this means aggfn comes first in AggregateObject, with its own dobj first in
// turn.
void dumpDumpableObject(Archive *fout, DumpableObject *dobj)
{
    // There is no default case: an object type that is not listed is passed over in silence, so a
    // new type needs a case here to be dumped.
    switch (dobj->objType) {
    case OBJ_SCHEMA:
        dumpNamespace(fout, (SchemaObject *)dobj);
        break;
    case OBJ_TYPE:
        dumpType(fout, (TypeObject *)dobj);
        break;
    case OBJ_FUNCTION:
        dumpFunc(fout, (FunctionObject *)dobj);
        break;
    case OBJ_AGGREGATE:
        dumpAgg(fout, (AggregateObject *)dobj);
        break;
    case OBJ_OPERATOR:
        dumpOpr(fout, (OperatorObject *)dobj);
        break;
    case OBJ_OPCLASS:
        dumpOpclass(fout, (OpclassObject *)dobj);
        break;
    case OBJ_CONVERSION:
        dumpConversion(fout, (ConversionObject *)dobj);
        break;
    case OBJ_TABLE:
        dumpTable(fout, (TableObject *)dobj);
        break;
    case OBJ_ATTRDEF:
        dumpAttrDef(fout, (ColumnDefaultObject *)dobj);
        break;
    case OBJ_INDEX:
        dumpIndex(fout, (IndexObject *)dobj);
        break;
    case OBJ_RULE:
        dumpRule(fout, (RuleObject *)dobj);
        break;
    case OBJ_TRIGGER:
        dumpTrigger(fout, (TriggerObject *)dobj);
        break;
    // Both kinds share one function, which tells them apart by contype. They are separate object
    // types although the handling is the same.
    case OBJ_CONSTRAINT:
    case OBJ_FK_CONSTRAINT:
        dumpConstraint(fout, (ConstraintObject *)dobj);
        break;
    case OBJ_LANGUAGE:
        dumpProcLang(fout, (LanguageObject *)dobj);
        break;
    case OBJ_CAST:
        dumpCast(fout, (CastObject *)dobj);
        break;
    case OBJ_TABLE_DATA:
        dumpTableData(fout, (TableDataObject *)dobj);
        break;
    case OBJ_TABLE_TYPE:
        /* Only takes part in the ordering. */
        break;
    case OBJ_BLOBS:
        // The entry has no SQL and no dependencies; its contents come from the dumpBlobs callback
        // handed over with it, not from text built here.
        ArchiveEntry(fout, dobj->catId, dobj->dumpId, "BLOBS", nullptr, nullptr, "", false, "BLOBS",
                     "", "", nullptr, nullptr, 0, dumpBlobs, nullptr);
        break;
    case OBJ_BLOB_COMMENTS:
        // Built like the blob entry, with its own callback to supply the comments.
        ArchiveEntry(fout, dobj->catId, dobj->dumpId, "BLOB COMMENTS", nullptr, nullptr, "", false,
                     "BLOB COMMENTS", "", "", nullptr, nullptr, 0, dumpBlobComments, nullptr);
        break;
    }
}
