/*
 * The relation cache init file "zq_internal.init" of a database: ready-made
 * records of the system catalogs and their indexes, loaded at process start
 * instead of building the nailed records from compiled-in descriptors (which
 * also makes the critical indexes available at once), written by the first
 * process that starts without a usable file.
 *
 * Layout (machine byte order): the magic number, then per record of the
 * cache a sequence of length-prefixed records: the record image
 * (sizeof(RelationData); its pointers mean nothing to the reader), the
 * class row (124 bytes), one column row (104 bytes) per column, and for an
 * index the whole zq_index row (HeapTupleData header and data), the zq_am
 * row (124), the operator OIDs and the support procedure OIDs (columns x
 * the method's counts x 4).  Every length is checked; any mismatch, short
 * read or wrong count of nailed records makes the load fail, and the file
 * is rewritten at the end of start-up.
 *
 * Installing (rename of the process's temporary file) and removing happen
 * under RelCacheInitFileLock; a writer that has processed any relation
 * cache invalidation since it started throws its file away, so a file is
 * never installed from stale catalog data.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/access/heap/heapam.h"
#include "server/catalog/catalog_oids.h"
#include "server/catalog/inval.h"
#include "server/catalog/relcache_internal.h"
#include "server/catalog/syscache.h"
#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/palloc_typed.h"
#include "server/foundation/pathfmt.h"
#include "server/nodes/list.h"
#include "server/storage/file/fd.h"
#include "server/storage/lwlock.h"

namespace zq_relcache
{

List *initFileRelationIds = NIL;

} // namespace zq_relcache

using namespace zq_relcache;

namespace
{

constexpr const char *kInitFileName = "zq_internal.init";
constexpr int32 kInitFileMagic = 0x573262;
constexpr int kNailedRelations = 4;
constexpr int kNailedIndexes = 6;

char *InitFilePath(void)
{
    size_t len = strlen(DatabasePath) + strlen(kInitFileName) + 2;
    char *path = (char *)palloc(len);
    snprintf_path(path, len, "%s/%s", DatabasePath, kInitFileName);
    return path;
}

/* Reads a length word; 0 at a clean end of file, -1 on a partial word. */
int ReadLength(FILE *fp, int32 *len)
{
    size_t nread = fread(len, 1, sizeof(int32), fp);
    if (nread == 0)
        return 0;
    return nread == sizeof(int32) ? 1 : -1;
}

/* Reads a record that must be exactly want bytes long into buf. */
bool ReadExactRecord(FILE *fp, void *buf, int32 want)
{
    int32 len;
    if (ReadLength(fp, &len) != 1 || len != want)
        return false;
    return fread(buf, 1, len, fp) == (size_t)len;
}

/* Reads one record of the cache from the file into cxt; null on any
 * fault.  At a clean end of file *eof is set. */
Relation ReadRelationRecord(FILE *fp, MemoryContext cxt, bool *eof)
{
    *eof = false;
    int32 len;
    int got = ReadLength(fp, &len);
    if (got == 0) {
        *eof = true;
        return nullptr;
    }
    if (got < 0 || len != (int32)sizeof(RelationData))
        return nullptr;
    auto *rel = (Relation)MemoryContextAlloc(cxt, sizeof(RelationData));
    if (fread(rel, 1, len, fp) != (size_t)len)
        return nullptr;

    auto *classRow = (Form_zq_class)MemoryContextAlloc(cxt, sizeof(FormData_zq_class));
    if (!ReadExactRecord(fp, classRow, sizeof(FormData_zq_class)))
        return nullptr;
    rel->classRow = classRow;
    int natts = classRow->relnatts;
    if (natts < 0)
        return nullptr;

    MemoryContext oldcxt = MemoryContextSwitchTo(cxt);
    TupleDesc desc = CreateTemplateTupleDesc(natts, classRow->relhasoids);
    MemoryContextSwitchTo(oldcxt);
    desc->tdtypeid = classRow->reltype;
    desc->tdtypmod = -1;
    rel->tupleDesc = desc;
    bool has_not_null = false;
    for (int i = 0; i < natts; i++) {
        if (!ReadExactRecord(fp, desc->attrs[i], sizeof(FormData_zq_attribute)))
            return nullptr;
        has_not_null |= desc->attrs[i]->attnotnull;
    }
    if (has_not_null) {
        desc->constr = MemoryContextAllocZero_object<TupleConstr>(cxt);
        desc->constr->has_not_null = true;
    }

    if (classRow->relkind != 'i') {
        rel->indexTuple = nullptr;
        rel->indexRow = nullptr;
        rel->indexClasses = nullptr;
        rel->accessMethod = nullptr;
        rel->indexContext = nullptr;
        rel->amInfo = nullptr;
        rel->operators = nullptr;
        rel->supportProcs = nullptr;
        rel->supportInfo = nullptr;
        return rel;
    }

    /* The whole zq_index row: header, then data of t_len bytes. */
    if (ReadLength(fp, &len) != 1 || len < (int32)HEAPTUPLESIZE)
        return nullptr;
    auto *indexTuple = (HeapTuple)MemoryContextAlloc(cxt, len);
    if (fread(indexTuple, 1, len, fp) != (size_t)len ||
        indexTuple->t_len != (uint32)(len - HEAPTUPLESIZE))
        return nullptr;
    indexTuple->t_datamcxt = cxt;
    indexTuple->t_data = (HeapTupleHeader)((char *)indexTuple + HEAPTUPLESIZE);
    rel->indexTuple = indexTuple;
    rel->indexRow = (Form_zq_index)GETSTRUCT(indexTuple);
    if (rel->indexRow->indnatts != natts)
        return nullptr;
    bool isnull;
    rel->indexClasses = (oidvector *)DatumGetPointer(
        heap_getattr(indexTuple, Anum_zq_index_indclass, GetZqIndexDescriptor(), &isnull));
    if (isnull)
        return nullptr;

    auto *am = (Form_zq_am)MemoryContextAlloc(cxt, sizeof(FormData_zq_am));
    if (!ReadExactRecord(fp, am, sizeof(FormData_zq_am)))
        return nullptr;
    rel->accessMethod = am;

    MemoryContext indexcxt =
        AllocSetContextCreate(cxt, RelationGetRelationName(rel), ALLOCSET_SMALL_MINSIZE,
                              ALLOCSET_SMALL_INITSIZE, ALLOCSET_SMALL_MAXSIZE);
    rel->indexContext = indexcxt;
    int32 opsize = natts * am->amnstrategies * (int32)sizeof(Oid);
    int32 supsize = natts * am->amnsupport * (int32)sizeof(RegProcedure);
    rel->operators = MemoryContextAllocZero_sized<Oid>(indexcxt, Max(opsize, 1));
    if (!ReadExactRecord(fp, rel->operators, opsize))
        return nullptr;
    if (opsize == 0)
        rel->operators = nullptr;
    rel->supportProcs = MemoryContextAllocZero_sized<RegProcedure>(indexcxt, Max(supsize, 1));
    if (!ReadExactRecord(fp, rel->supportProcs, supsize))
        return nullptr;
    rel->amInfo = MemoryContextAllocZero_array<FmgrInfo>(indexcxt, 12);
    rel->supportInfo = nullptr;
    if (supsize == 0) {
        rel->supportProcs = nullptr;
    } else {
        rel->supportInfo = MemoryContextAllocZero_array<FmgrInfo>(indexcxt, natts * am->amnsupport);
    }
    return rel;
}

/* The fields that describe this process's state, not the relation. */
void ResetTransientFields(Relation rel)
{
    rel->refCount = rel->isNailed ? 1 : 0;
    rel->targetBlock = InvalidBlockNumber;
    rel->rules = nullptr;
    rel->rulesContext = nullptr;
    rel->triggers = nullptr;
    rel->indexExprs = NIL;
    rel->indexPred = NIL;
    rel->smgr = nullptr;
    rel->indexListState = INDEXLIST_UNKNOWN;
    rel->indexList = NIL;
    rel->oidIndex = InvalidOid;
    rel->createSubid = InvalidSubTransactionId;
    rel->statInfo = nullptr;
    /* The file may come from the template of this database. */
    RelationInitLockInfo(rel);
    RelationInitPhysicalAddr(rel);
}

void WriteItem(FILE *fp, const void *data, int32 len)
{
    if (fwrite(&len, 1, sizeof(len), fp) != sizeof(len))
        elog(FATAL, "could not write init file");
    if (len > 0 && fwrite(data, 1, len, fp) != (size_t)len)
        elog(FATAL, "could not write init file");
}

void WriteRelationRecord(FILE *fp, Relation rel)
{
    WriteItem(fp, rel, sizeof(RelationData));
    WriteItem(fp, rel->classRow, sizeof(FormData_zq_class));
    int natts = rel->classRow->relnatts;
    for (int i = 0; i < natts; i++)
        WriteItem(fp, rel->tupleDesc->attrs[i], sizeof(FormData_zq_attribute));
    if (rel->classRow->relkind != 'i')
        return;
    HeapTuple tuple = rel->indexTuple;
    /* The header and the data as one record. */
    int32 len = (int32)(HEAPTUPLESIZE + tuple->t_len);
    if (fwrite(&len, 1, sizeof(len), fp) != sizeof(len) ||
        fwrite(tuple, 1, HEAPTUPLESIZE, fp) != HEAPTUPLESIZE ||
        fwrite(tuple->t_data, 1, tuple->t_len, fp) != tuple->t_len)
        elog(FATAL, "could not write init file");
    WriteItem(fp, rel->accessMethod, sizeof(FormData_zq_am));
    WriteItem(fp, rel->operators, natts * rel->accessMethod->amnstrategies * (int32)sizeof(Oid));
    WriteItem(fp, rel->supportProcs,
              natts * rel->accessMethod->amnsupport * (int32)sizeof(RegProcedure));
}

} // namespace

namespace zq_relcache
{

bool load_relcache_init_file(void)
{
    char *path = InitFilePath();
    FILE *fp = AllocateFile(path, "r");
    pfree(path);
    if (fp == nullptr) {
        needNewCacheFile = true;
        return false;
    }
    /* Every new session reads this file right after the fork, so it is
     * read from a mapping of the page cache made whole at once, not
     * copied into fresh heap pages (each of which costs a page fault).
     * Where mapping fails the file is read in one piece through a buffer.
     * An error while reading ends the session start, so the mapping is
     * not tracked. */
    struct stat st;
    char *iobuf = nullptr;
    void *map = MAP_FAILED;
    size_t maplen = 0;
    FILE *in = fp;
    if (fstat(fileno(fp), &st) == 0 && st.st_size > 0 && st.st_size < 64 * 1024 * 1024) {
        maplen = size_t(st.st_size);
        map = mmap(nullptr, maplen, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fileno(fp), 0);
        if (map != MAP_FAILED)
            in = fmemopen(map, maplen, "r");
        if (in == nullptr) {
            munmap(map, maplen);
            map = MAP_FAILED;
            in = fp;
        }
        if (in == fp) {
            iobuf = static_cast<char *>(palloc(maplen + 1));
            setvbuf(fp, iobuf, _IOFBF, maplen + 1);
        }
    }
    /* Everything read goes here; it is kept only when the whole file is
     * good. */
    MemoryContext loadcxt = AllocSetContextCreate(
        CacheMemoryContext, "relation cache init file", ALLOCSET_DEFAULT_MINSIZE,
        ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    int maxrels = 100;
    int numrels = 0;
    auto **rels = palloc_array(Relation, maxrels);
    int nailedRels = 0;
    int nailedIndexes = 0;
    bool ok = false;
    int32 magic;
    if (fread(&magic, 1, sizeof(magic), in) == sizeof(magic) && magic == kInitFileMagic) {
        for (;;) {
            bool eof;
            Relation rel = ReadRelationRecord(in, loadcxt, &eof);
            if (eof) {
                ok = nailedRels == kNailedRelations && nailedIndexes == kNailedIndexes;
                break;
            }
            if (rel == nullptr)
                break;
            if (rel->isNailed) {
                if (rel->classRow->relkind == 'i')
                    nailedIndexes++;
                else
                    nailedRels++;
            }
            if (numrels == maxrels) {
                maxrels *= 2;
                rels = repalloc_array(rels, maxrels);
            }
            rels[numrels++] = rel;
        }
    }
    if (in != fp) {
        fclose(in);
        munmap(map, maplen);
    }
    FreeFile(fp);
    if (iobuf != nullptr)
        pfree(iobuf);
    if (!ok) {
        pfree(rels);
        MemoryContextDelete(loadcxt);
        needNewCacheFile = true;
        return false;
    }
    list_free(initFileRelationIds);
    initFileRelationIds = NIL;
    for (int i = 0; i < numrels; i++) {
        ResetTransientFields(rels[i]);
        RelationCacheInsert(rels[i]);
        MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
        initFileRelationIds = lcons_oid(RelationGetRelid(rels[i]), initFileRelationIds);
        MemoryContextSwitchTo(oldcxt);
    }
    pfree(rels);
    criticalRelcachesBuilt = true;
    return true;
}

void write_relcache_init_file(void)
{
    char *finalpath = InitFilePath();
    size_t len = strlen(finalpath) + 16;
    char *tempfilename = (char *)palloc(len);
    snprintf_path(tempfilename, len, "%s.%d", finalpath, MyProcPid);
    unlink(tempfilename);
    FILE *fp = AllocateFile(tempfilename, "w");
    if (fp == nullptr) {
        ereport(WARNING, (errcode_for_file_access(),
                          errmsg("could not create relation-cache initialization file \"%s\": %m",
                                 tempfilename),
                          errdetail("Continuing anyway, but there's something wrong.")));
        return;
    }
    int32 magic = kInitFileMagic;
    if (fwrite(&magic, 1, sizeof(magic), fp) != sizeof(magic))
        elog(FATAL, "could not write init file");

    list_free(initFileRelationIds);
    initFileRelationIds = NIL;
    DynaHashSeqStatus status;
    hash_seq_init(&status, RelationIdCache);
    RelationIdCacheEnt *idhentry;
    while ((idhentry = (RelationIdCacheEnt *)hash_seq_search(&status)) != nullptr) {
        Relation rel = idhentry->reldesc;
        WriteRelationRecord(fp, rel);
        MemoryContext oldcxt = MemoryContextSwitchTo(CacheMemoryContext);
        initFileRelationIds = lcons_oid(RelationGetRelid(rel), initFileRelationIds);
        MemoryContextSwitchTo(oldcxt);
    }
    if (FreeFile(fp) != 0)
        elog(FATAL, "could not write init file");

    LWLockAcquire(RelCacheInitFileLock, LW_EXCLUSIVE);
    AcceptInvalidationMessages();
    if (relcacheInvalsReceived != 0L) {
        /* What was written may be stale: throw it away. */
        unlink(tempfilename);
    } else if (rename(tempfilename, finalpath) < 0) {
        unlink(tempfilename);
    }
    LWLockRelease(RelCacheInitFileLock);
    pfree(tempfilename);
    pfree(finalpath);
}

} // namespace zq_relcache

bool RelationIdIsInInitFile(Oid relationId)
{
    return list_member_oid(initFileRelationIds, relationId);
}

void RelationCacheInitFileInvalidate(bool beforeSend)
{
    char *path = InitFilePath();
    if (beforeSend) {
        unlink(path);
    } else {
        LWLockAcquire(RelCacheInitFileLock, LW_EXCLUSIVE);
        unlink(path);
        LWLockRelease(RelCacheInitFileLock);
    }
    pfree(path);
}
