/*
 * Program lookup: finding the running program's own executable (through
 * PATH and symbolic links) and checking partner programs by their version
 * line.
 */
#include "port/exec.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "port/path.h"

void (*exec_report_hook)(const char *text) = nullptr;

static void report(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

static void report(const char *fmt, ...)
{
    char buf[MAXZQPATH + 256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    if (exec_report_hook != nullptr)
        exec_report_hook(buf);
    else
        fprintf(stderr, "%s\n", buf);
}

static void copy_path(char *dst, const char *src)
{
    strncpy(dst, src, MAXZQPATH - 1);
    dst[MAXZQPATH - 1] = '\0';
}

/* The permission class is the one the C library would apply: owner bits
 * for the file's owner, group bits for a member of the file's group (by the
 * primary group or the group's member list), else the bits for others. */
int validate_exec(const char *path)
{
    struct stat buf;
    if (stat(path, &buf) < 0 || !S_ISREG(buf.st_mode))
        return -1;

    uid_t euid = geteuid();
    mode_t read_bit, exec_bit;
    if (euid == buf.st_uid) {
        read_bit = S_IRUSR;
        exec_bit = S_IXUSR;
    } else {
        bool in_group = false;
        struct passwd *pw = getpwuid(euid);
        if (pw != nullptr) {
            if (pw->pw_gid == buf.st_gid)
                in_group = true;
            else {
                std::string user = pw->pw_name;
                struct group *gr = getgrgid(buf.st_gid);
                if (gr != nullptr && gr->gr_mem != nullptr) {
                    for (char **m = gr->gr_mem; *m != nullptr; m++) {
                        if (user == *m) {
                            in_group = true;
                            break;
                        }
                    }
                }
            }
        }
        if (in_group) {
            read_bit = S_IRGRP;
            exec_bit = S_IXGRP;
        } else {
            read_bit = S_IROTH;
            exec_bit = S_IXOTH;
        }
    }
    if (!(buf.st_mode & exec_bit))
        return -1;
    return (buf.st_mode & read_bit) ? 0 : -2;
}

/* Follows symbolic links of the last component, each taken relative to the
 * directory of the link, and returns the cleaned absolute path in path.
 * It changes directory as it goes; resolve_symlinks returns to the original
 * directory whatever the outcome. */
static int follow_links(char *path)
{
    char link_buf[MAXZQPATH];

    const char *fname = path;
    for (;;) {
        char *lsep = last_dir_separator(path);
        if (lsep != nullptr) {
            *lsep = '\0';
            /* a path like "/prog" keeps the root as its directory */
            const char *dir = path[0] == '\0' ? "/" : path;
            if (chdir(dir) == -1) {
                report("could not change directory to \"%s\"", dir);
                return -1;
            }
            fname = lsep + 1;
        } else
            fname = path;

        struct stat buf;
        if (lstat(fname, &buf) < 0 || !S_ISLNK(buf.st_mode))
            break;
        ssize_t rllen = readlink(fname, link_buf, sizeof(link_buf));
        if (rllen < 0 || rllen >= (ssize_t)sizeof(link_buf)) {
            report("could not read symbolic link \"%s\"", fname);
            return -1;
        }
        link_buf[rllen] = '\0';
        copy_path(path, link_buf);
    }

    char last[MAXZQPATH];
    copy_path(last, fname);
    if (getcwd(path, MAXZQPATH) == nullptr) {
        report("could not identify current directory: %s", strerror(errno));
        return -1;
    }
    join_path_components(path, path, last);
    canonicalize_path(path);
    return 0;
}

static int resolve_symlinks(char *path)
{
    char orig_wd[MAXZQPATH];

    if (getcwd(orig_wd, MAXZQPATH) == nullptr) {
        report("could not identify current directory: %s", strerror(errno));
        return -1;
    }
    int result = follow_links(path);
    /* Restore the working directory on every way out: callers' relative
     * paths depend on it. */
    if (chdir(orig_wd) == -1) {
        report("could not change directory to \"%s\"", orig_wd);
        return -1;
    }
    return result;
}

int find_my_exec(const char *argv0, char *retpath)
{
    char cwd[MAXZQPATH], test_path[MAXZQPATH];

    if (getcwd(cwd, MAXZQPATH) == nullptr) {
        report("could not identify current directory: %s", strerror(errno));
        return -1;
    }

    if (first_dir_separator(argv0) != nullptr) {
        if (argv0[0] == '/')
            copy_path(retpath, argv0);
        else
            join_path_components(retpath, cwd, argv0);
        canonicalize_path(retpath);
        if (validate_exec(retpath) == 0)
            return resolve_symlinks(retpath);
        report("invalid binary \"%s\"", retpath);
        return -1;
    }

    const char *path = getenv("PATH");
    if (path != nullptr && path[0] != '\0') {
        const char *startp = path;
        for (;;) {
            const char *endp = first_path_separator(startp);
            size_t len = endp ? (size_t)(endp - startp) : strlen(startp);
            if (len > MAXZQPATH - 1)
                len = MAXZQPATH - 1;
            memcpy(test_path, startp, len);
            test_path[len] = '\0';

            if (test_path[0] == '\0')
                copy_path(retpath, cwd);
            else if (test_path[0] == '/')
                copy_path(retpath, test_path);
            else
                join_path_components(retpath, cwd, test_path);
            join_path_components(retpath, retpath, argv0);
            canonicalize_path(retpath);

            switch (validate_exec(retpath)) {
            case 0:
                return resolve_symlinks(retpath);
            case -2:
                report("could not read binary \"%s\"", retpath);
                break;
            default:
                break;
            }
            if (endp == nullptr)
                break;
            startp = endp + 1;
        }
    }

    report("could not find a \"%s\" to execute", argv0);
    return -1;
}

std::string shell_quote(const char *text)
{
    std::string out = "'";
    for (const char *p = text; *p != '\0'; p++) {
        if (*p == '\'')
            out += "'\\''";
        else
            out += *p;
    }
    out += "'";
    return out;
}

/* Runs cmd and reads the first line of its standard output (at most
 * maxsize - 1 bytes); false when the command could not be run or failed. */
static bool pipe_read_line(const char *cmd, char *line, int maxsize)
{
    fflush(stdout);
    fflush(stderr);
    FILE *pgver = popen(cmd, "r");
    if (pgver == nullptr)
        return false;
    errno = 0;
    if (fgets(line, maxsize, pgver) == nullptr) {
        perror("fgets failure");
        pclose(pgver);
        return false;
    }
    return pclose_check(pgver) == 0;
}

int find_other_exec(const char *argv0, const char *target, const char *versionstr, char *retpath)
{
    char cmd[MAXZQPATH * 4 + 64];
    char line[100];

    if (find_my_exec(argv0, retpath) < 0)
        return -1;

    char *sep = last_dir_separator(retpath);
    if (sep != nullptr)
        *sep = '\0';
    canonicalize_path(retpath);
    size_t len = strlen(retpath);
    snprintf(retpath + len, MAXZQPATH - len, "/%s", target);

    if (validate_exec(retpath) != 0)
        return -1;

    snprintf(cmd, sizeof(cmd), "%s -V 2>%s", shell_quote(retpath).c_str(), "/dev/null");
    if (!pipe_read_line(cmd, line, sizeof(line)))
        return -1;
    return strcmp(line, versionstr) == 0 ? 0 : -2;
}

int pclose_check(FILE *stream)
{
    int exitstatus = pclose(stream);
    if (exitstatus == 0)
        return 0;
    if (exitstatus == -1)
        perror("pclose failed");
    else if (WIFEXITED(exitstatus))
        report("child process exited with exit code %d", WEXITSTATUS(exitstatus));
    else if (WIFSIGNALED(exitstatus))
        report("child process was terminated by signal %d", WTERMSIG(exitstatus));
    else
        report("child process exited with unrecognized status %d", exitstatus);
    return -1;
}
