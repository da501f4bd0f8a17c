/*
 * The restore driver: selects the entries of an archive, prints them as SQL
 * (to a script, or through the statement splitter into a database) in
 * three passes (drops, then definitions and data, then privileges), issues
 * the session settings (user, schema, tablespace, WITH OIDS) only when they
 * change, restores large objects, and lists and reorders the table of
 * contents.
 *
 * The session settings last issued are kept in the handle: the empty text
 * (user, schema) or -1 (WITH OIDS) means unknown, a null tablespace means
 * none issued; a reconnection forgets user, schema and WITH OIDS.
 *
 * Restoring into a database, what fails (a statement, a COPY, a large
 * object) is an error of its entry: reported with it, counted, and the
 * restore goes on, so that a database that -c emptied is filled again
 * whatever fails on the way (-e stops at the first error instead).  Only
 * what the next entries cannot survive ends it: a lost connection, a
 * damaged archive, and before -c has dropped anything, a session user
 * that cannot be set.
 */
#include "clients/dump/archive_internal.h"

#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "clients/common/dumputils.h"
#include "clients/common/scriptlines.h"

namespace
{

bool kindIs(const TocEntry *te, const char *kind)
{
    return strcmp(te->kind, kind) == 0;
}

/* Runs a session command on the connection, or writes it to the script
 * followed by `scriptEnd`.  On the connection a failure is passed to
 * warn_or_die_horribly with the message made by `failure`. */
template <typename FailFn>
void issueSessionCommand(ArchiveHandle *AH, const char *cmd, const char *scriptEnd, FailFn failure)
{
    if (RestoringToDB(AH)) {
        WZresult *res = WZexec(AH->connection, cmd);
        /* (The drops select schemas that may not be there.) */
        if ((res == nullptr || WZresultStatus(res) != WZRES_COMMAND_OK) &&
            !foundNothingToDrop(AH, res))
            failure(WZerrorMessage(AH->connection));
        WZclear(res);
    } else
        ahprintf(AH, "%s%s", cmd, scriptEnd);
}

void becomeUser(ArchiveHandle *AH, const char *user)
{
    if (user == nullptr)
        user = "";
    if (AH->currentUser != nullptr && strcmp(AH->currentUser, user) == 0)
        return;
    ScopedBuffer cmd;
    appendWZExpBufferStr(cmd, "SET SESSION AUTHORIZATION ");
    if (user[0] != '\0')
        appendStringLiteral(cmd, user, false);
    else
        appendWZExpBufferStr(cmd, "DEFAULT");
    appendWZExpBufferChar(cmd, ';');
    if (WZExpBufferBroken(cmd))
        die_horribly(AH, "archiver", "out of memory\n");
    bool failed = false;
    issueSessionCommand(AH, cmd->data, "\n\n", [&](const char *msg) {
        /* Stopping before -c dropped anything loses nothing; after, it
         * would leave the database without the objects still to come. */
        if (!AH->dropsIssued)
            die_horribly(AH, "archiver", "could not set session user to \"%s\": %s", user, msg);
        warn_or_die_horribly(AH, "archiver", "could not set session user to \"%s\": %s", user, msg);
        failed = true;
    });
    free(AH->currentUser);
    AH->currentUser = failed ? nullptr : ah_strdup(user);
    /* The entry then runs as the restoring user, as when its OWNER TO
     * fails. */
    if (failed && user[0] != '\0')
        becomeUser(AH, "");
}

/* With -X use-set-session-authorization, the session the entry runs in:
 * its owner's or the restoring user's (sessionOwnership). */
void becomeOwner(ArchiveHandle *AH, TocEntry *te)
{
    RestoreOptions *ropt = AH->restoreOptions;
    if (ropt != nullptr && (ropt->noOwner || !ropt->useSessionAuth))
        return;
    if (ropt != nullptr && sessionOwnership(AH, te) != SessionOwnership::OwnerSession)
        becomeUser(AH, "");
    else
        becomeUser(AH, te->owner);
}

void setWithOids(ArchiveHandle *AH, TocEntry *te)
{
    if (AH->currentWithOids == (te->withOids ? 1 : 0))
        return;
    char cmd[64];
    snprintf(cmd, sizeof cmd, "SET default_with_oids = %s;", te->withOids ? "true" : "false");
    issueSessionCommand(AH, cmd, "\n\n", [&](const char *msg) {
        warn_or_die_horribly(AH, "archiver", "could not set default_with_oids: %s", msg);
    });
    AH->currentWithOids = te->withOids ? 1 : 0;
}

void selectOutputSchema(ArchiveHandle *AH, const char *schema)
{
    if (schema == nullptr || schema[0] == '\0' ||
        (AH->currentSchema != nullptr && strcmp(AH->currentSchema, schema) == 0))
        return;
    ScopedBuffer cmd;
    appendWZExpBuffer(cmd, "SET search_path = %s", fmtId(schema));
    if (strcmp(schema, "zq_catalog") != 0)
        appendWZExpBufferStr(cmd, ", zq_catalog");
    if (WZExpBufferBroken(cmd))
        die_horribly(AH, "archiver", "out of memory\n");
    issueSessionCommand(AH, cmd->data, ";\n\n", [&](const char *msg) {
        warn_or_die_horribly(AH, "archiver", "could not set search_path to \"%s\": %s", schema,
                             msg);
    });
    free(AH->currentSchema);
    AH->currentSchema = ah_strdup(schema);
}

void selectTablespace(ArchiveHandle *AH, const char *tablespace)
{
    if (tablespace == nullptr ||
        (AH->currentTablespace != nullptr && strcmp(AH->currentTablespace, tablespace) == 0))
        return;
    ScopedBuffer cmd;
    if (tablespace[0] == '\0')
        appendWZExpBufferStr(cmd, "SET default_tablespace = ''");
    else
        appendWZExpBuffer(cmd, "SET default_tablespace = %s", fmtId(tablespace));
    if (WZExpBufferBroken(cmd))
        die_horribly(AH, "archiver", "out of memory\n");
    issueSessionCommand(AH, cmd->data, ";\n\n", [&](const char *msg) {
        warn_or_die_horribly(AH, "archiver", "could not set default_tablespace to %s: %s",
                             fmtId(tablespace), msg);
    });
    free(AH->currentTablespace);
    AH->currentTablespace = ah_strdup(tablespace);
}

/* Appends the statement that turns one trigger of the table off. */
void appendDisableTrigger(WZExpBuffer buf, const char *table, const char *trigger)
{
    /* fmtId's buffer is reused: one name per call. */
    appendWZExpBuffer(buf, "ALTER TABLE %s ", fmtId(table));
    appendWZExpBuffer(buf, "DISABLE TRIGGER %s;\n\n", fmtId(trigger));
}

bool sameSchema(const TocEntry *a, const TocEntry *b)
{
    if (a->schema == nullptr || b->schema == nullptr)
        return a->schema == b->schema;
    return strcmp(a->schema, b->schema) == 0;
}

/* The table's triggers that the database holds off, by name. */
void appendTriggersOffInDB(ArchiveHandle *AH, TocEntry *te, WZExpBuffer out)
{
    ScopedBuffer q;
    appendWZExpBufferStr(q, "SELECT t.tgname FROM zq_catalog.zq_trigger t, zq_catalog.zq_class c, "
                            "zq_catalog.zq_namespace n WHERE c.oid = t.tgrelid AND "
                            "n.oid = c.relnamespace AND NOT t.tgenabled AND c.relname = ");
    appendStringLiteral(q, te->tag, true);
    if (te->schema != nullptr && te->schema[0] != '\0') {
        appendWZExpBufferStr(q, " AND n.nspname = ");
        appendStringLiteral(q, te->schema, true);
    } else {
        appendWZExpBufferStr(q, " AND zq_catalog.zq_table_is_visible(c.oid)");
    }
    appendWZExpBufferStr(q, " ORDER BY 1");
    if (WZExpBufferBroken(q))
        die_horribly(AH, "archiver", "out of memory\n");
    WZresult *res = WZexec(AH->connection, q->data);
    if (res != nullptr && WZresultStatus(res) == WZRES_TUPLES_OK) {
        for (int i = 0; i < WZntuples(res); i++)
            appendDisableTrigger(out, te->tag, WZgetvalue(res, i, 0));
    } else {
        warn_or_die_horribly(AH, "archiver", "could not read the triggers of table \"%s\": %s",
                             te->tag, WZerrorMessage(AH->connection));
    }
    WZclear(res);
}

/* Whether the archive turns the table's foreign-key triggers off: the
 * last key entry that gives it triggers ends with DISABLE TRIGGER ALL and
 * ENABLE TRIGGER USER (the table named with its schema when the key's
 * entry is in another), in a data-only archive as the copyText of an
 * entry without definition. */
bool keyTriggersOffInArchive(ArchiveHandle *AH, const TocEntry *te)
{
    for (TocEntry *key = AH->toc->next; key != AH->toc; key = key->next) {
        if (!kindIs(key, "FK CONSTRAINT"))
            continue;
        std::string table = fmtId(te->tag);
        if (!sameSchema(key, te) && te->schema != nullptr)
            table = std::string(fmtId(te->schema)) + "." + table;
        std::string wanted = "ALTER TABLE " + table + " DISABLE TRIGGER ALL;\nALTER TABLE " +
                             table + " ENABLE TRIGGER USER;\n";
        if (strstr(key->createText, wanted.c_str()) != nullptr ||
            (key->copyText != nullptr && strstr(key->copyText, wanted.c_str()) != nullptr))
            return true;
    }
    return false;
}

/* The archive's own statements that turn a trigger of the table off: the
 * entry of a disabled trigger ends with one, and in a data-only archive,
 * which has no trigger definitions, such an entry has only that statement,
 * as its copyText.  Triggers of keys that were off are turned off with the
 * user triggers, which are turned on again before those. */
void appendTriggersOffInArchive(ArchiveHandle *AH, TocEntry *te, WZExpBuffer out)
{
    if (keyTriggersOffInArchive(AH, te)) {
        appendWZExpBuffer(out, "ALTER TABLE %s DISABLE TRIGGER ALL;\n\n", fmtId(te->tag));
        appendWZExpBuffer(out, "ALTER TABLE %s ENABLE TRIGGER USER;\n\n", fmtId(te->tag));
    }
    ScopedBuffer stmt;
    for (TocEntry *trig = AH->toc->next; trig != AH->toc; trig = trig->next) {
        if (!kindIs(trig, "TRIGGER") || !sameSchema(trig, te))
            continue;
        resetWZExpBuffer(stmt);
        appendDisableTrigger(stmt, te->tag, trig->tag);
        /* Matched without the blank lines that follow it here. */
        std::string wanted(stmt->data, stmt->len - 2);
        if (strstr(trig->createText, wanted.c_str()) != nullptr ||
            (trig->copyText != nullptr && strstr(trig->copyText, wanted.c_str()) != nullptr))
            appendWZExpBufferStr(out, stmt->data);
    }
}

/* ENABLE TRIGGER ALL after a table's data would also turn on the triggers
 * that were off: the statements that turn them off again are collected
 * first.  Into a database they are the ones the database holds off; into
 * a script, the ones the archive turns off. */
void collectTriggersOff(ArchiveHandle *AH, TocEntry *te)
{
    if (AH->triggersOffBefore == nullptr)
        AH->triggersOffBefore = createWZExpBuffer();
    resetWZExpBuffer(AH->triggersOffBefore);
    if (RestoringToDB(AH))
        appendTriggersOffInDB(AH, te, AH->triggersOffBefore);
    else
        appendTriggersOffInArchive(AH, te, AH->triggersOffBefore);
    if (WZExpBufferBroken(AH->triggersOffBefore))
        die_horribly(AH, "archiver", "out of memory\n");
}

/* The rows a table holds when restoring into a database (its own rows,
 * not its children's); 0 otherwise, and when they cannot be counted (its
 * COPY then reports what is wrong). */
long long rowsHeld(ArchiveHandle *AH, const TocEntry *te)
{
    if (!RestoringToDB(AH))
        return 0;
    ScopedBuffer q;
    appendWZExpBufferStr(q, "SELECT count(*) FROM ONLY ");
    if (te->schema != nullptr && te->schema[0] != '\0')
        appendWZExpBuffer(q, "%s.", fmtId(te->schema));
    appendWZExpBufferStr(q, fmtId(te->tag));
    if (WZExpBufferBroken(q))
        die_horribly(AH, "archiver", "out of memory\n");
    WZresult *res = WZexec(AH->connection, q->data);
    long long rows = 0;
    if (res != nullptr && WZresultStatus(res) == WZRES_TUPLES_OK && WZntuples(res) == 1)
        rows = strtoll(WZgetvalue(res, 0, 0), nullptr, 10);
    WZclear(res);
    return rows;
}

/* A table whose restored rows were added to rows it held already: a
 * second restore without -c doubles a table without a unique key, with no
 * error to show it.  The names are kept, each ended by a NUL, for the
 * warnings at the end. */
void noteRowsAdded(ArchiveHandle *AH, const TocEntry *te)
{
    if (AH->tablesAddedTo == nullptr)
        AH->tablesAddedTo = createWZExpBuffer();
    if (te->schema != nullptr && te->schema[0] != '\0')
        appendWZExpBuffer(AH->tablesAddedTo, "%s.", te->schema);
    appendBinaryWZExpBuffer(AH->tablesAddedTo, te->tag, strlen(te->tag) + 1);
    if (WZExpBufferBroken(AH->tablesAddedTo))
        die_horribly(AH, "archiver", "out of memory\n");
}

void warnRowsAdded(ArchiveHandle *AH)
{
    if (AH->tablesAddedTo == nullptr)
        return;
    for (size_t at = 0; at < AH->tablesAddedTo->len; at += strlen(AH->tablesAddedTo->data + at) + 1)
        write_msg(nullptr,
                  "warning: table \"%s\" already held rows; the restored rows were "
                  "added to them\n",
                  AH->tablesAddedTo->data + at);
    resetWZExpBuffer(AH->tablesAddedTo);
}

/* The client encoding of the dump and the settings every script needs. */
void doSetFixedOutputState(ArchiveHandle *AH)
{
    for (TocEntry *te = AH->toc->next; te != AH->toc; te = te->next) {
        if (kindIs(te, "ENCODING")) {
            ahprintf(AH, "%s", te->createText);
            break;
        }
    }
    ahprintf(AH, "SET check_function_bodies = false;\n");
    ahprintf(AH, "SET client_min_messages = warning;\n");
    ahprintf(AH, "\n");
}

void reconnectToDB(ArchiveHandle *AH, const char *dbname)
{
    if (RestoringToDB(AH))
        ReconnectToServer(AH, dbname, nullptr);
    else {
        /* refuseLineBreakingDatabases let no such name come this far. */
        assert(dbname == nullptr || !nameBreaksLine(dbname));
        ahprintf(AH, "\\connect %s\n\n", dbname != nullptr ? fmtId(dbname) : "-");
    }
    free(AH->currentUser);
    AH->currentUser = ah_strdup("");
    free(AH->currentSchema);
    AH->currentSchema = ah_strdup("");
    AH->currentWithOids = -1;
    doSetFixedOutputState(AH);
}

/* A script reaches the database it creates by a \connect line, which ends
 * at the line end whatever the quoting: a database name holding a CR or LF
 * would run the rest of the name as commands of their own.  Such a name
 * ends the program before the script gets a single line. */
void refuseLineBreakingDatabases(ArchiveHandle *AH, RestoreOptions *ropt)
{
    for (TocEntry *te = AH->toc->next; te != AH->toc; te = te->next) {
        if (!kindIs(te, "DATABASE") || !nameBreaksLine(te->tag) ||
            !(_tocEntryRequired(te, ropt, false) & NEED_SCHEMA))
            continue;
        ScopedBuffer msg;
        appendLineBreakRefusal(msg, "database", te->tag);
        die_horribly(AH, nullptr, "%s", msg->data);
    }
}

void disableTriggersIfNecessary(ArchiveHandle *AH, TocEntry *te, RestoreOptions *ropt,
                                bool disable)
{
    if (!ropt->dataOnly || !ropt->disableTriggers)
        return;
    ahlog(AH, 1, disable ? "disabling triggers for %s\n" : "enabling triggers for %s\n",
          te->tag);
    becomeUser(AH, ropt->superuser);
    selectOutputSchema(AH, te->schema);
    if (disable)
        collectTriggersOff(AH, te);
    ahprintf(AH, "ALTER TABLE %s %s TRIGGER ALL;\n\n", fmtId(te->tag),
             disable ? "DISABLE" : "ENABLE");
    if (!disable) {
        ahprintf(AH, "%s", AH->triggersOffBefore->data);
        resetWZExpBuffer(AH->triggersOffBefore);
    }
}

/* What follows "ALTER " in an ownership command; false for kinds without
 * one (after the warning). */
bool getObjectDescription(TocEntry *te, WZExpBuffer buf)
{
    const char *type = te->kind;
    if (strcmp(type, "VIEW") == 0 || strcmp(type, "SEQUENCE") == 0)
        type = "TABLE";
    if (strcmp(type, "CONVERSION") == 0 || strcmp(type, "DOMAIN") == 0 ||
        strcmp(type, "TABLE") == 0 || strcmp(type, "TYPE") == 0) {
        appendWZExpBuffer(buf, "%s ", type);
        if (te->schema != nullptr && te->schema[0] != '\0')
            appendWZExpBuffer(buf, "%s.", fmtId(te->schema));
        appendWZExpBufferStr(buf, fmtId(te->tag));
        return true;
    }
    if (strcmp(type, "DATABASE") == 0 || strcmp(type, "SCHEMA") == 0) {
        appendWZExpBuffer(buf, "%s %s", type, fmtId(te->tag));
        return true;
    }
    if (strcmp(type, "AGGREGATE") == 0 || strcmp(type, "FUNCTION") == 0 ||
        strcmp(type, "OPERATOR") == 0 || strcmp(type, "OPERATOR CLASS") == 0) {
        /* The DROP statement names the object with its arguments. */
        const char *text = te->dropText;
        size_t len = strlen(text);
        if (len > 5) {
            text += 5;
            len -= 5;
        } else {
            text += len;
            len = 0;
        }
        while (len > 0 && (text[len - 1] == ';' || text[len - 1] == '\n'))
            len--;
        appendBinaryWZExpBuffer(buf, text, len);
        return true;
    }
    write_msg("archiver", "WARNING: don't know how to set owner for object type %s\n", type);
    return false;
}

bool withoutOwner(const char *kind)
{
    static const char *const kinds[] = {"CAST",  "CHECK CONSTRAINT",    "CONSTRAINT", "DEFAULT",
                                        "FK CONSTRAINT", "INDEX", "PROCEDURAL LANGUAGE",
                                        "RULE",  "TRIGGER"};
    for (const char *k : kinds)
        if (strcmp(kind, k) == 0)
            return true;
    return false;
}

/* Prints the entry; false when it is not one this pass prints. */
bool printTocEntry(ArchiveHandle *AH, TocEntry *te, RestoreOptions *ropt, bool isData, bool aclPass)
{
    bool isAcl = kindIs(te, "ACL");
    if (aclPass != isAcl)
        return false;
    if (kindIs(te, "SCHEMA") && strcmp(te->tag, "public") == 0 && !ropt->dropFirst)
        return false;

    becomeOwner(AH, te);
    selectOutputSchema(AH, te->schema);
    selectTablespace(AH, te->tablespace);
    if (kindIs(te, "TABLE"))
        setWithOids(AH, te);

    if (!AH->omitEntryComments) {
        ahprintf(AH, "--\n");
        if (AH->verbose) {
            ahprintLine(AH, "-- ", "TOC entry %d (class %u OID %u)", te->dumpId,
                        te->catalogId.tableoid, te->catalogId.oid);
            if (te->depCount > 0) {
                ScopedBuffer deps;
                for (int i = 0; i < te->depCount; i++)
                    appendWZExpBuffer(deps, " %d", te->deps[i]);
                ahprintLine(AH, "-- ", "Dependencies:%s", deps->data);
            }
        }
        ahprintLine(AH, "-- ", "%sName: %s; Type: %s; Schema: %s; Owner: %s%s%s",
                    isData ? "Data for " : "", te->tag, te->kind,
                    te->schema != nullptr ? te->schema : "-", te->owner,
                    te->tablespace != nullptr ? "; Tablespace: " : "",
                    te->tablespace != nullptr ? te->tablespace : "");
        if (AH->ops.PrintExtraToc != nullptr)
            AH->ops.PrintExtraToc(AH, te);
        ahprintf(AH, "--\n\n");
    }

    if (ropt->noOwner && kindIs(te, "SCHEMA"))
        ahprintf(AH, "CREATE SCHEMA %s;\n\n\n", fmtId(te->tag));
    else if (te->createText[0] != '\0')
        ahprintf(AH, "%s\n\n", te->createText);

    bool ownerTo = !ropt->useSessionAuth || sessionOwnership(AH, te) == SessionOwnership::OwnerTo;
    if (!ropt->noOwner && ownerTo && te->owner[0] != '\0' && te->dropText[0] != '\0') {
        if (ownedByAlter(te->kind)) {
            ScopedBuffer desc;
            if (getObjectDescription(te, desc)) {
                /* fmtId's buffer is reused: the description is complete. */
                ahprintf(AH, "ALTER %s OWNER TO %s;\n\n", desc->data, fmtId(te->owner));
            }
        } else if (!withoutOwner(te->kind)) {
            write_msg("archiver", "WARNING: don't know how to set owner for object type %s\n",
                      te->kind);
        }
    }

    /* Privilege commands may change the session user. */
    if (strncmp(te->kind, "ACL", 3) == 0) {
        free(AH->currentUser);
        AH->currentUser = nullptr;
    }
    return true;
}

const char *formatName(ArchiveFormat format)
{
    switch (format) {
    case archCustom:
        return "CUSTOM";
    case archFiles:
        return "FILES";
    case archTar:
        return "TAR";
    default:
        return "UNKNOWN";
    }
}

/* Whether te is the SCHEMA entry of the schema `name`, or belongs to it
 * (its comment and privileges, which have no schema and depend on it). */
bool isSchemaEntryOrPart(const TocEntry *te, const char *name)
{
    if (te->schema != nullptr)
        return false;
    if (kindIs(te, "SCHEMA"))
        return strcmp(te->tag, name) == 0;
    if (!kindIs(te, "COMMENT") && !kindIs(te, "ACL"))
        return false;
    for (int i = 0; i < te->depCount; i++) {
        /* The ring's sentinel is the one record without a kind. */
        for (const TocEntry *e = te->next; e != te; e = e->next) {
            if (e->kind != nullptr && e->dumpId == te->deps[i]) {
                if (kindIs(e, "SCHEMA") && strcmp(e->tag, name) == 0)
                    return true;
                break;
            }
        }
    }
    return false;
}

bool dependsOn(const TocEntry *te, DumpId id)
{
    for (int i = 0; i < te->depCount; i++)
        if (te->deps[i] == id)
            return true;
    return false;
}

/* Under -X use-set-session-authorization a role that owns objects in
 * another role's schema makes them in its own session, which needs the
 * schema's privileges (CREATE, USAGE) before the privilege pass: they are
 * set right after the schema instead, and marked in setEarly (indexed by
 * DumpId) for the privilege pass to pass over.  (Set twice, a privilege
 * list would end with its items in another order.) */
void printSchemaPrivileges(ArchiveHandle *AH, TocEntry *schema, RestoreOptions *ropt,
                           std::vector<bool> &setEarly)
{
    if (!ropt->useSessionAuth || ropt->noOwner)
        return;
    for (TocEntry *te = AH->toc->next; te != AH->toc; te = te->next) {
        if (!kindIs(te, "ACL") || te->schema != nullptr || !dependsOn(te, schema->dumpId) ||
            !(_tocEntryRequired(te, ropt, true) & NEED_SCHEMA))
            continue;
        AH->currentEntry = te;
        ahlog(AH, 1, "setting owner and privileges for %s %s\n", te->kind, te->tag);
        printTocEntry(AH, te, ropt, false, true);
        setEarly[te->dumpId] = true;
    }
    AH->currentEntry = schema;
}

/* Name selection (-n, -t, -I, -P, -T).  -n alone takes the whole schema:
 * every entry in it, and the schema itself with its comment and
 * privileges.  Beside the other options it narrows them to the schema;
 * they choose only tables (with their data), indexes, functions and
 * triggers, each by its name when one is given. */
bool selectedByName(const TocEntry *te, RestoreOptions *ropt)
{
    if (ropt->schemaName != nullptr) {
        bool inSchema = te->schema != nullptr && strcmp(ropt->schemaName, te->schema) == 0;
        if (!ropt->selectTables && !ropt->selectIndexes && !ropt->selectFunctions &&
            !ropt->selectTriggers)
            return inSchema || isSchemaEntryOrPart(te, ropt->schemaName);
        if (!inSchema)
            return false;
    }
    auto selected = [te](int select, const char *name) {
        return select && (name == nullptr || strcmp(name, te->tag) == 0);
    };
    if (kindIs(te, "TABLE") || kindIs(te, "TABLE DATA"))
        return selected(ropt->selectTables, ropt->tableName);
    if (kindIs(te, "INDEX"))
        return selected(ropt->selectIndexes, ropt->indexName);
    if (kindIs(te, "FUNCTION"))
        return selected(ropt->selectFunctions, ropt->functionName);
    if (kindIs(te, "TRIGGER"))
        return selected(ropt->selectTriggers, ropt->triggerName);
    return false;
}

/* Moves te to just after pos in the ring. */
void moveAfter(TocEntry *pos, TocEntry *te)
{
    te->prev->next = te->next;
    te->next->prev = te->prev;
    te->prev = pos;
    te->next = pos->next;
    pos->next->prev = te;
    pos->next = te;
}

/* -c: the drops, backwards.  Into a database a drop that finds nothing to
 * drop (into a new database, every one) is no error of the restore: they
 * are counted and told once. */
void dropPass(ArchiveHandle *AH, RestoreOptions *ropt)
{
    /* An entry that depends on one dropped before it went with that drop:
     * a base type's I/O functions come before the type and depend on it,
     * and its DROP TYPE ... CASCADE removes them. */
    std::vector<bool> dropped((size_t)AH->highestDumpId + 1);
    auto wentWithADrop = [&](const TocEntry *te) {
        for (int i = 0; i < te->depCount; i++)
            if (te->deps[i] >= 1 && te->deps[i] <= AH->highestDumpId && dropped[te->deps[i]])
                return true;
        return false;
    };
    AH->inDropPass = true;
    AH->dropsFoundNothing = 0;
    for (TocEntry *te = AH->toc->prev; te != AH->toc; te = te->prev) {
        AH->currentEntry = te;
        int reqs = _tocEntryRequired(te, ropt, false);
        if (!(reqs & NEED_SCHEMA) || te->dropText[0] == '\0')
            continue;
        if (wentWithADrop(te)) {
            ahlog(AH, 1, "%s %s went with an object it depends on\n", te->kind, te->tag);
            continue;
        }
        ahlog(AH, 1, "dropping %s %s\n", te->kind, te->tag);
        /* The restoring user may drop what any owner made; an owner may
         * lack the rights to reach its object. */
        if (ropt->useSessionAuth && !ropt->noOwner)
            becomeUser(AH, "");
        selectOutputSchema(AH, te->schema);
        AH->dropsIssued = true;
        int errorsBefore = AH->errorCount;
        int nothingBefore = AH->dropsFoundNothing;
        ahprintf(AH, "%s", te->dropText);
        /* Into a database a drop that failed took nothing with it. */
        dropped[te->dumpId] =
            AH->errorCount == errorsBefore && AH->dropsFoundNothing == nothingBefore;
    }
    AH->inDropPass = false;
    if (AH->dropsFoundNothing > 0)
        write_msg(nullptr, "%d of the objects to drop were not in the database\n",
                  AH->dropsFoundNothing);
    /* A script run in a new database fails to select the schemas the drops
     * name (they are not there yet), and the drops may remove the one
     * selected last: the main pass selects each schema anew. */
    free(AH->currentSchema);
    AH->currentSchema = ah_strdup("");
}

/* A restore into a database: its entries then go through the statement
 * splitter, without the comment lines a script has. */
void connectForRestore(ArchiveHandle *AH, RestoreOptions *ropt)
{
    ahlog(AH, 1, "connecting to database for restore\n");
    if (AH->version < K_VERS_1_3)
        die_horribly(AH, "archiver",
                     "direct database connections are not supported in pre-1.3 archives\n");
    AH->minServerVersion = 28736;
    AH->maxServerVersion = 999999;
    ConnectDatabase(AH, ropt->dbName, ropt->host, ropt->port, ropt->userName,
                    ropt->promptPassword != 0, ropt->ignoreVersion != 0);
    AH->omitEntryComments = true;
}

/* A selection with no definition in it restores as data only (the
 * triggers of its tables are then turned off around their rows with
 * --disable-triggers). */
void takeImpliedDataOnly(ArchiveHandle *AH, RestoreOptions *ropt)
{
    if (ropt->dataOnly)
        return;
    for (TocEntry *te = AH->toc->next; te != AH->toc; te = te->next)
        if (_tocEntryRequired(te, ropt, true) & NEED_SCHEMA)
            return;
    ropt->dataOnly = 1;
    ahlog(AH, 1, "implied data-only restore\n");
}

/* The warnings the dump wrote into the archive are told again. */
void repeatDumpWarning(const TocEntry *te, const RestoreOptions *ropt)
{
    if (ropt->quietWarnings || !kindIs(te, "WARNING"))
        return;
    if (!ropt->dataOnly && te->createText[0] != '\0')
        write_msg("archiver", "warning from original dump file: %s\n", te->createText);
    else if (te->copyText != nullptr && te->copyText[0] != '\0')
        write_msg("archiver", "warning from original dump file: %s\n", te->copyText);
}

/* The definition of an entry; a new database is connected to right away,
 * for the entries that follow. */
void restoreDefinition(ArchiveHandle *AH, TocEntry *te, RestoreOptions *ropt,
                       std::vector<bool> &privilegesSet)
{
    ahlog(AH, 1, "creating %s %s\n", te->kind, te->tag);
    /* A schema's privileges come right after it, also those of public,
     * which is there already (its entry prints nothing): sessionOwnership
     * reads them from the archive. */
    printTocEntry(AH, te, ropt, false, false);
    if (kindIs(te, "SCHEMA"))
        printSchemaPrivileges(AH, te, ropt, privilegesSet);
    if (kindIs(te, "DATABASE")) {
        ahlog(AH, 1, "connecting to new database \"%s\"\n", te->tag);
        reconnectToDB(AH, te->tag);
    }
}

/* The rows of a table, or the statements of another entry with data
 * (large-object comments).  Only a table's rows go in with its triggers
 * off. */
void restoreRows(ArchiveHandle *AH, TocEntry *te, RestoreOptions *ropt)
{
    bool tableData = kindIs(te, "TABLE DATA");
    if (tableData)
        disableTriggersIfNecessary(AH, te, ropt, true);
    becomeOwner(AH, te);
    selectOutputSchema(AH, te->schema);
    long long rowsBefore = tableData ? rowsHeld(AH, te) : 0;
    ahlog(AH, 1, "restoring data for table \"%s\"\n", te->tag);
    /* The data lines go to the COPY the statement starts; INSERT
     * statements (no COPY) go through the splitter. */
    if (te->copyText != nullptr && te->copyText[0] != '\0') {
        ahprintf(AH, "%s", te->copyText);
        AH->inCopyData = true;
    }
    AH->ops.PrintTocData(AH, te, ropt);
    if (RestoringToDB(AH))
        SendCopyData(AH);
    AH->inCopyData = false;
    if (rowsBefore > 0 && rowsHeld(AH, te) > rowsBefore)
        noteRowsAdded(AH, te);
    if (tableData)
        disableTriggersIfNecessary(AH, te, ropt, false);
}

/* The data of an entry that has some, when the format can read it. */
void restoreData(ArchiveHandle *AH, TocEntry *te, RestoreOptions *ropt)
{
    if (AH->ops.PrintTocData == nullptr)
        return;
    printTocEntry(AH, te, ropt, true, false);
    if (kindIs(te, "BLOBS")) {
        ahlog(AH, 1, "restoring large object data\n");
        selectOutputSchema(AH, "zq_catalog");
        AH->ops.PrintTocData(AH, te, ropt);
    } else {
        restoreRows(AH, te, ropt);
    }
}

/* The main pass, in archive order: each entry's definition, then its
 * data.  An entry of data only (SEQUENCE SET) runs its statement. */
void definitionAndDataPass(ArchiveHandle *AH, RestoreOptions *ropt,
                           std::vector<bool> &privilegesSet)
{
    for (TocEntry *te = AH->toc->next; te != AH->toc; te = te->next) {
        AH->currentEntry = te;
        repeatDumpWarning(te, ropt);
        int reqs = _tocEntryRequired(te, ropt, false);
        if (reqs & NEED_SCHEMA)
            restoreDefinition(AH, te, ropt, privilegesSet);
        if (!(reqs & NEED_DATA))
            continue;
        if (te->hasData) {
            restoreData(AH, te, ropt);
        } else if (!(reqs & NEED_SCHEMA)) {
            ahlog(AH, 1, "executing %s %s\n", te->kind, te->tag);
            printTocEntry(AH, te, ropt, false, false);
        }
    }
    AH->currentEntry = nullptr;
}

/* Last, the owners and privileges, but for those set right after their
 * schema. */
void privilegePass(ArchiveHandle *AH, RestoreOptions *ropt, const std::vector<bool> &privilegesSet)
{
    for (TocEntry *te = AH->toc->next; te != AH->toc; te = te->next) {
        AH->currentEntry = te;
        if ((_tocEntryRequired(te, ropt, true) & NEED_SCHEMA) && !privilegesSet[te->dumpId]) {
            ahlog(AH, 1, "setting owner and privileges for %s %s\n", te->kind, te->tag);
            printTocEntry(AH, te, ropt, false, true);
        }
    }
    AH->currentEntry = nullptr;
}

} // namespace

bool foundNothingToDrop(ArchiveHandle *AH, const WZresult *res)
{
    if (!AH->inDropPass || res == nullptr)
        return false;
    const char *sqlstate = WZresultErrorField(res, WZ_DIAG_SQLSTATE);
    if (sqlstate == nullptr)
        return false;
    /* undefined table, object, function, column; invalid schema name */
    for (const char *missing : {"42P01", "42704", "42883", "42703", "3F000"})
        if (strcmp(sqlstate, missing) == 0)
            return true;
    return false;
}

RestoreOptions *NewRestoreOptions()
{
    RestoreOptions *opts = calloc_object<RestoreOptions>(ah_calloc);
    opts->format = archUnknown;
    opts->stopOnError = false;
    opts->quietWarnings = false;
    return opts;
}

bool RestoringToDB(ArchiveHandle *AH)
{
    return AH->restoreOptions != nullptr && AH->restoreOptions->toDatabase &&
           AH->connection != nullptr;
}

int _tocEntryRequired(TocEntry *te, RestoreOptions *ropt, bool includePrivileges)
{
    if (kindIs(te, "ENCODING"))
        return 0;
    if (kindIs(te, "ACL") && (!includePrivileges || ropt->skipPrivileges))
        return 0;
    if (!ropt->createDatabase && kindIs(te, "DATABASE"))
        return 0;

    if (ropt->selectByName && !selectedByName(te, ropt))
        return 0;

    int res;
    if (te->hasData)
        res = NEED_SCHEMA | NEED_DATA;
    else if (kindIs(te, "SEQUENCE SET"))
        res = NEED_DATA;
    else
        res = NEED_SCHEMA;

    if (kindIs(te, "<Init>") && strcmp(te->tag, "Max OID") == 0)
        return 0;

    if (ropt->schemaOnly)
        res &= NEED_SCHEMA;
    if (ropt->dataOnly)
        res &= NEED_DATA;
    if (te->createText[0] == '\0')
        res &= ~NEED_SCHEMA;

    if (ropt->listedOnly && !ropt->wantedIds[te->dumpId - 1])
        return 0;
    return res;
}

bool TocSelectionEmpty(Archive *archive, RestoreOptions *ropt)
{
    ArchiveHandle *AH = static_cast<ArchiveHandle *>(archive);
    if (!ropt->selectByName && !ropt->listedOnly)
        return false;
    for (TocEntry *te = AH->toc->next; te != AH->toc; te = te->next)
        if (_tocEntryRequired(te, ropt, true) != 0)
            return false;
    return true;
}

void RestoreArchive(Archive *archive, RestoreOptions *ropt)
{
    ArchiveHandle *AH = static_cast<ArchiveHandle *>(archive);
    AH->stage = STAGE_INIT;
    AH->restoreOptions = ropt;
    releaseOwnerRights(AH);

    if (ropt->createDatabase && ropt->dropFirst)
        die_horribly(AH, "archiver", "-C and -c are incompatible options\n");
    if (ropt->createDatabase && !ropt->toDatabase)
        refuseLineBreakingDatabases(AH, ropt);
    if (ropt->toDatabase)
        connectForRestore(AH, ropt);
    takeImpliedDataOnly(AH, ropt);

    bool redirected = ropt->outputFile != nullptr || ropt->compression != 0;
    OutputContext saved{};
    if (redirected)
        saved = SetOutput(AH, ropt->outputFile, ropt->compression);

    ahprintf(AH, "--\n-- ZequantoDB database dump\n--\n\n");
    if (AH->verbose)
        dumpTimestamp(AH, "Started on", AH->createdAt);
    doSetFixedOutputState(AH);
    AH->stage = STAGE_ENTRIES;

    if (ropt->dropFirst)
        dropPass(AH, ropt);
    std::vector<bool> privilegesSet((size_t)AH->highestDumpId + 1);
    definitionAndDataPass(AH, ropt, privilegesSet);
    privilegePass(AH, ropt, privilegesSet);

    if (AH->verbose)
        dumpTimestamp(AH, "Completed on", time(nullptr));
    ahprintf(AH, "--\n-- ZequantoDB database dump complete\n--\n\n");
    AH->stage = STAGE_FINISH;
    warnRowsAdded(AH);
    releaseOwnerRights(AH);

    if (redirected)
        ResetOutput(AH, saved);
    if (ropt->toDatabase && AH->connection != nullptr) {
        WZfinish(AH->connection);
        AH->connection = nullptr;
    }
}

void PrintTOCSummary(Archive *archive, RestoreOptions *ropt)
{
    ArchiveHandle *AH = static_cast<ArchiveHandle *>(archive);
    OutputContext saved{};
    if (ropt->outputFile != nullptr)
        saved = SetOutput(AH, ropt->outputFile, 0);

    /* A list file made from this listing is read a line per entry: every
     * line that carries a name goes through ahprintLine. */
    char created[64];
    if (ctime_r(&AH->createdAt, created) == nullptr)
        strcpy(created, "\n");
    created[strcspn(created, "\n")] = '\0';
    ahprintf(AH, ";\n");
    ahprintLine(AH, ";", " Archive created at %s", created);
    ahprintLine(AH, ";", "     dbname: %s", AH->archiveDbName != nullptr ? AH->archiveDbName : "");
    ahprintf(AH, ";     TOC Entries: %d\n;     Compression: %d\n", AH->entryCount, AH->compression);
    ahprintf(AH, ";     Dump Version: %d.%d-%d\n", AH->versionMajor, AH->versionMinor,
             AH->versionRevision);
    ahprintf(AH, ";     Format: %s\n", formatName(AH->format));
    ahprintf(AH, ";     Integer: %d bytes\n", (int)AH->integerSize);
    ahprintf(AH, ";     Offset: %d bytes\n", (int)AH->offsetSize);
    if (AH->archiveServerVersion != nullptr)
        ahprintLine(AH, ";", "     Dumped from database version: %s", AH->archiveServerVersion);
    if (AH->archiveDumperVersion != nullptr)
        ahprintLine(AH, ";", "     Dumped by zq_export version: %s", AH->archiveDumperVersion);
    ahprintf(AH, ";\n;\n; Selected TOC Entries:\n;\n");

    for (TocEntry *te = AH->toc->next; te != AH->toc; te = te->next) {
        if (_tocEntryRequired(te, ropt, true) != 0)
            ahprintLine(AH, "", "%d; %u %u %s %s %s %s", te->dumpId, te->catalogId.tableoid,
                        te->catalogId.oid, te->kind, te->schema != nullptr ? te->schema : "-",
                        te->tag, te->owner);
    }

    if (ropt->outputFile != nullptr)
        ResetOutput(AH, saved);
}

void SortTocFromFile(Archive *archive, RestoreOptions *ropt)
{
    ArchiveHandle *AH = static_cast<ArchiveHandle *>(archive);
    ropt->wantedIds = calloc_array<bool>((size_t)AH->highestDumpId, ah_calloc);
    ropt->listedOnly = true;
    TocEntry *insertAfter = AH->toc;

    FILE *fh = fopen(ropt->listFile, "r");
    if (fh == nullptr)
        die_horribly(AH, "archiver", "could not open TOC file \"%s\": %s\n", ropt->listFile,
                     strerror(errno));

    char line[1024];
    while (fgets(line, sizeof line, fh) != nullptr) {
        char *semi = strchr(line, ';');
        if (semi != nullptr)
            *semi = '\0';
        if (strspn(line, " \t\r") == strlen(line))
            continue;

        char *end;
        long id = strtol(line, &end, 10);
        if (end == line || id < 1 || id > AH->highestDumpId || ropt->wantedIds[id - 1]) {
            write_msg("archiver", "WARNING: line ignored: %s\n", line);
            continue;
        }
        TocEntry *te = getTocEntryByDumpId(AH, (DumpId)id);
        if (te == nullptr)
            die_horribly(AH, "archiver", "could not find entry for ID %d in %s\n", (int)id,
                         archiveLabel(AH).c_str());
        ropt->wantedIds[id - 1] = true;
        moveAfter(insertAfter, te);
        insertAfter = te;
    }
    if (ferror(fh))
        die_horribly(AH, "archiver", "could not read TOC file \"%s\": %s\n", ropt->listFile,
                     strerror(errno));
    if (fclose(fh) != 0)
        die_horribly(AH, "archiver", "could not close TOC file \"%s\": %s\n", ropt->listFile,
                     strerror(errno));
}

/* ---- Large objects ---- */

void StartRestoreBlobs(ArchiveHandle *AH)
{
    if (RestoringToDB(AH))
        StartTransaction(AH);
    else
        ahprintf(AH, "BEGIN;\n\n");
    AH->largeObjectCount = 0;
}

void EndRestoreBlobs(ArchiveHandle *AH)
{
    if (RestoringToDB(AH))
        CommitTransaction(AH);
    else
        ahprintf(AH, "COMMIT;\n\n");
    ahlog(AH, 1, "restored %d large objects\n", AH->largeObjectCount);
}

namespace
{

constexpr const char *BLOB_SAVEPOINT = "zq_import_large_object";

/* Under -c a large object that is there already goes first, in the
 * transaction that makes it again; nothing happens when it is not.  (A
 * literal, so that both uses check their argument against it.) */
#define UNLINK_IF_THERE                                                                            \
    "SELECT lo_unlink(loid) FROM zq_catalog.zq_largeobject WHERE loid = '%u' AND lopageno = 0"

/* A statement of the large-object transaction; false when it failed. */
bool runBlobStatement(ArchiveHandle *AH, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
bool runBlobStatement(ArchiveHandle *AH, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *sql = ah_vformat(format, args);
    va_end(args);
    bool ok = RunSqlCommand(AH, sql, "could not execute query");
    free(sql);
    return ok;
}

/* Makes the large object in the database and opens it for writing.  Each
 * one is made under a savepoint, so that one that fails (there already,
 * say) is rolled back alone: it is reported and counted, and the others
 * still come.  False when it failed. */
bool createBlobInDB(ArchiveHandle *AH, Oid oid)
{
    AH->largeObjectSavepoint = runBlobStatement(AH, "SAVEPOINT %s", BLOB_SAVEPOINT);
    if (!AH->largeObjectSavepoint)
        return false;
    if (AH->restoreOptions->dropFirst && !runBlobStatement(AH, UNLINK_IF_THERE, oid))
        return false;
    Oid made = lo_create(AH->connection, oid);
    if (made == 0 || made != oid) {
        warn_or_die_horribly(AH, "archiver", "could not create large object %u\n", oid);
        return false;
    }
    AH->largeObjectFd = lo_open(AH->connection, oid, INV_WRITE_MODE);
    if (AH->largeObjectFd == -1) {
        warn_or_die_horribly(AH, "archiver", "could not open large object\n");
        return false;
    }
    return true;
}

/* Ends one large object's savepoint: kept when it was made, rolled back
 * when it failed. */
void endBlobInDB(ArchiveHandle *AH)
{
    if (!AH->largeObjectFailed)
        lo_close(AH->connection, AH->largeObjectFd);
    AH->largeObjectFd = -1;
    if (!AH->largeObjectSavepoint)
        return;
    if (AH->largeObjectFailed)
        runBlobStatement(AH, "ROLLBACK TO SAVEPOINT %s", BLOB_SAVEPOINT);
    runBlobStatement(AH, "RELEASE SAVEPOINT %s", BLOB_SAVEPOINT);
}

} // namespace

void printUnlinkIfCleaning(ArchiveHandle *AH, Oid oid)
{
    if (AH->restoreOptions != nullptr && AH->restoreOptions->dropFirst)
        ahprintf(AH, UNLINK_IF_THERE ";\n", oid);
}

void StartRestoreBlob(ArchiveHandle *AH, Oid oid)
{
    AH->largeObjectUsed = 0;
    AH->largeObjectCount++;
    ahlog(AH, 2, "restoring large object with OID %u\n", oid);
    if (RestoringToDB(AH)) {
        AH->largeObjectFailed = !createBlobInDB(AH, oid);
    } else {
        printUnlinkIfCleaning(AH, oid);
        ahprintf(AH, "SELECT lo_open(lo_create(%u), %d);\n", oid, INV_WRITE_MODE);
    }
    AH->writingLargeObject = true;
}

void EndRestoreBlob(ArchiveHandle *AH, Oid)
{
    if (AH->largeObjectUsed > 0)
        dump_lo_buf(AH);
    AH->writingLargeObject = false;
    if (RestoringToDB(AH))
        endBlobInDB(AH);
    else
        ahprintf(AH, "SELECT lo_close(0);\n\n");
}

void dump_lo_buf(ArchiveHandle *AH)
{
    if (RestoringToDB(AH)) {
        /* The content of a large object that could not be made is passed
         * over. */
        if (!AH->largeObjectFailed) {
            int res = lo_write(AH->connection, AH->largeObjectFd,
                               (const char *)AH->largeObjectBuffer, AH->largeObjectUsed);
            ahlog(AH, 5, "wrote %lu bytes of large object data (result = %lu)\n",
                  (unsigned long)AH->largeObjectUsed, (unsigned long)res);
            if (res < 0 || (size_t)res != AH->largeObjectUsed) {
                warn_or_die_horribly(
                    AH, "archiver",
                    "could not write to large object (result: %lu, expected: %lu)\n",
                    (unsigned long)res, (unsigned long)AH->largeObjectUsed);
                AH->largeObjectFailed = true;
            }
        }
    } else {
        size_t len;
        unsigned char *str = WZescapeBytea(AH->largeObjectBuffer, AH->largeObjectUsed, &len);
        if (str == nullptr)
            die_horribly(AH, "archiver", "out of memory\n");
        AH->writingLargeObject = false;
        ahprintf(AH, "SELECT lowrite(0, '%s');\n", str);
        AH->writingLargeObject = true;
        free(str);
    }
    AH->largeObjectUsed = 0;
}
