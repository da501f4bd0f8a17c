/* The custom archive format (being written). */
#include "clients/dump/archive_internal.h"

void InitArchiveFmt_Custom(ArchiveHandle *AH)
{
    die_horribly(AH, "archiver", "the custom format is not available yet\n");
}
