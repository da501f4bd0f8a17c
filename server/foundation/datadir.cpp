/*
 * The data directory's path: made absolute against the working directory
 * and cleaned, kept in DataDir.  The lock and version files of the data
 * directory will live here too.
 */
#include <cstring>
#include <string>
#include <unistd.h>

#include "port/path.h"
#include "server/foundation/elog.h"
#include "server/foundation/miscadmin.h"

char *make_absolute_path(const char *path)
{
    if (path == nullptr)
        return nullptr;
    std::string result;
    if (path[0] == '/')
        result = path;
    else {
        char cwd[MAXZQPATH];
        if (getcwd(cwd, sizeof(cwd)) == nullptr)
            ereport(FATAL, (errmsg_internal("could not get current working directory: %m")));
        result = std::string(cwd) + "/" + path;
    }
    char *copy = strdup(result.c_str());
    if (copy == nullptr)
        ereport(FATAL, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    canonicalize_path(copy);
    return copy;
}

void SetDataDir(const char *dir)
{
    /* The previous value may be referenced elsewhere; it is left alone. */
    DataDir = make_absolute_path(dir);
}
