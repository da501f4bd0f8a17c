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
 */
#include "clients/dump/archive_internal.h"

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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
        if (res == nullptr || WZresultStatus(res) != WZRES_COMMAND_OK)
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
    WZExpBuffer cmd = createWZExpBuffer();
    appendWZExpBufferStr(cmd, "SET SESSION AUTHORIZATION ");
    if (user[0] != '\0')
        appendStringLiteral(cmd, user, false);
    else
        appendWZExpBufferStr(cmd, "DEFAULT");
    appendWZExpBufferChar(cmd, ';');
    if (WZExpBufferBroken(cmd))
        die_horribly(AH, "archiver", "out of memory\n");
    issueSessionCommand(AH, cmd->data, "\n\n", [&](const char *msg) {
        die_horribly(AH, "archiver", "could not set session user to \"%s\": %s", user, msg);
    });
    destroyWZExpBuffer(cmd);
    free(AH->currentUser);
    AH->currentUser = ah_strdup(user);
}

void becomeOwner(ArchiveHandle *AH, TocEntry *te)
{
    RestoreOptions *ropt = AH->restoreOptions;
    if (ropt != nullptr && (ropt->noOwner || !ropt->useSessionAuth))
        return;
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
    WZExpBuffer cmd = createWZExpBuffer();
    appendWZExpBuffer(cmd, "SET search_path = %s", fmtId(schema));
    if (strcmp(schema, "zq_catalog") != 0)
        appendWZExpBufferStr(cmd, ", zq_catalog");
    if (WZExpBufferBroken(cmd))
        die_horribly(AH, "archiver", "out of memory\n");
    issueSessionCommand(AH, cmd->data, ";\n\n", [&](const char *msg) {
        warn_or_die_horribly(AH, "archiver", "could not set search_path to \"%s\": %s", schema,
                             msg);
    });
    destroyWZExpBuffer(cmd);
    free(AH->currentSchema);
    AH->currentSchema = ah_strdup(schema);
}

void selectTablespace(ArchiveHandle *AH, const char *tablespace)
{
    if (tablespace == nullptr ||
        (AH->currentTablespace != nullptr && strcmp(AH->currentTablespace, tablespace) == 0))
        return;
    WZExpBuffer cmd = createWZExpBuffer();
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
    destroyWZExpBuffer(cmd);
    free(AH->currentTablespace);
    AH->currentTablespace = ah_strdup(tablespace);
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
        WZExpBuffer msg = createWZExpBuffer();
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
    ahprintf(AH, "ALTER TABLE %s %s TRIGGER ALL;\n\n", fmtId(te->tag),
             disable ? "DISABLE" : "ENABLE");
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

bool ownedByAlter(const char *kind)
{
    static const char *const kinds[] = {"AGGREGATE", "CONVERSION",     "DATABASE", "DOMAIN",
                                        "FUNCTION",  "OPERATOR",       "OPERATOR CLASS",
                                        "SCHEMA",    "TABLE",          "TYPE",     "VIEW",
                                        "SEQUENCE"};
    for (const char *k : kinds)
        if (strcmp(kind, k) == 0)
            return true;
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

void printTocEntry(ArchiveHandle *AH, TocEntry *te, RestoreOptions *ropt, bool isData,
                   bool aclPass)
{
    bool isAcl = kindIs(te, "ACL");
    if (aclPass != isAcl)
        return;
    if (kindIs(te, "SCHEMA") && strcmp(te->tag, "public") == 0 && !ropt->dropFirst)
        return;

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
                WZExpBuffer deps = createWZExpBuffer();
                for (int i = 0; i < te->depCount; i++)
                    appendWZExpBuffer(deps, " %d", te->deps[i]);
                ahprintLine(AH, "-- ", "Dependencies:%s", deps->data);
                destroyWZExpBuffer(deps);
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

    if (!ropt->noOwner && !ropt->useSessionAuth && te->owner[0] != '\0' &&
        te->dropText[0] != '\0') {
        if (ownedByAlter(te->kind)) {
            WZExpBuffer desc = createWZExpBuffer();
            if (getObjectDescription(te, desc)) {
                /* fmtId's buffer is reused: the description is complete. */
                ahprintf(AH, "ALTER %s OWNER TO %s;\n\n", desc->data, fmtId(te->owner));
            }
            destroyWZExpBuffer(desc);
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

} // namespace

RestoreOptions *NewRestoreOptions()
{
    RestoreOptions *opts = (RestoreOptions *)ah_calloc(1, sizeof(RestoreOptions));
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

    if (ropt->selectByName) {
        if (ropt->schemaName != nullptr &&
            (te->schema == nullptr || strcmp(ropt->schemaName, te->schema) != 0))
            return 0;
        /* Only these kinds are chosen by name: each when its option was
         * given and the tag is the name asked for (if any). */
        auto selected = [te](int select, const char *name) {
            return select && (name == nullptr || strcmp(name, te->tag) == 0);
        };
        bool wanted;
        if (kindIs(te, "TABLE") || kindIs(te, "TABLE DATA"))
            wanted = selected(ropt->selectTables, ropt->tableName);
        else if (kindIs(te, "INDEX"))
            wanted = selected(ropt->selectIndexes, ropt->indexName);
        else if (kindIs(te, "FUNCTION"))
            wanted = selected(ropt->selectFunctions, ropt->functionName);
        else if (kindIs(te, "TRIGGER"))
            wanted = selected(ropt->selectTriggers, ropt->triggerName);
        else
            wanted = false;
        if (!wanted)
            return 0;
    }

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

void RestoreArchive(Archive *archive, RestoreOptions *ropt)
{
    ArchiveHandle *AH = static_cast<ArchiveHandle *>(archive);
    AH->stage = STAGE_INIT;
    AH->restoreOptions = ropt;

    if (ropt->createDatabase && ropt->dropFirst)
        die_horribly(AH, "archiver", "-C and -c are incompatible options\n");
    if (ropt->createDatabase && !ropt->toDatabase)
        refuseLineBreakingDatabases(AH, ropt);

    if (ropt->toDatabase) {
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

    if (!ropt->dataOnly) {
        bool implied = true;
        for (TocEntry *te = AH->toc->next; te != AH->toc; te = te->next)
            if (_tocEntryRequired(te, ropt, true) & NEED_SCHEMA)
                implied = false;
        if (implied) {
            ropt->dataOnly = 1;
            ahlog(AH, 1, "implied data-only restore\n");
        }
    }

    bool redirected = ropt->outputFile != nullptr || ropt->compression != 0;
    OutputContext saved{};
    if (redirected)
        saved = SetOutput(AH, ropt->outputFile, ropt->compression);

    ahprintf(AH, "--\n-- ZequantoDB database dump\n--\n\n");
    if (AH->verbose)
        dumpTimestamp(AH, "Started on", AH->createdAt);
    doSetFixedOutputState(AH);
    AH->stage = STAGE_ENTRIES;

    if (ropt->dropFirst) {
        for (TocEntry *te = AH->toc->prev; te != AH->toc; te = te->prev) {
            AH->currentEntry = te;
            int reqs = _tocEntryRequired(te, ropt, false);
            if ((reqs & NEED_SCHEMA) && te->dropText[0] != '\0') {
                ahlog(AH, 1, "dropping %s %s\n", te->kind, te->tag);
                becomeOwner(AH, te);
                selectOutputSchema(AH, te->schema);
                ahprintf(AH, "%s", te->dropText);
            }
        }
        /* A script run in a new database fails to select the schemas the
         * drops name (they are not there yet), and the drops may remove
         * the one selected last: the main pass selects each schema anew. */
        free(AH->currentSchema);
        AH->currentSchema = ah_strdup("");
    }

    for (TocEntry *te = AH->toc->next; te != AH->toc; te = te->next) {
        AH->currentEntry = te;
        if (!ropt->quietWarnings && kindIs(te, "WARNING")) {
            if (!ropt->dataOnly && te->createText[0] != '\0')
                write_msg("archiver", "warning from original dump file: %s\n", te->createText);
            else if (te->copyText != nullptr && te->copyText[0] != '\0')
                write_msg("archiver", "warning from original dump file: %s\n", te->copyText);
        }

        int reqs = _tocEntryRequired(te, ropt, false);
        bool defnDumped = false;
        if (reqs & NEED_SCHEMA) {
            ahlog(AH, 1, "creating %s %s\n", te->kind, te->tag);
            printTocEntry(AH, te, ropt, false, false);
            defnDumped = true;
            if (kindIs(te, "DATABASE")) {
                ahlog(AH, 1, "connecting to new database \"%s\"\n", te->tag);
                reconnectToDB(AH, te->tag);
            }
        }

        if (!(reqs & NEED_DATA))
            continue;
        if (te->hasData) {
            if (AH->ops.PrintTocData == nullptr)
                continue;
            printTocEntry(AH, te, ropt, true, false);
            if (kindIs(te, "BLOBS")) {
                ahlog(AH, 1, "restoring large object data\n");
                selectOutputSchema(AH, "zq_catalog");
                AH->ops.PrintTocData(AH, te, ropt);
            } else {
                disableTriggersIfNecessary(AH, te, ropt, true);
                becomeOwner(AH, te);
                selectOutputSchema(AH, te->schema);
                ahlog(AH, 1, "restoring data for table \"%s\"\n", te->tag);
                /* The data lines go to the COPY the statement starts;
                 * INSERT statements (no COPY) go through the splitter. */
                if (te->copyText != nullptr && te->copyText[0] != '\0') {
                    ahprintf(AH, "%s", te->copyText);
                    AH->inCopyData = true;
                }
                AH->ops.PrintTocData(AH, te, ropt);
                if (RestoringToDB(AH))
                    SendCopyData(AH);
                AH->inCopyData = false;
                disableTriggersIfNecessary(AH, te, ropt, false);
            }
        } else if (!defnDumped) {
            ahlog(AH, 1, "executing %s %s\n", te->kind, te->tag);
            printTocEntry(AH, te, ropt, false, false);
        }
    }

    for (TocEntry *te = AH->toc->next; te != AH->toc; te = te->next) {
        AH->currentEntry = te;
        if (_tocEntryRequired(te, ropt, true) & NEED_SCHEMA) {
            ahlog(AH, 1, "setting owner and privileges for %s %s\n", te->kind, te->tag);
            printTocEntry(AH, te, ropt, false, true);
        }
    }
    AH->currentEntry = nullptr;

    if (AH->verbose)
        dumpTimestamp(AH, "Completed on", time(nullptr));
    ahprintf(AH, "--\n-- ZequantoDB database dump complete\n--\n\n");
    AH->stage = STAGE_FINISH;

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
    ropt->wantedIds = (bool *)ah_calloc((size_t)AH->highestDumpId, sizeof(bool));
    ropt->listedOnly = true;
    TocEntry *insertAfter = AH->toc;

    FILE *fh = fopen(ropt->listFile, "r");
    if (fh == nullptr)
        die_horribly(AH, "archiver", "could not open TOC file\n");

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
            die_horribly(AH, "archiver", "could not find entry for ID %d\n", (int)id);
        ropt->wantedIds[id - 1] = true;
        moveAfter(insertAfter, te);
        insertAfter = te;
    }
    if (fclose(fh) != 0)
        die_horribly(AH, "archiver", "could not close TOC file: %s\n", strerror(errno));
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

void StartRestoreBlob(ArchiveHandle *AH, Oid oid)
{
    AH->largeObjectUsed = 0;
    AH->largeObjectCount++;
    ahlog(AH, 2, "restoring large object with OID %u\n", oid);
    if (RestoringToDB(AH)) {
        Oid made = lo_create(AH->connection, oid);
        if (made == 0 || made != oid)
            die_horribly(AH, "archiver", "could not create large object %u\n", oid);
        AH->largeObjectFd = lo_open(AH->connection, oid, INV_WRITE_MODE);
        if (AH->largeObjectFd == -1)
            die_horribly(AH, "archiver", "could not open large object\n");
    } else {
        ahprintf(AH, "SELECT lo_open(lo_create(%u), %d);\n", oid, INV_WRITE_MODE);
    }
    AH->writingLargeObject = true;
}

void EndRestoreBlob(ArchiveHandle *AH, Oid)
{
    if (AH->largeObjectUsed > 0)
        dump_lo_buf(AH);
    AH->writingLargeObject = false;
    if (RestoringToDB(AH)) {
        lo_close(AH->connection, AH->largeObjectFd);
        AH->largeObjectFd = -1;
    } else {
        ahprintf(AH, "SELECT lo_close(0);\n\n");
    }
}

void dump_lo_buf(ArchiveHandle *AH)
{
    if (RestoringToDB(AH)) {
        int res = lo_write(AH->connection, AH->largeObjectFd, (const char *)AH->largeObjectBuffer,
                           AH->largeObjectUsed);
        ahlog(AH, 5, "wrote %lu bytes of large object data (result = %lu)\n",
              (unsigned long)AH->largeObjectUsed, (unsigned long)res);
        if (res < 0 || (size_t)res != AH->largeObjectUsed)
            die_horribly(AH, "archiver",
                         "could not write to large object (result: %lu, expected: %lu)\n",
                         (unsigned long)res, (unsigned long)AH->largeObjectUsed);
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
