/*
 * Prepares the process for a fuzz harness, empties the per-input context and aborts on broken
 * invariants; fuzz_init must come first, as it creates the context fuzz_run enters.
 */
#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "server/foundation/guc.h"
#include "server/foundation/miscadmin.h"

MemoryContext fuzz_context;

void fuzz_init(void)
{
    setenv("LC_ALL", "C", 1);
    setenv("TZ", "UTC", 1);
    MyProcPid = (int)getpid();
    set_stack_base();
    MemoryContextInit();
    InitializeGUCOptions();
    // Set after InitializeGUCOptions, which would put the default back.
    log_min_messages = PANIC;
    fuzz_context = AllocSetContextCreate(TopMemoryContext, "fuzz input", ALLOCSET_DEFAULT_MINSIZE,
                                         ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
}

void fuzz_after_input(void)
{
    MemoryContextReset(fuzz_context);
    log_min_messages = PANIC;
}

void fuzz_fail(const char *what, const std::string &detail)
{
    fprintf(stderr, "fuzz: %s: %s\n", what, detail.c_str());
    // SIGABRT makes libFuzzer report a crash and save the input.
    abort();
}
