/*
 * The text a dump writes, checked in the dump's encoding.
 *
 * A restore reads a dump by characters of its encoding (zqsh, zq_import's
 * statement splitter, the server's COPY), so every byte of it must form
 * valid characters there: a lone lead byte or a cut character would be
 * read together with the quote, separator or line end after it.  The
 * literals and names the dump quotes itself are checked as they are
 * quoted (clients/common/dumputils.h); the text the server wrote (view
 * definitions, defaults, constraints, rules, index expressions) is
 * checked as each archive entry is made (ArchiveEntry); COPY data as it
 * streams in, in one pass.  Text that is not valid ends the dump with a
 * message naming what was being dumped.
 *
 * The dump's own encoding must also read back as the server wrote it:
 * where the server writes a database's text byte by byte (SQL_ASCII) in
 * an encoding whose characters may hold ASCII bytes, no check of the
 * characters can tell which of the server's quotes and backslashes a
 * reader will take for parts of characters, so such a dump is refused
 * before anything is read.
 */
#include <cstdio>
#include <cstring>

#include "clients/common/dumputils.h"
#include "clients/dump/zq_export.h"
#include "port/zq_mbtext.h"

namespace
{

DumpingWhat dumping;

/* "kind "schema.name"" of what is being dumped, with its column. */
void describe(WZExpBuffer buf, const DumpingWhat &what)
{
    appendWZExpBuffer(buf, "%s \"", what.kind);
    if (what.schema != nullptr && what.schema[0] != '\0')
        appendWZExpBuffer(buf, "%s.", what.schema);
    appendWZExpBuffer(buf, "%s\"", what.name != nullptr ? what.name : "");
    if (what.column != nullptr)
        appendWZExpBuffer(buf, ", column \"%s\"", what.column);
}

/* The quoting helpers' refusal, and every other check's: names what was
 * being dumped. */
[[noreturn]] void refuseDumpText(const char *message)
{
    if (dumping.kind == nullptr) {
        write_msg(nullptr, "%s\n", message);
    } else {
        WZExpBuffer what = newBuffer();
        describe(what, dumping);
        write_msg(nullptr, "cannot dump %s: %s\n", bufText(what), message);
        destroyWZExpBuffer(what);
    }
    exit_nicely();
}

/* A column of the COPY data of table t: the field'th of its line (the oid
 * first when the data has them). */
const char *copyColumnName(const TableObject *t, bool oids, int field)
{
    if (oids) {
        if (field == 0)
            return "oid";
        field--;
    }
    for (int i = 0; i < t->numatts; i++) {
        if (t->attisdropped[i])
            continue;
        if (field-- == 0)
            return t->attnames[i];
    }
    return "?";
}

} // namespace

DumpingScope::DumpingScope(const DumpingWhat &what) : saved_(dumping)
{
    dumping = what;
}

DumpingScope::~DumpingScope()
{
    dumping = saved_;
}

void setDumpingColumn(const char *column)
{
    dumping.column = column;
}

bool describeDumping(WZExpBuffer buf)
{
    if (dumping.kind == nullptr)
        return false;
    describe(buf, dumping);
    return true;
}

const char *dumpObjectKind(const DumpableObject *dobj)
{
    switch (dobj->objType) {
    case OBJ_SCHEMA:
        return "schema";
    case OBJ_TYPE:
        return "type";
    case OBJ_FUNCTION:
        return "function";
    case OBJ_AGGREGATE:
        return "aggregate";
    case OBJ_OPERATOR:
        return "operator";
    case OBJ_OPCLASS:
        return "operator class";
    case OBJ_CONVERSION:
        return "conversion";
    case OBJ_TABLE:
        switch (((const TableObject *)dobj)->relkind) {
        case 'v':
            return "view";
        case 'S':
            return "sequence";
        case 'c':
            return "type";
        default:
            return "table";
        }
    case OBJ_ATTRDEF:
        return "default of table";
    case OBJ_INDEX:
        return "index";
    case OBJ_RULE:
        return "rule";
    case OBJ_TRIGGER:
        return "trigger";
    case OBJ_CONSTRAINT:
    case OBJ_FK_CONSTRAINT:
        return "constraint";
    case OBJ_LANGUAGE:
        return "language";
    case OBJ_CAST:
        return "cast";
    case OBJ_TABLE_DATA:
        return "data of table";
    case OBJ_TABLE_TYPE:
        return "type";
    case OBJ_BLOBS:
        return "large objects";
    case OBJ_BLOB_COMMENTS:
        return "comments on large objects";
    }
    return "object";
}

DumpingWhat dumpingObject(const DumpableObject *dobj)
{
    DumpingWhat what;
    what.kind = dumpObjectKind(dobj);
    what.schema = dobj->schema != nullptr ? dobj->schema->dobj.name : nullptr;
    what.name = dobj->name;
    if (dobj->objType == OBJ_ATTRDEF) {
        const ColumnDefaultObject *def = (const ColumnDefaultObject *)dobj;
        what.name = def->adtable->dobj.name;
        what.column = def->adtable->attnames[def->adnum - 1];
    }
    return what;
}

void installDumpTextCheck(void)
{
    quoting_failure_hook = refuseDumpText;
}

void refuseDumpEncoding(int databaseEncoding, int encoding)
{
    if (zq_mb_text_reads_alike(databaseEncoding, encoding))
        return;
    WZExpBuffer msg = newBuffer();
    appendDumpEncodingRefusal(msg, progname, WZdb(exportSession.conn), databaseEncoding, encoding,
                              "-E SQL_ASCII");
    fputs(bufText(msg), stderr);
    exit_nicely();
}

void CopyDataCheck::start(const TableObject *table, bool oids)
{
    table_ = table;
    oids_ = oids;
    field_ = 0;
    character_ = ZqMbStep{};
}

void CopyDataCheck::piece(const char *text, size_t len, bool lineEnds)
{
    int encoding = dumpTextEncoding();
    size_t bad = zq_mb_check_piece(&character_, encoding, text, len);
    if (bad < len || (lineEnds && zq_mb_step_pending(&character_))) {
        /* The field the character began in (this piece's bytes up to its
         * start, the earlier pieces' counted before). */
        size_t seen = bad < len ? bad + 1 : len;
        size_t taken = (size_t)(character_.taken > 0 ? character_.taken : 1);
        countFields(text, seen >= taken ? seen - taken : 0);
        char message[ZQ_MB_MESSAGE_SIZE];
        zq_mb_step_message(&character_, encoding, message);
        DumpingWhat what = {"data of table", table_->dobj.schema->dobj.name, table_->dobj.name,
                            copyColumnName(table_, oids_, field_)};
        DumpingScope scope(what);
        refuseDumpText(message);
    }
    size_t pending = (size_t)character_.taken;
    countFields(text, pending < len ? len - pending : 0);
    if (lineEnds)
        field_ = 0;
}

void CopyDataCheck::countFields(const char *text, size_t len)
{
    /* A tab is always a separator: the server writes one in a value as
     * "\t", and no valid character holds the byte. */
    for (const char *p = text; (p = (const char *)memchr(p, '\t', len - (size_t)(p - text))); p++)
        field_++;
}
