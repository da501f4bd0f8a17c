/*
 * The editor (\e) and the shell (\!).
 *
 * \e without a file writes the query buffer to a fresh temporary file,
 * which is created exclusively with mode 0600: a name that exists already
 * (another user's file, a planted link) makes the command fail, it is
 * never reused.  The file name is passed to the shell in single quotes
 * with any quote in it escaped, so it cannot change the command.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "clients/zqsh/command.h"
#include "clients/zqsh/common.h"
#include "clients/zqsh/input.h"
#include "clients/zqsh/settings.h"
#include "port/exec.h"

namespace
{

bool same_time(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

/* Creates the temporary file and writes the buffer into it. */
bool write_temp_file(const char *fname, WZExpBuffer query_buf)
{
    int fd = open(fname, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        zqsh_error("could not open temporary file \"%s\": %s\n", fname, strerror(errno));
        return false;
    }
    if (query_buf->len == 0 || query_buf->data[query_buf->len - 1] != '\n')
        appendWZExpBufferChar(query_buf, '\n');
    FILE *stream = fdopen(fd, "w");
    bool ok =
        stream != nullptr && fwrite(query_buf->data, 1, query_buf->len, stream) == query_buf->len;
    if (stream != nullptr) {
        if (fclose(stream) != 0)
            ok = false;
    } else {
        close(fd);
    }
    if (!ok) {
        zqsh_error("%s: %s\n", fname, strerror(errno));
        unlink(fname);
    }
    return ok;
}

/* Reads the edited file back into the query buffer. */
bool read_back(const char *fname, WZExpBuffer query_buf)
{
    FILE *stream = fopen(fname, "r");
    if (stream == nullptr) {
        zqsh_error("%s: %s\n", fname, strerror(errno));
        return false;
    }
    resetWZExpBuffer(query_buf);
    char line[1024];
    while (fgets(line, sizeof line, stream) != nullptr)
        appendWZExpBufferStr(query_buf, line);
    bool ok = !ferror(stream);
    if (!ok)
        zqsh_error("%s: %s\n", fname, strerror(errno));
    replace_current_history(query_buf->data);
    fclose(stream);
    return ok;
}

} // namespace

bool editFile(const char *fname)
{
    const char *editorName = getenv("ZQSH_EDITOR");
    if (editorName == nullptr)
        editorName = getenv("EDITOR");
    if (editorName == nullptr)
        editorName = getenv("VISUAL");
    if (editorName == nullptr)
        editorName = "vi";
    std::string sys = std::string("exec ") + editorName + " " + shell_quote(fname);
    fflush(nullptr);
    int result = system(sys.c_str());
    if (result == -1)
        zqsh_error("could not start editor \"%s\"\n", editorName);
    else if (result == 127 << 8)
        zqsh_error("could not start /bin/sh\n");
    return result == 0;
}

bool do_edit(const char *filename_arg, WZExpBuffer query_buf)
{
    std::string fname;
    bool is_temp = filename_arg == nullptr;
    if (is_temp) {
        const char *tmpdir = getenv("TMPDIR");
        if (tmpdir == nullptr)
            tmpdir = "/tmp";
        fname = std::string(tmpdir) + "/zqsh.edit." + std::to_string(getpid());
        if (!write_temp_file(fname.c_str(), query_buf))
            return false;
    } else {
        fname = filename_arg;
    }

    bool error = false;
    struct stat before, after;
    if (stat(fname.c_str(), &before) != 0) {
        zqsh_error("%s: %s\n", fname.c_str(), strerror(errno));
        error = true;
    }
    if (!error)
        error = !editFile(fname.c_str());
    if (!error && stat(fname.c_str(), &after) != 0) {
        zqsh_error("%s: %s\n", fname.c_str(), strerror(errno));
        error = true;
    }
    if (!error && !same_time(before.st_mtim, after.st_mtim))
        error = !read_back(fname.c_str(), query_buf);

    if (is_temp && unlink(fname.c_str()) == -1) {
        zqsh_error("%s: %s\n", fname.c_str(), strerror(errno));
        error = true;
    }
    return !error;
}

bool do_shell(const char *command)
{
    int result;
    fflush(nullptr);
    if (command == nullptr) {
        const char *shellName = getenv("SHELL");
        if (shellName == nullptr)
            shellName = "/bin/sh";
        std::string sys = std::string("exec ") + shellName;
        result = system(sys.c_str());
    } else {
        result = system(command);
    }
    if (result == 127 << 8 || result == -1) {
        zqsh_error("\\!: failed\n");
        return false;
    }
    return true;
}
