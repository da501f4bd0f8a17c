/* The tar archive format (being written). */
#include "clients/dump/archive_internal.h"

void InitArchiveFmt_Tar(ArchiveHandle *AH)
{
    die_horribly(AH, "archiver", "the tar format is not available yet\n");
}

bool isValidTarHeader(const unsigned char *)
{
    return false;
}
