/*
 * Messages and the query output stream.
 *
 * Every message of the terminal goes through zqsh_error, which flushes the
 * result output first (so messages and rows interleave in the order they
 * happened) and, while a script runs, names the script and line.  The
 * query output is standard output, a file or a pipe; it is never closed
 * while it is standard output or standard error.
 */
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>

#include "clients/zqsh/common.h"
#include "clients/zqsh/settings.h"

void zqsh_error(const char *fmt, ...)
{
    fflush(stdout);
    if (pset.query_out != nullptr && pset.query_out != stdout)
        fflush(pset.query_out);
    if (pset.input_file != nullptr)
        fprintf(stderr, "%s:%s:%u: ", pset.progname, pset.input_file, pset.line_no);
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}

void NoticeProcessor(void *, const char *message)
{
    zqsh_error("%s", message);
}

bool setQFout(const char *fname)
{
    if (pset.query_out != nullptr && pset.query_out != stdout && pset.query_out != stderr) {
        if (pset.query_out_is_pipe)
            pclose(pset.query_out);
        else
            fclose(pset.query_out);
    }
    pset.query_out = stdout;
    pset.query_out_is_pipe = false;

    bool status = true;
    if (fname != nullptr && fname[0] != '\0') {
        FILE *out;
        bool is_pipe = fname[0] == '|';
        if (is_pipe) {
            fflush(stdout);
            out = popen(fname + 1, "w");
        } else {
            out = fopen(fname, "w");
        }
        if (out == nullptr) {
            zqsh_error("%s: %s\n", fname, strerror(errno));
            status = false;
        } else {
            pset.query_out = out;
            pset.query_out_is_pipe = is_pipe;
        }
    }
    /* A reader that goes away must not end the program. */
    signal(SIGPIPE, pset.query_out_is_pipe ? SIG_IGN : SIG_DFL);
    return status;
}
