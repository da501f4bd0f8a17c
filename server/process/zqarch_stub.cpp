/*
 * Least version of the WAL archiver: no process is started, so the
 * ".ready" files of full segments stay where they are.
 */
#include "server/process/zqarch.h"

int zqarch_start(void)
{
    return 0;
}
