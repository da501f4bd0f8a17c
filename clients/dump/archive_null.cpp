/*
 * The null format: zq_export's plain SQL script.  No archive file exists;
 * the restore driver prints the entries and each entry's data dumper runs
 * at the moment its entry is printed, writing straight into the script.
 * Large objects become lo_open/lowrite/lo_close statements between one
 * BEGIN and one COMMIT.
 */
#include "clients/dump/archive_internal.h"

#include <cstdlib>
#include <cstring>

namespace
{

size_t nullWriteData(ArchiveHandle *AH, const void *data, size_t length)
{
    ahwrite(data, 1, length, AH);
    return length;
}

/* WriteData while a large object is written: one lowrite per piece. */
size_t nullWriteBlobData(ArchiveHandle *AH, const void *data, size_t length)
{
    if (length > 0) {
        size_t len;
        unsigned char *str = WZescapeBytea((const unsigned char *)data, length, &len);
        if (str == nullptr)
            die_horribly(AH, nullptr, "out of memory\n");
        ahprintf(AH, "SELECT lowrite(0, '%s');\n", str);
        free(str);
    }
    return length;
}

void nullEndData(ArchiveHandle *, TocEntry *)
{
}

int nullWriteByte(ArchiveHandle *, int)
{
    return 0;
}

size_t nullWriteBuf(ArchiveHandle *, const void *, size_t length)
{
    return length;
}

void nullClose(ArchiveHandle *)
{
}

void nullPrintTocData(ArchiveHandle *AH, TocEntry *te, RestoreOptions *)
{
    if (te->dataDumper == nullptr)
        return;
    bool blobs = strcmp(te->kind, "BLOBS") == 0;
    AH->currentDataEntry = te;
    if (blobs)
        ahprintf(AH, "BEGIN;\n\n");
    te->dataDumper(AH, te->dataDumperArg);
    if (blobs)
        ahprintf(AH, "COMMIT;\n\n");
    AH->currentDataEntry = nullptr;
}

void nullStartBlobs(ArchiveHandle *, TocEntry *)
{
}

void nullEndBlobs(ArchiveHandle *, TocEntry *)
{
}

void nullStartBlob(ArchiveHandle *AH, TocEntry *, Oid oid)
{
    if (oid == 0)
        die_horribly(AH, nullptr, "invalid OID for large object\n");
    printUnlinkIfCleaning(AH, oid);
    ahprintf(AH, "SELECT lo_open(lo_create(%u), %d);\n", oid, INV_WRITE_MODE);
    AH->ops.WriteData = nullWriteBlobData;
}

void nullEndBlob(ArchiveHandle *AH, TocEntry *, Oid)
{
    AH->ops.WriteData = nullWriteData;
    ahprintf(AH, "SELECT lo_close(0);\n\n");
}

} // namespace

void InitArchiveFmt_Null(ArchiveHandle *AH)
{
    AH->ops.WriteData = nullWriteData;
    AH->ops.EndData = nullEndData;
    AH->ops.WriteByte = nullWriteByte;
    AH->ops.WriteBuf = nullWriteBuf;
    AH->ops.Close = nullClose;
    AH->ops.PrintTocData = nullPrintTocData;
    AH->ops.StartBlobs = nullStartBlobs;
    AH->ops.StartBlob = nullStartBlob;
    AH->ops.EndBlob = nullEndBlob;
    AH->ops.EndBlobs = nullEndBlobs;

    AH->largeObjectBufferSize = LOBBUFSIZE;
    AH->largeObjectBuffer = malloc_array<unsigned char>(LOBBUFSIZE, ah_malloc);

    if (AH->mode == ACCESS_READ)
        die_horribly(AH, nullptr, "this format cannot be read\n");
}
