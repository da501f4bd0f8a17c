/* Output failures reported, never fatal signals or silent losses (see the
 * header). */
#include "port/zq_outputs.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "port/path.h"

namespace
{

const char *program_name = "";

/* Runs at exit (on_exit gives the status): a successful run whose
 * standard output did not reach its file fails after all. */
void check_standard_output(int status, void *)
{
    if (status != 0)
        return;
    errno = 0;
    if (fflush(stdout) == 0 && !ferror(stdout))
        return;
    /* A failure found earlier may have left no error number behind. */
    int err = errno != 0 ? errno : EIO;
    fprintf(stderr, "%s: could not write to standard output: %s\n", program_name, strerror(err));
    _exit(EXIT_FAILURE);
}

} // namespace

void zq_report_output_failures(const char *argv0)
{
    program_name = get_progname(argv0);
    signal(SIGXFSZ, SIG_IGN);
    on_exit(check_standard_output, nullptr);
}
