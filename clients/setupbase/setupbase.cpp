/*
 * setupbase: the command line, locale and encoding choice, the data
 * directory, the probes and the configuration files (see setupbase.h).
 *
 * main runs five phases: parse the command line into SetupOptions,
 * validate it (filling SetupState with every choice), make the data
 * directory, bootstrap (probes, configuration files and the steps of
 * setup_steps.cpp) and finish.
 *
 * Invariants: nothing is created before every argument and input file has
 * been checked (failures up to then exit without touching the file
 * system); made_new_zqdata / found_existing_zqdata of the state say what
 * cleanup must undo.  Trapped signals only set caught_signal; the step in
 * progress runs to its end and check_ok then reports it and cleans up.
 */
#include "clients/setupbase/setupbase.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <langinfo.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "clients/common/getopt_long.h"
#include "clients/libwz/libwz.h"
#include "port/exec.h"
#include "port/path.h"
#include "port/typed_alloc.h"
#include "port/zq_mbtext.h"
#include "port/zq_strcasecmp.h"
#include "port/zq_syswrap.h"
#include "zq_config.h"

// Turns the command line into a checked set of choices and then into a data directory with its
// configuration files. SetupOptions holds what the user asked for and SetupState what was decided,
// so later steps read fields that earlier ones filled, and the order of calls matters. While
// nothing has been created, argument errors leave through exit(1); once a directory has been made
// or taken over, failing steps go through exit_nicely, which undoes the work according to the
// flags in the state. A step on the data directory opens its output line with progress, and
// check_ok ends that line or turns a pending signal or write failure into cleanup. Messages start
// with progname, so main sets it before anything can fail.
const char *progname;

namespace
{

/* Set by the signal handler only. */
volatile sig_atomic_t caught_signal;

/* What exit_nicely looks at: registered by main before anything is
 * created; until then a failure has nothing to undo. */
const SetupOptions *cleanup_options;
// exit_nicely tests this pointer alone before it uses both, so main has to set cleanup_options
// first. Both point at locals of main, which remain valid during cleanup because exit does not
// unwind main's frame.
const SetupState *cleanup_state;

} // namespace

/* ---- Allocation and messages ---- */

void *zq_malloc(size_t size)
{
    // malloc(0) may return null without any shortage, which the test below would report as out of
    // memory; asking for one byte keeps null meaning failure.
    void *p = malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        fprintf(stderr, "%s: out of memory\n", progname);
        exit(1);
    }
    return p;
}

// The copy belongs to the caller and is released with free. Null never comes back, so callers use
// the result unchecked.
char *xstrdup(const char *s)
{
    char *p = strdup(s);
    if (p == nullptr) {
        fprintf(stderr, "%s: out of memory\n", progname);
        exit(1);
    }
    return p;
}

namespace
{

// The caller frees the result. No separator is dropped or merged, so a dir that ends in a slash
// gives a double slash.
char *concat_path(const char *dir, const char *name)
{
    // The 2 covers the slash and the terminating zero: "a" and "b" need four bytes for "a/b".
    size_t len = strlen(dir) + strlen(name) + 2;
    char *p = static_cast<char *>(zq_malloc(len));
    snprintf(p, len, "%s/%s", dir, name);
    return p;
}

// The format attribute lets the compiler check the arguments against the format string, as it does
// for printf.
void progress(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void progress(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    // Most of these texts end in "... " without a newline, so a line-buffered stdout would hold
    // them back until the step was over. Flushing also leaves nothing in the buffer for a forked
    // child to print again.
    fflush(stdout);
}

// Leaves with plain exit, without cleanup, so it may be called only while nothing has been
// created. Its callers, the command line parser and choose_encoding, both run before
// make_directories.
[[noreturn]] void hint_and_exit(void)
{
    fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
    exit(1);
}

} // namespace

/* ---- Directory removal ---- */

namespace
{

/* Removes everything below path, and path itself when rmtopdir; false (with
 * a message) at the first failure. */
bool rmtree(const char *path, bool rmtopdir)
{
    DIR *dir = opendir(path);
    if (dir == nullptr) {
        fprintf(stderr, "could not open directory \"%s\": %s\n", path, strerror(errno));
        return false;
    }
    struct dirent *de;
    bool ok = true;
    // The loop stops at the first failure, and ok carries that failure up through the recursion,
    // so a parent directory is not tried once something below it could not be removed.
    while (ok && (de = readdir(dir)) != nullptr) {
        if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
            continue;
        /* A name cut short would be another file's. */
        char child[MAXZQPATH];
        if (!format_path(child, sizeof(child), "%s/%s", path, de->d_name)) {
            fprintf(stderr, "could not remove file or directory \"%s/%s\": %s\n", path, de->d_name,
                    strerror(ENAMETOOLONG));
            ok = false;
            break;
        }
        struct stat st;
        // lstat does not follow symbolic links, so a link to a directory is unlinked as an entry
        // and the tree it points to is left alone. With stat the recursion would empty a directory
        // outside path.
        if (lstat(child, &st) == 0 && S_ISDIR(st.st_mode))
            ok = rmtree(child, true);
        else if (unlink(child) != 0) {
            fprintf(stderr, "could not remove file or directory \"%s\": %s\n", child,
                    strerror(errno));
            ok = false;
        }
    }
    closedir(dir);
    // rmdir works only on an empty directory, so it comes after the loop and only when everything
    // below is gone. The recursive calls pass true; just the outermost caller may want to keep the
    // directory itself.
    if (ok && rmtopdir && rmdir(path) != 0) {
        fprintf(stderr, "could not remove file or directory \"%s\": %s\n", path, strerror(errno));
        ok = false;
    }
    return ok;
}

} // namespace

// Ends the run with status 1 after undoing what the state flags record. A directory this run
// created is removed whole, while one that existed empty before is emptied but kept. With noclean
// nothing is touched and a message says so.
void exit_nicely(void)
{
    // Text waiting on stdout, such as the "caught signal" of check_ok, has to appear before the
    // cleanup messages, which go to stderr.
    fflush(stdout);
    // Null means main has not registered the options and the state yet. After registration but
    // before make_data_dir, both flags are still false and the branches below do nothing either.
    if (cleanup_state == nullptr)
        exit(1);
    const SetupState &st = *cleanup_state;
    const char *dir = st.zq_data;
    if (!cleanup_options->noclean) {
        if (st.made_new_zqdata) {
            fprintf(stderr, "%s: removing data directory \"%s\"\n", progname, dir);
            if (!rmtree(dir, true))
                fprintf(stderr, "%s: failed to remove data directory\n", progname);
        } else if (st.found_existing_zqdata) {
            fprintf(stderr, "%s: removing contents of data directory \"%s\"\n", progname, dir);
            if (!rmtree(dir, false))
                fprintf(stderr, "%s: failed to remove contents of data directory\n", progname);
        }
    } else if (st.made_new_zqdata || st.found_existing_zqdata)
        fprintf(stderr, "%s: data directory \"%s\" not removed at user's request\n", progname, dir);
    exit(1);
}

// Ends the output line that progress opened. The step has run to its end by now, so this is where
// a signal or a failed write that came during the step takes effect; neither path to exit_nicely
// returns here.
void check_ok(const SetupState &st)
{
    if (caught_signal) {
        printf("caught signal\n");
        exit_nicely();
    }
    // write_child only records a failure, so that a step can finish feeding its child and close
    // it. The saved errno is used because later calls may have changed the global one.
    if (st.output_failed) {
        printf("could not write to child process: %s\n", strerror(st.output_errno));
        exit_nicely();
    }
    printf("ok\n");
    fflush(stdout);
}

// Ends a progress line for a step that did not do its work, without making that an error. A
// pending signal still stops the run, as in check_ok.
void check_not_available(void)
{
    if (caught_signal) {
        printf("caught signal\n");
        exit_nicely();
    }
    printf("(not available yet)\n");
    fflush(stdout);
}

namespace
{

// Does no more than a signal handler may: it stores into a volatile sig_atomic_t. Printing or
// removing files here could interrupt stdio or malloc halfway, so that is left to check_ok.
void trapsig(int signo)
{
    // Where delivery of a signal resets its handler to the default, a second signal would kill the
    // process without cleanup; installing the handler again prevents that.
    wzsignal(signo, trapsig);
    caught_signal = 1;
}

} // namespace

/* ---- Files in memory ---- */

char **readfile(const char *path)
{
    FILE *f = fopen(path, "r");
    if (f == nullptr) {
        fprintf(stderr, "%s: could not open file \"%s\" for reading: %s\n", progname, path,
                strerror(errno));
        exit_nicely();
    }
    // The result is an array of separately allocated lines closed by a null pointer, both owned by
    // the caller. Lines keep their newline, so writing them back in order reproduces the file.
    size_t n = 0, cap = 64;
    char **lines = malloc_array<char *>(cap, zq_malloc);
    char *line = nullptr;
    size_t linecap = 0;
    while (getline(&line, &linecap, f) >= 0) {
        // One slot stays free for the closing null. With cap at 64, the array grows to 128 when n
        // is 63, before the 64th line is stored, so that slot 64 exists for the null.
        if (n + 1 >= cap) {
            cap *= 2;
            lines = realloc_array(lines, cap);
            if (lines == nullptr) {
                fprintf(stderr, "%s: out of memory\n", progname);
                exit(1);
            }
        }
        lines[n++] = xstrdup(line);
    }
    // getline keeps one buffer and reuses it for each line, which is why the lines were copied;
    // the buffer is released once here.
    free(line);
    fclose(f);
    lines[n] = nullptr;
    return lines;
}

// Replaces the first occurrence of token in each line and leaves lines without it as they are. The
// result is a new array that shares the unchanged strings with the old one, so freeing both sets
// of lines would free those strings twice.
char **replace_token(char **lines, const char *token, const char *replacement)
{
    size_t n = 0;
    while (lines[n] != nullptr)
        n++;
    char **result = malloc_array<char *>(n + 1, zq_malloc);
    size_t toklen = strlen(token), replen = strlen(replacement);
    // The loop runs through index n, so the closing null is copied as well; the null test below
    // keeps strstr away from it.
    for (size_t i = 0; i <= n; i++) {
        result[i] = lines[i];
        const char *where = lines[i] != nullptr ? strstr(lines[i], token) : nullptr;
        if (where == nullptr)
            continue;
        size_t pre = where - lines[i];
        // For "#max_connections = 100" and its newline, 23 bytes, a token of 22 and a replacement
        // of 20 give 23 - 22 + 20 + 1 = 22: the new text of 21 bytes and its terminating zero.
        size_t newlen = strlen(lines[i]) - toklen + replen + 1;
        char *newline = static_cast<char *>(zq_malloc(newlen));
        memcpy(newline, lines[i], pre);
        memcpy(newline + pre, replacement, replen);
        // Copies the rest of the line after the token along with its terminating zero, which the
        // two memcpy calls do not supply.
        strcpy(newline + pre + replen, where + toklen);
        result[i] = newline;
    }
    return result;
}

namespace
{

/* Writes lines to path (mode 0600) and frees them. */
void writefile(const char *path, char **lines)
{
    FILE *f = fopen(path, "w");
    if (f == nullptr) {
        fprintf(stderr, "%s: could not open file \"%s\" for writing: %s\n", progname, path,
                strerror(errno));
        exit_nicely();
    }
    // Each line is freed as soon as it is written, so the caller must not use the lines
    // afterwards.
    for (char **line = lines; *line != nullptr; line++) {
        if (fputs(*line, f) < 0) {
            fprintf(stderr, "%s: could not write file \"%s\": %s\n", progname, path,
                    strerror(errno));
            exit_nicely();
        }
        free(*line);
    }
    // stdio buffers the text, so a full disk may show up only when the buffer is written out at
    // close. Without this test a cut file would pass for a complete one.
    if (fclose(f) != 0) {
        fprintf(stderr, "%s: could not write file \"%s\": %s\n", progname, path, strerror(errno));
        exit_nicely();
    }
    // Sets the mode outright, since fopen leaves the mode of a file that already exists unchanged.
    // zequantodb.conf is such a case: set_null_conf creates it before setup_config writes it.
    chmod(path, 0600);
}

// Replaces any earlier content of path. The mode is not set here but follows from the umask: under
// the 077 of make_directories a new file gets 0600.
void write_text_file(const char *path, const char *text)
{
    FILE *f = fopen(path, "w");
    if (f == nullptr) {
        fprintf(stderr, "%s: could not open file \"%s\" for writing: %s\n", progname, path,
                strerror(errno));
        exit_nicely();
    }
    if (fputs(text, f) < 0 || fclose(f) != 0) {
        fprintf(stderr, "%s: could not write file \"%s\": %s\n", progname, path, strerror(errno));
        exit_nicely();
    }
}

} // namespace

// Writes the two-part version and a newline into ZQ_VERSION, in the data directory itself when
// extrapath is null, otherwise in that subdirectory, which must exist already. extrapath is
// relative to the data directory.
void set_short_version(const SetupState &st, const char *extrapath)
{
    std::string path = st.zq_data;
    if (extrapath != nullptr)
        path = path + "/" + extrapath;
    path += "/ZQ_VERSION";
    write_text_file(path.c_str(), (std::string(st.short_version) + "\n").c_str());
}

namespace
{

/* An empty zequantodb.conf, so that the probes run with built-in defaults. */
void set_null_conf(const SetupState &st)
{
    // setup_config later writes the same path with the chosen settings. The probes have to run
    // between the two, since their results go into that final file.
    char *path = concat_path(st.zq_data, "zequantodb.conf");
    write_text_file(path, "");
    free(path);
}

} // namespace

/* ---- Children ---- */

FILE *popen_check(const char *command)
{
    // Output still buffered here could otherwise appear after the child's own output, out of
    // order.
    fflush(stdout);
    fflush(stderr);
    // popen may fail for lack of memory without setting errno; clearing it keeps the message from
    // naming the error of some earlier call.
    errno = 0;
    FILE *child = popen(command, "w");
    if (child == nullptr) {
        fprintf(stderr, "%s: could not execute command \"%s\": %s\n", progname, command,
                strerror(errno));
        exit_nicely();
    }
    return child;
}

// Never stops the run itself: a failure is kept in the state until check_ok reads it. This depends
// on SIGPIPE being ignored, as make_directories arranges, because a write to a child that has died
// would otherwise end this process.
void write_child(SetupState &st, FILE *child, const char *line)
{
    // Flushing after each piece makes a broken pipe show up at this call, while errno still
    // belongs to it.
    if (fputs(line, child) < 0 || fflush(child) != 0) {
        st.output_failed = true;
        st.output_errno = errno;
    }
}

/* ---- Directories ---- */

namespace
{

/* Creates path with all missing parents; the last component gets mode. */
int mkdir_p(char *path, mode_t mode)
{
    char *p = path;
    // Skips the root slash. Otherwise the first cut would leave an empty path, which stat and
    // mkdir both reject.
    if (*p == '/')
        p++;
    mode_t oumask = umask(0);
    // Lets the owner write to and enter the parents made on the way even if the caller's umask
    // forbids it, since the next component must be created inside them. With a umask of 077 the
    // parents come out as 0700.
    umask(oumask & ~(S_IWUSR | S_IXUSR));
    int result = 0;
    // Cuts the path at each slash in turn, makes that prefix and puts the slash back. For "/a/b"
    // it handles "/a" and then "/a/b". The string is changed in place, so path must be writable,
    // but it is whole again on return.
    for (bool last = false; !last; p++) {
        if (*p == '\0')
            last = true;
        else if (*p != '/')
            continue;
        *p = '\0';
        // The caller's umask applies to the final directory, whose mode was asked for explicitly.
        if (last)
            umask(oumask);
        struct stat st;
        // An existing parent is accepted, but an existing final component is an error even if it
        // is a directory. A caller can therefore rely on having created what it asked for.
        if (stat(path, &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                errno = last ? EEXIST : ENOTDIR;
                result = -1;
            } else if (last) {
                errno = EEXIST;
                result = -1;
            }
        } else if (mkdir(path, last ? mode : 0777) != 0)
            result = -1;
        if (!last)
            *p = '/';
        if (result != 0)
            break;
    }
    // Needed on the failure path: a parent that cannot be made ends the loop before the umask was
    // restored above.
    umask(oumask);
    return result;
}

/* 0: missing; 1: exists and empty; 2: exists with entries; -1: error. */
int check_data_dir(const char *dir)
{
    DIR *chkdir = opendir(dir);
    if (chkdir == nullptr)
        return errno == ENOENT ? 0 : -1;
    int result = 1;
    struct dirent *de;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // has to be zero before the loop starts.
    errno = 0;
    while ((de = readdir(chkdir)) != nullptr) {
        if (strcmp(de->d_name, ".") != 0 && strcmp(de->d_name, "..") != 0) {
            result = 2;
            break;
        }
    }
    if (errno != 0)
        result = -1;
    closedir(chkdir);
    return result;
}

// Leaves an owner-only data directory with its subdirectories, or ends the run. Failures in the
// switch use plain exit, as no flag is set yet; from the subdirectories on they go through
// exit_nicely.
void make_data_dir(SetupState &st)
{
    switch (check_data_dir(st.zq_data)) {
    case 0:
        progress("creating directory %s ... ", st.zq_data);
        if (mkdir_p(st.zq_data, 0700) != 0) {
            fprintf(stderr, "%s: could not create directory \"%s\": %s\n", progname, st.zq_data,
                    strerror(errno));
            exit(1);
        }
        // Has to be set before check_ok. If a signal came during mkdir_p, check_ok goes to
        // exit_nicely, which removes the directory only when this flag is true.
        st.made_new_zqdata = true;
        check_ok(st);
        break;
    case 1:
        progress("fixing permissions on existing directory %s ... ", st.zq_data);
        if (chmod(st.zq_data, 0700) != 0) {
            fprintf(stderr, "%s: could not change permissions of directory \"%s\": %s\n", progname,
                    st.zq_data, strerror(errno));
            exit(1);
        }
        // Records that the directory was there before this run, so that cleanup empties it and
        // does not remove it. As with the other flag, this comes before check_ok.
        st.found_existing_zqdata = true;
        check_ok(st);
        break;
    case 2:
        fprintf(stderr,
                "%s: directory \"%s\" exists but is not empty\n"
                "If you want to create a new database system, either remove or empty\n"
                "the directory \"%s\" or run %s\n"
                "with an argument other than \"%s\".\n",
                progname, st.zq_data, st.zq_data, progname, st.zq_data);
        exit(1);
    default:
        fprintf(stderr, "%s: could not access directory \"%s\": %s\n", progname, st.zq_data,
                strerror(errno));
        exit(1);
    }

    // Order matters where one entry lies inside another: "base" must come before "base/1", because
    // mkdir_p would create "base" as a parent and then refuse it as an existing final component.
    // "zq_multixact" has no entry of its own and is made as the parent of "zq_multixact/members".
    static const char *const subdirs[] = {"global",
                                          "zq_xlog",
                                          "zq_xlog/archive_status",
                                          "zq_clog",
                                          "zq_subtrans",
                                          "zq_twophase",
                                          "zq_multixact/members",
                                          "zq_multixact/offsets",
                                          "base",
                                          "base/1",
                                          "zq_tblspc"};
    for (const char *sub : subdirs) {
        progress("creating directory %s/%s ... ", st.zq_data, sub);
        char *path = concat_path(st.zq_data, sub);
        if (mkdir_p(path, 0700) != 0) {
            fprintf(stderr, "%s: could not create directory \"%s\": %s\n", progname, path,
                    strerror(errno));
            exit_nicely();
        }
        free(path);
        // Checking after each directory lets an interrupt take effect within one step instead of
        // after the whole list.
        check_ok(st);
    }
}

} // namespace

/* ---- Probes ---- */

namespace
{

/* Runs command through the shell and waits for it; true when it exits
 * with status 0.  Unlike system(), the caller keeps receiving SIGINT and
 * SIGQUIT meanwhile, so an interrupt during a probe is not lost. */
bool run_shell(const char *command)
{
    // fork copies unwritten stdio buffers into the child, so both are emptied first.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command, (char *)nullptr);
        // Reached only when execl fails. _exit skips the exit handlers and stdio buffers inherited
        // from the parent, and 127 is the shell's own status for a command that cannot be run.
        _exit(127);
    }
    int status;
    // A trapped signal can interrupt waitpid while the child still runs. Waiting again collects
    // the child, and the signal is not lost because trapsig has recorded it.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Starts the server program once with the given limits and takes exit status 0 to mean that the
// system can provide them. Its output is discarded, as a failed trial is an ordinary result here.
// No argument names the data directory, which reaches the child through the ZQDATA that
// choose_data_dir exports.
bool probe_server(const SetupState &st, int buffers, int connections)
{
    char cmd[MAXZQPATH * 2];
    snprintf(cmd, sizeof(cmd),
             "%s -boot -x0 %s -c shared_buffers=%d -c max_connections=%d template1 < /dev/null > "
             "/dev/null 2>&1",
             shell_quote(st.backend_exec).c_str(), kBootOptions, buffers, connections);
    return run_shell(cmd);
}

// Tries the counts from high to low and keeps the first that works. The fallback of 10 stands if
// none does, so this step cannot fail. An interrupt during the probes is noticed only by the
// check_ok at the end of setup_config.
void test_connections(SetupState &st)
{
    static const int trials[] = {100, 50, 40, 30, 20, 10};
    progress("selecting default max_connections ... ");
    st.n_connections = 10;
    for (int conns : trials)
        if (probe_server(st, conns * 5, conns)) {
            st.n_connections = conns;
            break;
        }
    progress("%d\n", st.n_connections);
}

// Must follow test_connections, because it probes with the connection count chosen there. If 100
// connections passed with 500 buffers, the search starts above that at 1000 and would normally
// stop at 500 or earlier.
void test_buffers(SetupState &st)
{
    static const int trials[] = {1000, 900, 800, 700, 600, 500, 400, 300, 200, 100, 50};
    progress("selecting default shared_buffers ... ");
    st.n_buffers = 50;
    for (int bufs : trials)
        if (probe_server(st, bufs, st.n_connections)) {
            st.n_buffers = bufs;
            break;
        }
    progress("%d\n", st.n_buffers);
}

} // namespace

/* ---- Configuration files ---- */

namespace
{

/* Single quotes and backslashes doubled, for a quoted setting value. */
std::string escape_quotes(const char *src)
{
    std::string out;
    for (const char *p = src; *p; p++) {
        if (*p == '\'' || *p == '\\')
            out += *p;
        out += *p;
    }
    return out;
}

// fmt must contain exactly one %s, which is why numbers arrive here already turned into text. A
// token that no line contains changes nothing and raises no error.
char **replace_setting(char **lines, const char *token, const char *fmt, const char *value)
{
    char repl[100];
    snprintf(repl, sizeof(repl), fmt, value);
    return replace_token(lines, token, repl);
}

// Builds the three configuration files from the samples named by check_inputs, after the probes
// have filled in the two limits. Each sample is read into memory, edited line by line if needed
// and written into the data directory; the samples themselves are not changed.
void setup_config(const SetupState &st)
{
    progress("creating configuration files ... ");

    char **conf = readfile(st.conf_file);
    char num[20];
    snprintf(num, sizeof(num), "%d", st.n_connections);
    // The token has to match the sample's text exactly, including its spaces and default value.
    // Changing that default in the sample without changing it here would leave the setting
    // commented out.
    conf = replace_setting(conf, "#max_connections = 100", "max_connections = %s", num);
    snprintf(num, sizeof(num), "%d", st.n_buffers);
    conf = replace_setting(conf, "#shared_buffers = 1000", "shared_buffers = %s", num);
    conf = replace_setting(conf, "#lc_messages = 'C'", "lc_messages = '%s'",
                           escape_quotes(st.lc_messages).c_str());
    conf = replace_setting(conf, "#lc_monetary = 'C'", "lc_monetary = '%s'",
                           escape_quotes(st.lc_monetary).c_str());
    conf = replace_setting(conf, "#lc_numeric = 'C'", "lc_numeric = '%s'",
                           escape_quotes(st.lc_numeric).c_str());
    conf = replace_setting(conf, "#lc_time = 'C'", "lc_time = '%s'",
                           escape_quotes(st.lc_time).c_str());
    char *path = concat_path(st.zq_data, "zequantodb.conf");
    writefile(path, conf);
    free(path);

    /* Without -A, local connections check the peer's credentials and TCP
     * connections ask for a password; with -A both use the method. */
    char **hba = readfile(st.hba_file);
    hba = replace_token(hba, "@remove-line-for-nolocal@", "");
    // The replacement contains the token itself. That works because replace_token makes one
    // replacement per line and does not scan its own output again.
    hba = replace_token(hba, "host    all         all         ::1",
                        "#host    all         all         ::1");
    hba = replace_token(hba, "@authmethodhost@", st.authmethod_given ? st.authmethod : "md5");
    hba = replace_token(hba, "@authmethod@", st.authmethod);
    // Lines are matched one at a time, but the replacement may hold several: the warning puts four
    // comment lines into a single array element, which writefile writes out unchanged.
    hba = replace_token(
        hba, "@authcomment@",
        strcmp(st.authmethod, "trust") == 0
            ? "# CAUTION: Configuring the system for local \"trust\" authentication allows\n"
              "# any local user to connect as any ZequantoDB user, including the database\n"
              "# superuser. If you do not trust all your local users, use another\n"
              "# authentication method.\n"
            : "");
    path = concat_path(st.zq_data, "zq_hba.conf");
    writefile(path, hba);
    free(path);

    char **ident = readfile(st.ident_file);
    path = concat_path(st.zq_data, "zq_ident.conf");
    writefile(path, ident);
    free(path);

    check_ok(st);
}

} // namespace

/* ---- Locales and encoding ---- */

namespace
{

/* Whether the system accepts locale as a character-type locale. */
bool chklocale(const char *locale)
{
    // A later setlocale call may overwrite the string returned here, so the name is copied before
    // the trial.
    char *save = xstrdup(setlocale(LC_CTYPE, nullptr));
    bool ok = setlocale(LC_CTYPE, locale) != nullptr;
    setlocale(LC_CTYPE, save);
    free(save);
    return ok;
}

/* The locale of one category: the one asked for (the category's own
 * option, else --locale); with none, or one the system refuses, the
 * category's current setting. */
char *choose_locale(const char *asked, const char *all, int category)
{
    // An empty value counts as not given, so --lc-time= falls back to --locale.
    const char *value = asked != nullptr && asked[0] != '\0' ? asked : all;
    if (value != nullptr && value[0] != '\0') {
        // The test uses the character-type category whichever category is being chosen. A name
        // that fails it gives a message and the current setting, without trying --locale next.
        if (chklocale(value))
            return xstrdup(value);
        fprintf(stderr, "%s: invalid locale name \"%s\"\n", progname, value);
    }
    // A null locale argument queries without changing anything. The copy is needed because the
    // returned storage belongs to the C library.
    return xstrdup(setlocale(category, nullptr));
}

// Fills the six locale fields with allocated strings, none of them null, which lets print_locales
// and choose_encoding compare them directly with strcmp.
void setlocales(const SetupOptions &opts, SetupState &st)
{
    st.lc_ctype = choose_locale(opts.lc_ctype, opts.locale, LC_CTYPE);
    st.lc_collate = choose_locale(opts.lc_collate, opts.locale, LC_COLLATE);
    st.lc_numeric = choose_locale(opts.lc_numeric, opts.locale, LC_NUMERIC);
    st.lc_time = choose_locale(opts.lc_time, opts.locale, LC_TIME);
    st.lc_monetary = choose_locale(opts.lc_monetary, opts.locale, LC_MONETARY);
    st.lc_messages = choose_locale(opts.lc_messages, opts.locale, LC_MESSAGES);
}

} // namespace

namespace
{

// Links a character set name as a system may report it to an encoding id. Several names can share
// one id.
struct EncodingMatch {
    int id;
    const char *name;
};

// Used in two directions by choose_encoding: to check that a given id goes with the locale's name,
// and to find the id from the name. No name is listed under two ids, so the order of entries does
// not affect the result.
const EncodingMatch encoding_match_list[] = {
    {1, "EUC-JP"},       {1, "eucJP"},        {1, "IBM-eucJP"},    {1, "sdeckanji"},
    {2, "EUC-CN"},       {2, "eucCN"},        {2, "IBM-eucCN"},    {2, "GB2312"},
    {2, "dechanzi"},     {3, "EUC-KR"},       {3, "eucKR"},        {3, "IBM-eucKR"},
    {3, "deckorean"},    {3, "5601"},         {4, "EUC-TW"},       {4, "eucTW"},
    {4, "IBM-eucTW"},    {4, "cns11643"},     {6, "UTF-8"},        {6, "utf8"},
    {8, "ISO-8859-1"},   {8, "ISO8859-1"},    {8, "iso88591"},     {9, "ISO-8859-2"},
    {9, "ISO8859-2"},    {9, "iso88592"},     {10, "ISO-8859-3"},  {10, "ISO8859-3"},
    {10, "iso88593"},    {11, "ISO-8859-4"},  {11, "ISO8859-4"},   {11, "iso88594"},
    {12, "ISO-8859-9"},  {12, "ISO8859-9"},   {12, "iso88599"},    {13, "ISO-8859-10"},
    {13, "ISO8859-10"},  {13, "iso885910"},   {14, "ISO-8859-13"}, {14, "ISO8859-13"},
    {14, "iso885913"},   {15, "ISO-8859-14"}, {15, "ISO8859-14"},  {15, "iso885914"},
    {16, "ISO-8859-15"}, {16, "ISO8859-15"},  {16, "iso885915"},   {17, "ISO-8859-16"},
    {17, "ISO8859-16"},  {17, "iso885916"},   {24, "CP1252"},      {18, "CP1256"},
    {19, "CP1258"},      {22, "KOI8-R"},      {23, "CP1251"},      {20, "CP866"},
    {25, "ISO-8859-5"},  {25, "ISO8859-5"},   {25, "iso88595"},    {26, "ISO-8859-6"},
    {26, "ISO8859-6"},   {26, "iso88596"},    {27, "ISO-8859-7"},  {27, "ISO8859-7"},
    {27, "iso88597"},    {28, "ISO-8859-8"},  {28, "ISO8859-8"},   {28, "iso88598"},
};
// Fails the build when an entry is added or dropped without this count being changed too, so an
// accidental edit of the table is noticed.
static_assert(sizeof(encoding_match_list) / sizeof(encoding_match_list[0]) == 68);

/* The system's character set name of the ctype locale. */
std::string locale_codeset(const char *ctype)
{
    char *save = xstrdup(setlocale(LC_CTYPE, nullptr));
    setlocale(LC_CTYPE, ctype);
    // Copied into a string before the locale is put back, since another setlocale call may
    // overwrite what nl_langinfo returned.
    std::string codeset = nl_langinfo(CODESET);
    setlocale(LC_CTYPE, save);
    free(save);
    return codeset;
}

// Settles st.encodingid from the locale unless the user gave an encoding. An encoding that does
// not fit the locale only brings a warning, but a locale without a known encoding ends the run
// when none was given.
void choose_encoding(const SetupOptions &opts, SetupState &st)
{
    // These two locales go with any encoding, so nothing is compared; an encoding that was asked
    // for is already in st.encodingid and stays there.
    if (strcmp(st.lc_ctype, "C") == 0 || strcmp(st.lc_ctype, "POSIX") == 0) {
        /* The encoding stays id 0; say what that means, since nothing
         * else will. */
        if (opts.encoding == nullptr || opts.encoding[0] == '\0')
            printf("The default database encoding has accordingly been set to SQL_ASCII.\n"
                   "SQL_ASCII takes text as bytes: it is neither checked nor converted to or\n"
                   "from a client's encoding.  For checked text, rerun %s with -E UTF8\n"
                   "(or in a UTF-8 locale).\n",
                   progname);
        printf("\n");
        return;
    }
    std::string codeset = locale_codeset(st.lc_ctype);
    fflush(stdout); /* the warnings below follow the locale lines */
    if (opts.encoding != nullptr && opts.encoding[0] != '\0') {
        // choose_names has already checked the name and stored its id as decimal text, so this
        // reads back a valid number.
        int id = atoi(st.encodingid);
        bool match = false;
        // Both the id and the name have to match. An id without an entry in the table, such as 0,
        // therefore brings the warning under any locale that gets this far.
        for (const EncodingMatch &m : encoding_match_list)
            if (m.id == id && zq_strcasecmp(m.name, codeset.c_str()) == 0)
                match = true;
        if (!match) {
            fprintf(stderr, "%s: warning: encoding mismatch\n", progname);
            fprintf(stderr,
                    "The encoding you selected (%s) and the encoding that the selected\n"
                    "locale uses (%s) are not known to match.  This may lead to\n"
                    "misbehavior in various character string processing functions.  To fix\n"
                    "this situation, rerun %s and either do not specify an encoding\n"
                    "explicitly, or choose a matching combination.\n",
                    zq_encoding_to_char(id), codeset.c_str(), progname);
        }
    } else {
        const EncodingMatch *found = nullptr;
        for (const EncodingMatch &m : encoding_match_list)
            if (zq_strcasecmp(m.name, codeset.c_str()) == 0) {
                found = &m;
                break;
            }
        if (found == nullptr) {
            fprintf(stderr, "%s: could not find suitable encoding for locale \"%s\"\n", progname,
                    st.lc_ctype);
            fprintf(stderr, "Rerun %s with the -E option.\n", progname);
            // Leaving without cleanup is right here because validate runs before the data
            // directory is made.
            hint_and_exit();
        }
        snprintf(st.encodingid, sizeof(st.encodingid), "%d", found->id);
        printf("The default database encoding has accordingly been set to %s.\n",
               zq_encoding_to_char(found->id));
    }
    printf("\n");
}

void print_locales(const SetupState &st)
{
    printf("The files belonging to this database system will be owned by user \"%s\".\n"
           "This user must also own the server process.\n\n",
           st.effective_user);
    // Equality with lc_ctype is tested for the other five, which is enough to show that all six
    // are the same and one line can stand for them.
    if (strcmp(st.lc_ctype, st.lc_collate) == 0 && strcmp(st.lc_ctype, st.lc_time) == 0 &&
        strcmp(st.lc_ctype, st.lc_numeric) == 0 && strcmp(st.lc_ctype, st.lc_monetary) == 0 &&
        strcmp(st.lc_ctype, st.lc_messages) == 0)
        printf("The database cluster will be initialized with locale %s.\n", st.lc_ctype);
    else
        printf("The database cluster will be initialized with locales\n"
               "  COLLATE:  %s\n  CTYPE:    %s\n  MESSAGES: %s\n  MONETARY: %s\n  NUMERIC:  %s\n  "
               "TIME:     %s\n",
               st.lc_collate, st.lc_ctype, st.lc_messages, st.lc_monetary, st.lc_numeric,
               st.lc_time);
}

} // namespace

/* ---- Command line ---- */

namespace
{

void usage(void)
{
    printf("%s initializes a ZequantoDB database cluster.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]... [DATADIR]\n", progname);
    printf("\nOptions:\n");
    printf(" [-D, --zqdata=]DATADIR     location for this database cluster\n");
    printf("  -E, --encoding=ENCODING   set default encoding for new databases\n");
    printf("  --locale=LOCALE           initialize database cluster with given locale\n");
    printf("  --lc-collate, --lc-ctype, --lc-messages=LOCALE\n"
           "  --lc-monetary, --lc-numeric, --lc-time=LOCALE\n"
           "                            initialize database cluster with given locale\n"
           "                            in the respective category (default taken from\n"
           "                            environment)\n");
    printf("  --no-locale               equivalent to --locale=C\n");
    printf("  -A, --auth=METHOD         default authentication method for local connections\n");
    printf("  -U, --username=NAME       database superuser name\n");
    printf("  -W, --pwprompt            prompt for a password for the new superuser\n");
    printf("  --pwfile=FILE             read password for the new superuser from file\n");
    printf("  -?, --help                show this help, then exit\n");
    printf("  -V, --version             output version information, then exit\n");
    printf("\nLess commonly used options:\n");
    printf("  -d, --debug               generate lots of debugging output\n");
    printf("  -s, --show                show internal settings\n");
    printf("  -L DIRECTORY              where to find the input files\n");
    printf("  -n, --noclean             do not clean up after errors\n");
    printf("\nIf the data directory is not specified, the environment variable ZQDATA\n"
           "is used.\n");
    printf("\nReport bugs to <%s>.\n", ZQ_BUGREPORT);
}

/* The superuser name is written into the catalog-loading script as a
 * quoted token and into SQL as a quoted identifier: it must be a name the
 * script's tokenizer carries unchanged (no double quote, no backslash, no
 * control character) and fit a name column. */
bool valid_superuser_name(const char *name)
{
    size_t len = strlen(name);
    // The zero that ends the string takes the last of 64 bytes, so 63 bytes is the longest name.
    // The length counts bytes, not characters: 32 two-byte characters are already too many.
    if (len == 0 || len >= 64)
        return false;
    for (const char *p = name; *p; p++)
        if (*p == '"' || *p == '\\' || (unsigned char)*p < 0x20 || *p == 0x7f)
            return false;
    return true;
}

// Returns an allocated copy of the current user's name and does not return at all for root, which
// is why choose_names also calls it just for that refusal.
const char *get_id(void)
{
    uid_t uid = geteuid();
    if (uid == 0) {
        fprintf(stderr,
                "%s: cannot be run as root\n"
                "Please log in (using, e.g., \"su\") as the (unprivileged) user that will\n"
                "own the server process.\n",
                progname);
        exit(1);
    }
    struct passwd pwbuf, *pw = nullptr;
    char buf[1024];
    if (wzGetpwuid(uid, &pwbuf, buf, sizeof(buf), &pw) != 0 || pw == nullptr) {
        fprintf(stderr, "%s: could not obtain information about current user: %s\n", progname,
                strerror(errno));
        exit(1);
    }
    // pw_name points into buf, which ends with this function, so the name has to be copied.
    return xstrdup(pw->pw_name);
}

void check_input(const char *path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a regular file passes, while a directory with the
    // right name does not.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        fprintf(stderr,
                "%s: file \"%s\" does not exist\n"
                "This means you have a corrupted installation or identified\n"
                "the wrong directory with the invocation option -L.\n",
                progname, path);
        exit(1);
    }
}

/* "8.1" of "8.1.3"; false when the release text is not digits with one
 * inner point before the cut. */
bool short_version_of(const char *release, char *out, size_t outlen)
{
    const char *second = strchr(release, '.');
    second = second != nullptr ? strchr(second + 1, '.') : nullptr;
    // With "8.1.3" the second point is at index 3, so the cut keeps "8.1". Without a second point
    // the whole text is kept and must pass the test by itself: "8.1" does, "8.1beta" is refused
    // for its letters.
    size_t len = second != nullptr ? (size_t)(second - release) : strlen(release);
    std::string cut(release, len);
    size_t dot = cut.find('.');
    // In order, these refuse a text without a point, with a leading point such as ".1", and with a
    // trailing one such as "8.".
    if (dot == std::string::npos || dot == 0 || dot == cut.size() - 1 ||
        cut.find_first_not_of("0123456789.") != std::string::npos ||
        cut.find('.', dot + 1) != std::string::npos)
        return false;
    snprintf(out, outlen, "%s", cut.c_str());
    return true;
}

/* The version of the information schema, "08.01.0003" of "8.1.3". */
void make_infoversion(const char *release, char *infoversion, size_t size)
{
    long parts[3] = {0, 0, 0};
    const char *p = release;
    // Each round reads a number and steps over the point after it, stopping at the first character
    // that is not a point. Missing parts stay 0, and p is left at whatever follows the numbers.
    for (int i = 0; i < 3; i++) {
        char *end;
        parts[i] = strtol(p, &end, 10);
        p = end;
        if (*p != '.')
            break;
        p++;
    }
    // The remaining text is appended unchanged: "8.2beta1" gives 8, 2 and 0 with "beta1" left
    // over, hence "08.02.0000beta1".
    snprintf(infoversion, size, "%02ld.%02ld.%04ld%s", parts[0], parts[1], parts[2], p);
}

// ident is accepted alone or followed by a space and further text, which is not examined; the
// default "ident sameuser" has this form. The other names must match exactly, including case.
bool valid_auth_method(const char *m)
{
    return strcmp(m, "md5") == 0 || strcmp(m, "ident") == 0 || strncmp(m, "ident ", 6) == 0 ||
           strcmp(m, "trust") == 0 || strcmp(m, "crypt") == 0 || strcmp(m, "password") == 0;
}

} // namespace

/* ---- The phases of a run ---- */

namespace
{

/* Parse: the command line into the options (--help and --version are
 * answered here).  Options and the data directory may come in any order. */
SetupOptions parse_command_line(int argc, char *argv[])
{
    // Long options without a letter return 1 to 9. These are control codes, so they cannot collide
    // with the option letters handled in the same switch.
    static const struct option long_options[] = {{"zqdata", required_argument, nullptr, 'D'},
                                                 {"encoding", required_argument, nullptr, 'E'},
                                                 {"locale", required_argument, nullptr, 1},
                                                 {"lc-collate", required_argument, nullptr, 2},
                                                 {"lc-ctype", required_argument, nullptr, 3},
                                                 {"lc-monetary", required_argument, nullptr, 4},
                                                 {"lc-numeric", required_argument, nullptr, 5},
                                                 {"lc-time", required_argument, nullptr, 6},
                                                 {"lc-messages", required_argument, nullptr, 7},
                                                 {"no-locale", no_argument, nullptr, 8},
                                                 {"auth", required_argument, nullptr, 'A'},
                                                 {"pwprompt", no_argument, nullptr, 'W'},
                                                 {"pwfile", required_argument, nullptr, 9},
                                                 {"username", required_argument, nullptr, 'U'},
                                                 {"debug", no_argument, nullptr, 'd'},
                                                 {"show", no_argument, nullptr, 's'},
                                                 {"noclean", no_argument, nullptr, 'n'},
                                                 {nullptr, 0, nullptr, 0}};

    // Help and version are recognised only as the first argument. They have no entry in the table
    // or the option string, so later on they end in the default case and its hint.
    if (argc > 1) {
        if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-?") == 0) {
            usage();
            exit(0);
        }
        if (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0) {
            puts("setupbase (ZequantoDB) " ZQ_VERSION);
            exit(0);
        }
    }

    // The fields receive pointers into argv or to literals, not copies. They stay valid for the
    // whole run and must not be freed.
    SetupOptions opts;
    bool positional_seen = false;
    optind = 1;
    // getopt_long returns -1 when it meets an argument that is not an option. The outer loop takes
    // that one as the data directory, steps past it and resumes, so options after it are still
    // read.
    while (optind < argc) {
        int c;
        while ((c = getopt_long(argc, argv, "dD:E:L:nU:WA:s", long_options, nullptr)) != -1) {
            switch (c) {
            case 'A':
                opts.authmethod = optarg;
                break;
            case 'D':
                opts.datadir = optarg;
                break;
            case 'E':
                opts.encoding = optarg;
                break;
            case 'W':
                opts.pwprompt = true;
                break;
            case 'U':
                opts.username = optarg;
                break;
            case 'd':
                opts.debug = true;
                printf("Running in debug mode.\n");
                break;
            case 'n':
                opts.noclean = true;
                printf("Running in noclean mode.  Mistakes will not be cleaned up.\n");
                break;
            case 'L':
                opts.share = optarg;
                break;
            case 's':
                opts.show_setting = true;
                break;
            case 1:
                opts.locale = optarg;
                break;
            case 2:
                opts.lc_collate = optarg;
                break;
            case 3:
                opts.lc_ctype = optarg;
                break;
            case 4:
                opts.lc_monetary = optarg;
                break;
            case 5:
                opts.lc_numeric = optarg;
                break;
            case 6:
                opts.lc_time = optarg;
                break;
            case 7:
                opts.lc_messages = optarg;
                break;
            case 8:
                // Shares its field with --locale, so whichever of the two comes later on the
                // command line wins.
                opts.locale = "C";
                break;
            case 9:
                opts.pwfilename = optarg;
                break;
            default:
                hint_and_exit();
            }
        }
        if (optind < argc) {
            // One free argument is allowed. It uses the same field as -D, so if both are given,
            // the one handled last counts and no error is raised.
            if (positional_seen) {
                fprintf(stderr, "%s: too many command-line arguments (first is \"%s\")\n", progname,
                        argv[optind]);
                hint_and_exit();
            }
            positional_seen = true;
            opts.datadir = argv[optind++];
        }
    }
    return opts;
}

/* The authentication method of local connections; refused when it needs a
 * password and none is set. */
void choose_auth(const SetupOptions &opts, SetupState &st)
{
    if (opts.pwprompt && opts.pwfilename != nullptr) {
        fprintf(stderr, "%s: password prompt and password file may not be specified together\n",
                progname);
        exit(1);
    }
    // Kept apart from the method itself because setup_config needs to know it: without -A, TCP
    // connections get md5 even though the local method is the default.
    st.authmethod_given = opts.authmethod != nullptr && opts.authmethod[0] != '\0';
    st.authmethod = st.authmethod_given ? opts.authmethod : "ident sameuser";
    if (st.authmethod_given && !valid_auth_method(st.authmethod)) {
        fprintf(stderr, "%s: unrecognized authentication method \"%s\"\n", progname, st.authmethod);
        exit(1);
    }
    // With these methods nobody could log in as a superuser that has no password, so the run stops
    // before creating anything.
    if ((strcmp(st.authmethod, "md5") == 0 || strcmp(st.authmethod, "crypt") == 0 ||
         strcmp(st.authmethod, "password") == 0) &&
        !opts.sets_password()) {
        fprintf(stderr,
                "%s: must specify a password for the superuser to enable %s authentication\n",
                progname, st.authmethod);
        exit(1);
    }
    if (!st.authmethod_given && !opts.sets_password())
        st.authwarning =
            "\nTCP/IP connections use md5 authentication: they need a password for the\n"
            "superuser.  Set one with -W or --pwfile the next time you run setupbase,\n"
            "or with ALTER ROLE.\n";
}

/* The data directory: the argument, else ZQDATA, whole. */
void choose_data_dir(const SetupOptions &opts, SetupState &st)
{
    const char *datadir = opts.datadir;
    if (datadir == nullptr || datadir[0] == '\0') {
        const char *env = getenv("ZQDATA");
        if (env == nullptr || env[0] == '\0') {
            fprintf(stderr,
                    "%s: no data directory specified\n"
                    "You must identify the directory where the data for this database system\n"
                    "will reside.  Do this with either the invocation option -D or the\n"
                    "environment variable ZQDATA.\n",
                    progname);
            exit(1);
        }
        datadir = env;
    }
    // A shortened path could name a different directory, which this run would then create or fill,
    // so a path that does not fit ends the run.
    if (!format_path(st.zq_data, sizeof(st.zq_data), "%s", datadir)) {
        fprintf(stderr, "%s: could not access directory \"%s\": %s\n", progname, datadir,
                strerror(ENAMETOOLONG));
        exit(1);
    }
    canonicalize_path(st.zq_data);
    // Child processes inherit the environment, so this tells the server program which directory to
    // use, even when it was given with -D. It has to happen before the first probe.
    setenv("ZQDATA", st.zq_data, 1);
}

/* The server program (beside this one, of the same version) and the
 * directory of the input files (-L, whole, or beside the programs). */
void find_programs(const SetupOptions &opts, const char *argv0, SetupState &st)
{
    // The expected text ends in a newline because it is compared with the line the program prints.
    // A result of -1 means not found and another negative value a version that differs.
    int ret = find_other_exec(argv0, "zequanto", "zequanto (ZequantoDB) " ZQ_VERSION "\n",
                              st.backend_exec);
    if (ret < 0) {
        char full_path[MAXZQPATH];
        // The path serves only the messages below, so if it cannot be found the plain program name
        // takes its place.
        if (find_my_exec(argv0, full_path) < 0)
            snprintf(full_path, sizeof(full_path), "%s", progname);
        if (ret == -1)
            fprintf(stderr,
                    "The program \"zequanto\" is needed by %s but was not found in the\n"
                    "same directory as \"%s\".\nCheck your installation.\n",
                    progname, full_path);
        else
            fprintf(stderr,
                    "The program \"zequanto\" was found by \"%s\"\n"
                    "but was not the same version as %s.\nCheck your installation.\n",
                    full_path, progname);
        exit(1);
    }
    snprintf(st.bin_path, sizeof(st.bin_path), "%s", st.backend_exec);
    // Drops the last component in place, so "/x/bin/zequanto" leaves "/x/bin". backend_exec keeps
    // the full path for the probes.
    get_parent_directory(st.bin_path);

    if (opts.share != nullptr) {
        // An empty -L argument is refused here too, as its first character is the terminating
        // zero.
        if (opts.share[0] != '/') {
            fprintf(stderr, "%s: input file location must be an absolute path\n", progname);
            exit(1);
        }
        /* Cut short, it would name another directory. */
        if (!format_path(st.share_path, sizeof(st.share_path), "%s", opts.share)) {
            fprintf(stderr, "%s: could not access directory \"%s\": %s\n", progname, opts.share,
                    strerror(ENAMETOOLONG));
            exit(1);
        }
    } else
        get_share_path(st.backend_exec, st.share_path);
    canonicalize_path(st.share_path);
}

/* The release's version strings, the superuser's name and the encoding
 * asked for. */
void choose_names(const SetupOptions &opts, SetupState &st)
{
    if (!short_version_of(ZQ_VERSION, st.short_version, sizeof(st.short_version))) {
        fprintf(stderr, "%s: could not determine valid short version string\n", progname);
        exit(1);
    }
    make_infoversion(ZQ_VERSION, st.infoversion, sizeof(st.infoversion));

    if (opts.username != nullptr && opts.username[0] != '\0') {
        // Giving -U would otherwise skip the refusal of root, because the name is then not looked
        // up. For root get_id exits, so its result is not needed.
        if (geteuid() == 0)
            get_id(); /* refuses root */
        // The name may point into argv here or to the allocated copy from get_id below, so no
        // later code may free it.
        st.effective_user = opts.username;
    } else
        st.effective_user = get_id();
    // Applied to the system's user name as well as to one given with -U, since both end up in the
    // same scripts.
    if (!valid_superuser_name(st.effective_user)) {
        fprintf(stderr,
                "%s: superuser name \"%s\" cannot be used: it must have 1 to 63 bytes and no\n"
                "double quote, backslash or control character\n",
                progname, st.effective_user);
        exit(1);
    }

    if (opts.encoding != nullptr && opts.encoding[0] != '\0') {
        int id = zq_char_to_encoding(opts.encoding);
        /* JOHAB and the client-only encodings: refused saying why. */
        if (zq_mb_embeds_ascii(id)) {
            fprintf(stderr,
                    "%s: encoding \"%s\" cannot be the encoding of a database: its characters "
                    "may hold\nbytes that SQL text reads as quotes and backslashes\n"
                    "Choose UTF8; clients can still use %s as their client encoding.\n",
                    progname, zq_encoding_to_char(id), zq_encoding_to_char(id));
            exit(1);
        }
        if (id < 0 || zq_valid_server_encoding(opts.encoding) < 0) {
            fprintf(stderr, "%s: \"%s\" is not a valid server encoding name\n", progname,
                    opts.encoding);
            exit(1);
        }
        snprintf(st.encodingid, sizeof(st.encodingid), "%d", id);
    }
}

/* The input files: named, shown with -s or -d (-s stops there), present,
 * and the catalog-loading script of this release. */
void check_inputs(const SetupOptions &opts, SetupState &st)
{
    // Needs share_path from find_programs. The paths stay allocated in the state because
    // setup_config opens several of them much later.
    st.bki_file = concat_path(st.share_path, "zequanto.bki");
    st.desc_file = concat_path(st.share_path, "zequanto.description");
    st.hba_file = concat_path(st.share_path, "zq_hba.conf.sample");
    st.ident_file = concat_path(st.share_path, "zq_ident.conf.sample");
    st.conf_file = concat_path(st.share_path, "zequantodb.conf.sample");
    st.conversion_file = concat_path(st.share_path, "conversion_create.sql");
    st.info_schema_file = concat_path(st.share_path, "information_schema.sql");
    st.features_file = concat_path(st.share_path, "sql_features.txt");
    st.system_views_file = concat_path(st.share_path, "system_views.sql");

    if (opts.show_setting || opts.debug) {
        fprintf(stderr,
                "VERSION=%s\nZQDATA=%s\nshare_path=%s\nZQPATH=%s\nZEQUANTO_SUPERUSERNAME=%s\n"
                "ZEQUANTO_BKI=%s\nZEQUANTO_DESCR=%s\nZEQUANTODB_CONF_SAMPLE=%s\nZQ_HBA_SAMPLE=%s\n"
                "ZQ_IDENT_SAMPLE=%s\n",
                ZQ_VERSION, st.zq_data, st.share_path, st.bin_path, st.effective_user, st.bki_file,
                st.desc_file, st.conf_file, st.hba_file, st.ident_file);
        // Stops before the files are checked, so -s can show where they are expected even when
        // they are missing. The earlier checks have already run, so -s still needs a data
        // directory.
        if (opts.show_setting)
            exit(0);
    }

    for (const char *path :
         {st.bki_file, st.desc_file, st.hba_file, st.ident_file, st.conf_file, st.conversion_file,
          st.info_schema_file, st.features_file, st.system_views_file})
        check_input(path);
    // Should this read fail, exit_nicely ends the run without removing anything, as both directory
    // flags are still false.
    char **bki = readfile(st.bki_file);
    check_bki_release(st, bki);
    for (char **line = bki; *line != nullptr; line++)
        free(*line);
    free(bki);
}

/* Validate: every argument and input file, and the choices that follow
 * from them, before anything is created. */
void validate(const SetupOptions &opts, const char *argv0, SetupState &st)
{
    choose_auth(opts, st);
    choose_data_dir(opts, st);
    find_programs(opts, argv0, st);
    choose_names(opts, st);
    check_inputs(opts, st);
    setlocales(opts, st);
    print_locales(st);
    choose_encoding(opts, st);
}

/* Make directories: the data directory with its subdirectories, version
 * file and an empty configuration.  Signals are trapped from here on, so
 * that an interrupt cleans up at the end of the step it came in. */
void make_directories(SetupState &st)
{
    // Comes first so that everything created below, including files written without an explicit
    // chmod, is closed to group and others.
    umask(077);
    wzsignal(SIGHUP, trapsig);
    wzsignal(SIGINT, trapsig);
    wzsignal(SIGQUIT, trapsig);
    wzsignal(SIGTERM, trapsig);
    // A child that exits early then makes the write fail with an error, which write_child records,
    // instead of killing this process before it can clean up.
    wzsignal(SIGPIPE, SIG_IGN);

    make_data_dir(st);
    set_short_version(st, nullptr);
    set_null_conf(st);
}

/* Bootstrap: the probes, the configuration files, and the steps that run
 * the server program to fill the data directory. */
void bootstrap(const SetupOptions &opts, SetupState &st)
{
    test_connections(st);
    test_buffers(st);
    setup_config(st);
    run_setup_steps(opts, st);
}

/* Finish: the warning kept for the end, and how to start the server. */
void finish(const SetupState &st, const char *argv0)
{
    if (st.authwarning != nullptr)
        fprintf(stderr, "%s", st.authwarning);

    char bindir[MAXZQPATH];
    snprintf(bindir, sizeof(bindir), "%s", argv0);
    char *slash = last_dir_separator(bindir);
    // Keeps the slash, so the result can be put straight in front of a program name:
    // "/x/bin/setupbase" gives "/x/bin/". Started by bare name there is no directory part, and the
    // commands are printed bare as well.
    if (slash != nullptr)
        slash[1] = '\0';
    else
        bindir[0] = '\0';
    printf("\nSuccess. You can now start the database server using:\n\n"
           "    %szequhub -D %s\n"
           "or\n"
           "    %szq_service -D %s -l logfile start\n\n",
           bindir, st.zq_data, bindir, st.zq_data);
}

} // namespace

int main(int argc, char *argv[])
{
    // Comes before everything else because the error messages and the usage text print it.
    progname = get_progname(argv[0]);
    set_zqlocale_zqservice(argv[0], "setupbase");

    const SetupOptions opts = parse_command_line(argc, argv);
    SetupState st;
    // Registered before validate, although nothing can need cleanup until make_directories, so
    // that helpers such as readfile can call exit_nicely in every phase.
    cleanup_options = &opts;
    cleanup_state = &st;

    validate(opts, argv[0], st);
    make_directories(st);
    bootstrap(opts, st);
    finish(st, argv[0]);
    return 0;
}
