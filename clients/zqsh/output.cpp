/*
 * Messages and the query output stream.
 *
 * Every message of the terminal goes through zqsh_error, which flushes the
 * result output first (so messages and rows interleave in the order they
 * happened) and, while a script runs, names the script and line.  The
 * query output is standard output, a file or a pipe; it is never closed
 * while it is standard output or standard error.  The -L log file takes a
 * copy of every query and its results, and is checked with the others.
 *
 * A write that fails (a full disk, a file-size limit) is reported with the
 * file's name and the system's reason and fails the command that wrote;
 * the stream's error flag is cleared then, so that the next command starts
 * afresh.  The C library may drop the buffer of a write that failed, so a
 * later flush or close may succeed: the error flag, checked after each
 * command, is what tells.  The reason is the errno the failed write left,
 * or that of the flush that finds the failure.
 */
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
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

namespace
{

/* Closes the query output unless it is standard output or standard
 * error; false when a file could not be written out completely. */
bool close_query_out(void)
{
    FILE *out = pset.query_out;
    if (out == nullptr || out == stdout || out == stderr)
        return true;
    if (pset.query_out_is_pipe) {
        pclose(out);
        return true;
    }
    bool written = output_written(out, nullptr);
    pset.query_out = stdout; /* no message may flush the closed stream */
    if (fclose(out) != 0 && written) {
        report_write_error(pset.query_out_name, errno);
        written = false;
    }
    return written;
}

} // namespace

void report_write_error(const char *name, int err)
{
    if (name != nullptr)
        zqsh_error("could not write file \"%s\": %s\n", name, strerror(err));
    else
        zqsh_error("could not write to standard output: %s\n", strerror(err));
    pset.output_failed = true;
}

bool output_error(FILE *stream, const char *file, int err)
{
    if (stream == pset.query_out && pset.query_out_is_pipe) {
        clearerr(stream);
        return false;
    }
    const char *name = file;
    if (name == nullptr && stream == pset.query_out && stream != stdout)
        name = pset.query_out_name;
    report_write_error(name, err != 0 ? err : EIO);
    clearerr(stream); /* after the report, whose flush may fail once more */
    return true;
}

bool output_written(FILE *stream, const char *file)
{
    if (fflush(stream) == 0 && !ferror(stream))
        return true;
    return !output_error(stream, file, errno);
}

bool outputs_written(void)
{
    bool written = output_written(pset.query_out, nullptr);
    if (pset.query_out != stdout && !output_written(stdout, nullptr))
        written = false;
    if (pset.log_file != nullptr && !output_written(pset.log_file, pset.log_file_name))
        written = false;
    return written;
}

void close_log_file(void)
{
    FILE *log = pset.log_file;
    if (log == nullptr)
        return;
    bool written = output_written(log, pset.log_file_name);
    pset.log_file = nullptr;
    if (fclose(log) != 0 && written)
        report_write_error(pset.log_file_name, errno);
}

bool setQFout(const char *fname)
{
    bool status = close_query_out();
    pset.query_out = stdout;
    pset.query_out_is_pipe = false;
    free(pset.query_out_name);
    pset.query_out_name = nullptr;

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
            pset.query_out_name = zq_strdup(fname);
        }
    }
    /* A reader that goes away must not end the program. */
    signal(SIGPIPE, pset.query_out_is_pipe ? SIG_IGN : SIG_DFL);
    return status;
}
