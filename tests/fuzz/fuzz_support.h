/*
 * What every fuzzing harness shares (tests/fuzz/fuzz_*.cpp).
 *
 * Each harness is a libFuzzer target built with the address and
 * undefined-behaviour sanitizers.  Input the code under test refuses must
 * end in its ordinary ERROR, which the harness catches and forgets; a crash,
 * a sanitizer report, a hang or a broken invariant the harness checks
 * (fuzz_fail) is a finding.  Each input runs in a memory context of its own,
 * reset afterwards, so memory does not pile up across inputs.
 */
#ifndef ZQ_TESTS_FUZZ_SUPPORT_H
#define ZQ_TESTS_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "server/foundation/elog.h"
#include "server/foundation/memutils.h"

/* The context each input runs in. */
extern MemoryContext fuzz_context;

/* Sets up what a server process has before any other code runs: memory
 * contexts, every setting at its default, the stack base.  Reports below
 * PANIC are not written anywhere. */
void fuzz_init(void);

/* Frees what the input allocated and silences reports again (a
 * configuration file may have turned them up). */
void fuzz_after_input(void);

/* Stops the fuzzer: an invariant the harness checks broke. */
[[noreturn]] void fuzz_fail(const char *what, const std::string &detail);

/* Runs fn in fuzz_context under a catch point; true when it returned, false
 * when it raised an ERROR (which is then forgotten). */
template <typename Fn> bool fuzz_run(Fn &&fn)
{
    MemoryContext old = MemoryContextSwitchTo(fuzz_context);
    bool ok = true;
    ZQ_TRY();
    {
        fn();
    }
    ZQ_CATCH();
    {
        FlushErrorState();
        ok = false;
    }
    ZQ_END_TRY();
    MemoryContextSwitchTo(old);
    return ok;
}

#endif
