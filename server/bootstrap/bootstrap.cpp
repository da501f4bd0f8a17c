/*
 * Bootstrap mode (see bootstrap.h): the entry, its switches and process
 * kinds, and the support routines of the loading language.
 *
 * Before zq_type can be read, column types and value conversion come from
 * the built-in type table below; once a relation is opened (or a type not
 * in the table is named) the type list is read from zq_type and used from
 * then on.  The string table holds every distinct identifier and constant
 * of the script once, found again through a hash of 503 chains.
 *
 * Invariants: attrtypes[0..numattr-1] describe the columns of the relation
 * being created or of boot_reldesc; values[] and Blanks[] are the row being
 * assembled, every flag ' ' between rows; strings entered are never freed.
 */
#include "server/bootstrap/bootstrap.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <unistd.h>

#include "port/exec.h"
#include "port/path.h"
#include "server/access/common/indextuple.h"
#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/index.h"
#include "server/catalog/syscache.h"
#include "server/foundation/datadir.h"
#include "server/foundation/elog.h"
#include "server/foundation/pathfmt.h"
#include "server/storage/proc.h"
#include "server/storage/freespace/freespace.h"
#include "server/storage/buffer/bufmgr.h"
#include "server/process/bgwriter.h"
#include "server/init/flatfiles.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/guc.h"
#include "server/foundation/memutils.h"
#include "server/foundation/ps_status.h"
#include "server/foundation/miscadmin.h"
#include "server/init/postinit.h"
#include "server/foundation/tz/zq_tz.h"
#include "server/nodes/makefuncs.h"
#include "server/process/modes.h"
#include "server/process/zqsignal.h"
#include "server/storage/ipc.h"
#include "server/transam/checkpoint.h"
#include "server/transam/xact.h"
#include "server/transam/xlog.h"
#include "server/types/name.h"

Relation boot_reldesc = nullptr;
Form_zq_attribute attrtypes[MAXATTR];
int numattr = 0;

namespace zq_boot
{

/* The built-in type table used before zq_type can be read. */
struct TypInfo {
    const char *name;
    Oid oid;
    Oid elem;
    int16 len;
    bool byval;
    char align;
    char storage;
    Oid inproc;
    Oid outproc;
};

const TypInfo TypInfoTable[] = {
    {"bool", BOOLOID, 0, 1, true, 'c', 'p', F_BOOLIN, F_BOOLOUT},
    {"bytea", BYTEAOID, 0, -1, false, 'i', 'x', F_BYTEAIN, F_BYTEAOUT},
    {"char", CHAROID, 0, 1, true, 'c', 'p', F_CHARIN, F_CHAROUT},
    {"name", NAMEOID, CHAROID, NAMEDATALEN, false, 'i', 'p', F_NAMEIN, F_NAMEOUT},
    {"int2", INT2OID, 0, 2, true, 's', 'p', F_INT2IN, F_INT2OUT},
    {"int4", INT4OID, 0, 4, true, 'i', 'p', F_INT4IN, F_INT4OUT},
    {"regproc", REGPROCOID, 0, 4, true, 'i', 'p', F_REGPROCIN, F_REGPROCOUT},
    {"regclass", REGCLASSOID, 0, 4, true, 'i', 'p', F_REGCLASSIN, F_REGCLASSOUT},
    {"regtype", REGTYPEOID, 0, 4, true, 'i', 'p', F_REGTYPEIN, F_REGTYPEOUT},
    {"text", TEXTOID, 0, -1, false, 'i', 'x', F_TEXTIN, F_TEXTOUT},
    {"oid", OIDOID, 0, 4, true, 'i', 'p', F_OIDIN, F_OIDOUT},
    {"tid", TIDOID, 0, 6, false, 's', 'p', F_TIDIN, F_TIDOUT},
    {"xid", XIDOID, 0, 4, true, 'i', 'p', F_XIDIN, F_XIDOUT},
    {"cid", CIDOID, 0, 4, true, 'i', 'p', F_CIDIN, F_CIDOUT},
    {"int2vector", INT2VECTOROID, INT2OID, -1, false, 'i', 'p', F_INT2VECTORIN, F_INT2VECTOROUT},
    {"oidvector", OIDVECTOROID, OIDOID, -1, false, 'i', 'p', F_OIDVECTORIN, F_OIDVECTOROUT},
    {"_int4", 1007, INT4OID, -1, false, 'i', 'x', F_ARRAY_IN, F_ARRAY_OUT},
    {"_text", 1009, TEXTOID, -1, false, 'i', 'x', F_ARRAY_IN, F_ARRAY_OUT},
    {"_oid", 1028, OIDOID, -1, false, 'i', 'x', F_ARRAY_IN, F_ARRAY_OUT},
    {"_char", 1002, CHAROID, -1, false, 'i', 'x', F_ARRAY_IN, F_ARRAY_OUT},
    {"_aclitem", 1034, 1033, -1, false, 'i', 'x', F_ARRAY_IN, F_ARRAY_OUT},
};
constexpr int n_types = sizeof(TypInfoTable) / sizeof(TypInfoTable[0]);

/* One zq_type row: its OID and fixed part. */
struct TypeListEntry {
    Oid am_oid;
    FormData_zq_type am_typ;
};

/* The type list: null until read; ends with an entry of OID 0. */
TypeListEntry *Typ = nullptr;
int TypCount = 0;
/* The entry found by the last lookup. */
TypeListEntry *Ap = nullptr;

Datum values[MAXATTR];
char Blanks[MAXATTR];

/* The string table and its hash chains. */
constexpr int HASHTABLESIZE = 503;
struct HashNode {
    int strnum;
    HashNode *next;
};
char *strtable[STRTABLESIZE];
HashNode *hashtable[HASHTABLESIZE];
int strtable_end = -1;

int Warnings = 0;
bool cleanup_done = false;

/* Memory of what the bootstrap keeps to the end of the process: the type
 * list and the queued index builds. */
MemoryContext nogc = nullptr;

MemoryContext NoGCContext(void)
{
    if (nogc == nullptr)
        nogc = AllocSetContextCreate(TopMemoryContext, "BootstrapNoGC", ALLOCSET_DEFAULT_MINSIZE,
                                     ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    return nogc;
}

/* A queued index build. */
struct IndexList {
    Oid il_heap;
    Oid il_ind;
    IndexInfo *il_info;
    IndexList *il_next;
};
IndexList *ILHead = nullptr;

/* Reads the type list from zq_type (no lock, committed-now snapshot). */
void BuildTypeList(void)
{
    Relation rel = heap_open(ZQ_TYPE_RELATION_ID, NoLock);
    HeapScanDescriptor scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    int count = 0;
    while (heap_getnext(scan, ForwardScanDirection) != nullptr)
        count++;
    heap_endscan(scan);
    auto *list =
        (TypeListEntry *)MemoryContextAllocZero(NoGCContext(), (count + 1) * sizeof(TypeListEntry));
    scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    HeapTuple tup;
    int i = 0;
    while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr && i < count) {
        list[i].am_oid = HeapTupleGetOid(tup);
        memcpy(&list[i].am_typ, GETSTRUCT(tup), sizeof(FormData_zq_type));
        i++;
    }
    heap_endscan(scan);
    heap_close(rel, NoLock);
    Typ = list;
    TypCount = i;
}

/* The type list entry of a type OID, or null. */
TypeListEntry *FindTyp(Oid typid)
{
    for (int i = 0; i < TypCount; i++)
        if (Typ[i].am_oid == typid)
            return &Typ[i];
    return nullptr;
}

uint32 CompHash(const char *str, int len)
{
    auto byte = [str](int i) { return (uint32)(unsigned char)str[i]; };
    return (23 * byte(0) + 529 * byte(len - 1) + 12167 * byte((len - 1) / 2)) % HASHTABLESIZE;
}

[[noreturn]] void BootstrapUsage(void)
{
    write_stderr("Usage:\n"
                 "  zequanto -boot [OPTION]... DBNAME\n"
                 "  -c NAME=VALUE    set run-time parameter\n"
                 "  -d 1-5           debug level\n"
                 "  -D datadir       data directory\n"
                 "  -F               turn off fsync\n"
                 "  -o file          send debug output to file\n"
                 "  -x num           internal use\n");
    proc_exit(1);
}

/* Quit under the supervisor (a crash elsewhere, or an immediate
 * shutdown): nothing of shared memory may be touched on the way out. */
void auxiliary_quickdie(int)
{
    _exit(1);
}

/* A stand-alone process ends through the normal shutdown path: noted
 * here, acted on at the next interrupt check. */
void bootstrap_die(int)
{
    InterruptPending = true;
    ProcDiePending = true;
}

} // namespace zq_boot

using namespace zq_boot;

/* ---- Relations ---- */

void boot_openrel(char *relname)
{
    if (strlen(relname) >= NAMEDATALEN)
        relname[NAMEDATALEN - 1] = '\0';
    if (Typ == nullptr)
        BuildTypeList();
    if (boot_reldesc != nullptr)
        closerel(nullptr);
    elog(DEBUG4, "open relation %s, attrsize %d", relname, (int)sizeof(FormData_zq_attribute));
    boot_reldesc = heap_openrv(makeRangeVar(nullptr, relname), NoLock);
    numattr = boot_reldesc->classRow->relnatts;
    for (int i = 0; i < numattr; i++) {
        if (attrtypes[i] == nullptr)
            attrtypes[i] = (Form_zq_attribute)calloc(1, sizeof(FormData_zq_attribute));
        if (attrtypes[i] == nullptr)
            elog(FATAL, "out of memory");
        memcpy(attrtypes[i], boot_reldesc->tupleDesc->attrs[i], sizeof(FormData_zq_attribute));
        Form_zq_attribute at = attrtypes[i];
        elog(DEBUG4, "create attribute %d name %s len %d num %d type %u", i, NameStr(at->attname),
             at->attlen, at->attnum, at->atttypid);
    }
}

void closerel(char *name)
{
    if (name != nullptr) {
        if (boot_reldesc == nullptr)
            elog(ERROR, "close of %s before any relation was opened", name);
        if (strcmp(RelationGetRelationName(boot_reldesc), name) != 0)
            elog(ERROR, "close of %s when %s was expected", name,
                 RelationGetRelationName(boot_reldesc));
    }
    if (boot_reldesc == nullptr)
        elog(ERROR, "no open relation to close");
    elog(DEBUG4, "close relation %s", RelationGetRelationName(boot_reldesc));
    heap_close(boot_reldesc, NoLock);
    boot_reldesc = nullptr;
}

void DefineAttr(char *name, char *type, int attnum)
{
    if (boot_reldesc != nullptr) {
        elog(WARNING, "no open relations allowed with CREATE command");
        closerel(nullptr);
    }
    if (attrtypes[attnum] == nullptr)
        attrtypes[attnum] = (Form_zq_attribute)calloc(1, sizeof(FormData_zq_attribute));
    if (attrtypes[attnum] == nullptr)
        elog(FATAL, "out of memory");
    Form_zq_attribute att = attrtypes[attnum];
    memset(att, 0, sizeof(FormData_zq_attribute));
    namestrcpy(&att->attname, name);
    elog(DEBUG4, "column %s %s", NameStr(att->attname), type);
    att->attnum = (int16)(attnum + 1);

    Oid typeoid = gettype(type);
    Oid elem;
    if (Typ != nullptr) {
        Form_zq_type t = &Ap->am_typ;
        att->atttypid = Ap->am_oid;
        att->attlen = t->typlen;
        att->attbyval = t->typbyval;
        att->attstorage = t->typstorage;
        att->attalign = t->typalign;
        elem = t->typelem;
    } else {
        const TypInfo &t = TypInfoTable[typeoid];
        att->atttypid = t.oid;
        att->attlen = t.len;
        att->attbyval = t.byval;
        att->attstorage = t.storage;
        att->attalign = t.align;
        elem = t.elem;
    }
    att->attndims = OidIsValid(elem) && att->attlen < 0 ? 1 : 0;
    att->attstattarget = -1;
    att->attcacheoff = -1;
    att->atttypmod = -1;
    att->attislocal = true;

    /* The leading run of fixed-width columns (oidvector and int2vector
     * count as such) is NOT NULL: the fixed-part structs of the catalogs
     * address exactly those columns, so they must always be present.  A
     * fixed-width column behind a variable-width or nullable one is not. */
    if (att->attlen > 0 || att->atttypid == OIDVECTOROID || att->atttypid == INT2VECTOROID) {
        bool leading = true;
        for (int i = 0; i < attnum; i++)
            leading = leading && attrtypes[i]->attnotnull;
        att->attnotnull = leading;
    }
}

Oid gettype(char *type)
{
    if (Typ != nullptr) {
        for (int i = 0; i < TypCount; i++) {
            if (strncmp(NameStr(Typ[i].am_typ.typname), type, NAMEDATALEN) == 0) {
                Ap = &Typ[i];
                return Ap->am_oid;
            }
        }
        elog(ERROR, "unrecognized type \"%s\"", type);
    }
    for (int i = 0; i < n_types; i++)
        if (strncmp(type, TypInfoTable[i].name, NAMEDATALEN) == 0)
            return (Oid)i;
    elog(DEBUG4, "external type: %s", type);
    BuildTypeList();
    return gettype(type);
}

/* ---- Rows ---- */

void InsertOneValue(char *value, int i)
{
    elog(DEBUG4, "inserting column %d value \"%s\"", i, value);
    /* A value beyond the relation's columns (or the 40 slots) is only
     * counted: the row is refused with both counts at its end. */
    if (i >= numattr)
        return;
    Oid typoid = attrtypes[i]->atttypid;
    Oid typioparam;
    Oid inputproc, outputproc;
    if (Typ != nullptr) {
        elog(DEBUG5, "Typ != NULL");
        TypeListEntry *ap = FindTyp(typoid);
        if (ap == nullptr)
            elog(ERROR, "could not find atttypid %u in Typ list", typoid);
        typioparam = ap->am_typ.typtype == 'c' ? ap->am_oid : ap->am_typ.typelem;
        inputproc = ap->am_typ.typinput;
        outputproc = ap->am_typ.typoutput;
    } else {
        int typeindex = 0;
        while (typeindex < n_types && TypInfoTable[typeindex].oid != typoid)
            typeindex++;
        if (typeindex >= n_types)
            elog(ERROR, "type oid %u not found", typoid);
        elog(DEBUG5, "Typ == NULL, typeindex = %u", typeindex);
        typioparam = TypInfoTable[typeindex].elem;
        inputproc = TypInfoTable[typeindex].inproc;
        outputproc = TypInfoTable[typeindex].outproc;
    }
    values[i] = OidFunctionCall3(inputproc, CStringGetDatum(value), ObjectIdGetDatum(typioparam),
                                 Int32GetDatum(-1));
    char *prt = DatumGetCString(
        OidFunctionCall3(outputproc, values[i], ObjectIdGetDatum(typioparam), Int32GetDatum(-1)));
    elog(DEBUG4, "inserted -> %s", prt);
    pfree(prt);
}

void InsertOneNull(int i)
{
    elog(DEBUG4, "inserting column %d NULL", i);
    if (i >= numattr)
        return;
    values[i] = (Datum)0;
    Blanks[i] = 'n';
}

void InsertOneTuple(Oid objectid)
{
    elog(DEBUG4, "inserting row oid %u, %d columns", objectid, numattr);
    TupleDesc tupDesc = CreateTupleDesc(numattr, boot_reldesc->classRow->relhasoids, attrtypes);
    HeapTuple tuple = heap_formtuple(tupDesc, values, Blanks);
    if (objectid != InvalidOid)
        HeapTupleSetOid(tuple, objectid);
    pfree(tupDesc); /* the column records are the caller's */
    simple_heap_insert(boot_reldesc, tuple);
    heap_freetuple(tuple);
    elog(DEBUG4, "row inserted");
    for (int i = 0; i < MAXATTR; i++)
        Blanks[i] = ' ';
}

/* ---- Strings ---- */

char *MapArrayTypeName(char *s)
{
    static char newStr[NAMEDATALEN];
    if (s == nullptr || s[0] == '\0')
        return s;
    int j = 1;
    newStr[0] = '_';
    for (int i = 0; i < NAMEDATALEN - 2 && s[i] != '['; i++, j++)
        newStr[j] = s[i];
    newStr[j] = '\0';
    return newStr;
}

int EnterString(char *str)
{
    int len = (int)strlen(str);
    uint32 hashresult = CompHash(str, len);
    HashNode *prev = nullptr;
    for (HashNode *node = hashtable[hashresult]; node != nullptr; node = node->next) {
        if (strcmp(str, strtable[node->strnum]) == 0)
            return node->strnum;
        prev = node;
    }
    if (++strtable_end >= STRTABLESIZE)
        elog(FATAL, "bootstrap string table overflow");
    int size = len + 1 > NAMEDATALEN ? len + 1 : NAMEDATALEN;
    char *copy = (char *)MemoryContextAllocZero(NoGCContext(), size);
    memcpy(copy, str, len);
    strtable[strtable_end] = copy;
    auto *node = (HashNode *)MemoryContextAlloc(NoGCContext(), sizeof(HashNode));
    node->strnum = strtable_end;
    node->next = nullptr;
    if (prev == nullptr)
        hashtable[hashresult] = node;
    else
        prev->next = node;
    return strtable_end;
}

char *LexIDStr(int ident_num)
{
    return strtable[ident_num];
}

/* ---- Indexes ---- */

void index_register(Oid heap, Oid ind, IndexInfo *indexInfo)
{
    /* Kept to the end of the load, beyond every statement's transaction. */
    MemoryContext oldcxt = MemoryContextSwitchTo(NoGCContext());
    auto *newind = (IndexList *)palloc(sizeof(IndexList));
    newind->il_heap = heap;
    newind->il_ind = ind;
    /* An IndexInfo has no generic copy: its key numbers are a plain
     * array, and it has no prepared states yet. */
    Assert(indexInfo->ii_ExpressionsState == NIL && indexInfo->ii_PredicateState == NIL);
    IndexInfo *copy = makeNode(IndexInfo);
    copy->ii_NumIndexAttrs = indexInfo->ii_NumIndexAttrs;
    copy->ii_KeyAttrNumbers = palloc_array(AttrNumber, INDEX_MAX_KEYS);
    memcpy(copy->ii_KeyAttrNumbers, indexInfo->ii_KeyAttrNumbers,
           INDEX_MAX_KEYS * sizeof(AttrNumber));
    copy->ii_Expressions = (List *)copyObject(indexInfo->ii_Expressions);
    copy->ii_Predicate = (List *)copyObject(indexInfo->ii_Predicate);
    copy->ii_Unique = indexInfo->ii_Unique;
    newind->il_info = copy;
    newind->il_next = ILHead;
    ILHead = newind;
    MemoryContextSwitchTo(oldcxt);
}

void build_indices(void)
{
    for (; ILHead != nullptr; ILHead = ILHead->il_next) {
        Relation heap = heap_open(ILHead->il_heap, NoLock);
        Relation ind = relation_open(ILHead->il_ind, NoLock);
        index_build(heap, ind, ILHead->il_info);
    }
}

/* ---- The load ---- */

void err_out(void)
{
    Warnings++;
    void cleanup(void);
    cleanup();
}

namespace zq_boot
{

void boot_reset_tables(void)
{
    for (int i = 0; i < MAXATTR; i++) {
        if (attrtypes[i] != nullptr)
            memset(attrtypes[i], 0, sizeof(FormData_zq_attribute));
        Blanks[i] = ' ';
    }
    for (int i = 0; i < STRTABLESIZE; i++)
        strtable[i] = nullptr;
    for (int i = 0; i < HASHTABLESIZE; i++)
        hashtable[i] = nullptr;
    strtable_end = -1;
}

} // namespace zq_boot

int boot_yyparse(void);

void BootstrapLoad(FILE *input)
{
    boot_scanner_init(input);
    boot_yyparse();
    boot_scanner_finish();
}

/* Closes the open relation, commits and ends the process: status 0 unless
 * a warning was counted. */
void cleanup(void)
{
    if (cleanup_done)
        elog(FATAL, "cleanup called twice");
    cleanup_done = true;
    if (boot_reldesc != nullptr)
        closerel(nullptr);
    CommitTransactionCommand();
    proc_exit(Warnings ? 1 : 0);
}

/* A process the supervisor forked: hang-up, interrupt, termination, the
 * user signals, alarm and broken pipe are ignored, quit ends it at once. */
static void auxiliary_signals(void)
{
    static const int ignored[] = {SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE};
    for (int signo : ignored)
        wzsignal(signo, SIG_IGN);
    wzsignal(SIGCHLD, SIG_DFL);
    wzsignal(SIGQUIT, auxiliary_quickdie);
    sigprocmask(SIG_SETMASK, &UnBlockSig, nullptr);
}

/* The supervisor's start-up process (kind 2) and background writer (kind
 * 3).  They run in bootstrap processing mode, so that the storage manager
 * keeps their fsync requests in the process (the background writer syncs
 * them at checkpoints). */
[[noreturn]] static void RunAuxiliaryProcess(int xlogop)
{
    SetProcessingMode(BootstrapProcessing);
    InitDummyProcess(xlogop == BgWriterProcess ? DUMMY_PROC_BGWRITER : DUMMY_PROC_DEFAULT);
    InitBufferPoolBackend();
    if (xlogop == StartupProcess) {
        AmStartupProcess = true;
        auxiliary_signals();
        StartupXLOG();
        LoadFreeSpaceMap();
        BuildFlatFiles(false);
        proc_exit(0);
    }
    InitXLOGAccess();
    BackgroundWriterMain();
    proc_exit(1); /* not reached */
}

int BootstrapMain(int argc, char *argv[])
{
    char *userDoption = nullptr;
    char *dbname = nullptr;
    int xlogop = 0;

    MyProcPid = getpid();
    /* A child of the supervisor inherits its settings and program path. */
    if (!IsUnderZequhub) {
        InitializeGUCOptions();
        char my_exec_path[MAXZQPATH];
        if (find_my_exec(argv[0], my_exec_path) < 0)
            elog(FATAL, "%s: could not locate my own executable path", argv[0]);
    }

    /* The first argument is "-boot". */
    if (argc > 1 && strcmp(argv[1], "-boot") == 0) {
        argv++;
        argc--;
    }
    optind = 1;
    int flag;
    while ((flag = getopt(argc, argv, "+B:c:d:D:Fo:p:x:-:")) != -1) {
        switch (flag) {
        case 'B':
            SetConfigOption("shared_buffers", optarg, GUC_ZEQUHUB, GUC_S_ARGV);
            break;
        case 'D':
            userDoption = optarg;
            break;
        case 'd': {
            char debugstr[64];
            snprintf(debugstr, sizeof(debugstr), "debug%s", optarg);
            SetConfigOption("log_min_messages", debugstr, GUC_ZEQUHUB, GUC_S_ARGV);
            SetConfigOption("client_min_messages", debugstr, GUC_ZEQUHUB, GUC_S_ARGV);
            break;
        }
        case 'F':
            SetConfigOption("fsync", "false", GUC_ZEQUHUB, GUC_S_ARGV);
            break;
        case 'o':
            snprintf_path(OutputFileName, MAXZQPATH, "%s", optarg);
            break;
        case 'x':
            xlogop = atoi(optarg);
            break;
        case 'p':
            dbname = strdup(optarg);
            break;
        case 'c':
        case '-': {
            char *name, *value;
            ParseLongOption(optarg, &name, &value);
            if (value == nullptr) {
                if (flag == '-')
                    ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                                    errmsg("--%s requires a value", optarg)));
                ereport(ERROR,
                        (errcode(ERRCODE_SYNTAX_ERROR), errmsg("-c %s requires a value", optarg)));
            }
            SetConfigOption(name, value, GUC_ZEQUHUB, GUC_S_ARGV);
            free(name);
            free(value);
            break;
        }
        default:
            BootstrapUsage();
        }
    }
    if (dbname == nullptr && argc - optind == 1) {
        dbname = argv[optind];
        optind++;
    }
    /* The supervisor's auxiliary processes are named no database. */
    bool auxiliary = IsUnderZequhub && (xlogop == StartupProcess || xlogop == BgWriterProcess);
    if (!auxiliary && (dbname == nullptr || argc != optind))
        BootstrapUsage();

    if (IsUnderZequhub) {
        const char *statmsg = xlogop == StartupProcess    ? "startup process"
                              : xlogop == BgWriterProcess ? "writer process"
                                                          : "??? process";
        init_ps_display(statmsg, "", "");
        set_ps_display("");
    } else {
        if (!SelectConfigFiles(userDoption, progname))
            proc_exit(1);
        zq_timezone_initialize();
        ValidateZqVersion(DataDir);
        ChangeToDataDir();
        CreateDataDirLockFile(false);
        wzsignal(SIGHUP, bootstrap_die);
        wzsignal(SIGINT, bootstrap_die);
        wzsignal(SIGTERM, bootstrap_die);
        wzsignal(SIGQUIT, bootstrap_die);
    }
    /* Refused before shared memory exists, so nothing is left behind. */
    if (xlogop < 0 || xlogop > BgWriterProcess)
        elog(FATAL, "unrecognized XLOG op: %d", xlogop);
    if (!IsUnderZequhub && (xlogop == StartupProcess || xlogop == BgWriterProcess))
        elog(FATAL, "process kind %d runs under the supervisor only", xlogop);

    SetProcessingMode(BootstrapProcessing);
    IgnoreSystemIndexes(true);
    BaseInit();
    if (auxiliary)
        RunAuxiliaryProcess(xlogop);

    SetProcessingMode(NormalProcessing);
    if (xlogop == BootstrapProcess) {
        BootStrapXLOG();
        StartupXLOG();
    }

    SetProcessingMode(BootstrapProcessing);
    InitZequanto(dbname, nullptr);
    if (xlogop == 0)
        proc_exit(0);

    boot_reset_tables();
    BootstrapLoad(stdin);

    SetProcessingMode(NormalProcessing);
    CreateCheckPoint(true, true);
    SetProcessingMode(BootstrapProcessing);
    StartTransactionCommand();
    cleanup();
    return 0; /* not reached */
}
