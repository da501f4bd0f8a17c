/* The files archive format (being written). */
#include "clients/dump/archive_internal.h"

void InitArchiveFmt_Files(ArchiveHandle *AH)
{
    die_horribly(AH, "archiver", "the files format is not available yet\n");
}
