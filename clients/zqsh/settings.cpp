/*
 * The settings record and the allocation helpers (see settings.h).
 */
#include "clients/zqsh/settings.h"

#include <cstdlib>
#include <cstring>

#include "clients/zqsh/common.h"
#include "zq_config.h"

// Holds the one settings record and wraps the C allocators so that failure ends the program and
// callers need no null check. The memory comes from malloc, calloc or strdup and is released with
// free.
TerminalSettings pset;

const char *const ZQSH_RELEASE = ZQ_VERSION;

bool quiet_mode()
{
    return GetVariableBool(pset.vars, "QUIET");
}

namespace
{

[[noreturn]] void out_of_memory()
{
    zqsh_error("out of memory\n");
    exit(EXIT_FAILURE);
}

} // namespace

char *zq_strdup(const char *string)
{
    if (string == nullptr) {
        fprintf(stderr, "%s: zq_strdup: cannot duplicate null pointer (internal error)\n",
                pset.progname);
        exit(EXIT_FAILURE);
    }
    char *copy = strdup(string);
    if (copy == nullptr)
        out_of_memory();
    return copy;
}

void *zq_malloc(size_t size)
{
    // A size of zero becomes one, because malloc(0) may return null, which would be mistaken for
    // exhausted memory.
    void *p = malloc(size > 0 ? size : 1);
    if (p == nullptr)
        out_of_memory();
    return p;
}

void *zq_malloc_zero(size_t size)
{
    return zq_calloc(1, size);
}

void *zq_calloc(size_t count, size_t size)
{
    void *p = calloc(count > 0 ? count : 1, size > 0 ? size : 1);
    if (p == nullptr)
        out_of_memory();
    return p;
}
