/*
 * Path helpers: cleaning and joining paths, and relocating the configured
 * installation directories onto the running program's location.
 */
#include "port/path.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <vector>
#include <unistd.h>

#include "port/exec.h"
#include "port/zq_outputs.h"
#include "zq_config.h"

/* Directories configured at build time, all below the installation prefix;
 * they are only used relocated against the program's own directory. */
#define CONFIGURED(sub) ZQ_INSTALL_PREFIX "/" sub
static const char *const BINDIR = CONFIGURED(ZQ_BINDIR);

char *first_dir_separator(const char *path)
{
    return const_cast<char *>(strchr(path, '/'));
}

char *last_dir_separator(const char *path)
{
    return const_cast<char *>(strrchr(path, '/'));
}

char *first_path_separator(const char *pathlist)
{
    return const_cast<char *>(strchr(pathlist, ':'));
}

void make_native_path(char *path)
{
    (void)path;
}

/* Removes the last component: trailing '/', the component itself and the
 * '/' before it; a path reduced to its leading '/' keeps it. */
static void trim_directory(char *path)
{
    if (path[0] == '\0')
        return;
    char *p = path + strlen(path) - 1;
    while (p > path && *p == '/')
        p--;
    while (p > path && *p != '/')
        p--;
    /* p is at the '/' before the last component (or at the start): cut
     * there, together with any further '/' right before it */
    while (p > path && p[-1] == '/')
        p--;
    if (p == path && *p == '/')
        p++;
    *p = '\0';
}

/* Removes trailing '/' characters, never the first character. */
static void trim_trailing_separator(char *path)
{
    size_t len = strlen(path);
    while (len > 1 && path[len - 1] == '/')
        path[--len] = '\0';
}

int vformat_path(char *buf, size_t size, const char *fmt, va_list args)
{
    int len = vsnprintf(buf, size, fmt, args);
    if (len < 0 || size_t(len) >= size)
        buf[0] = '\0'; /* nothing may see the cut name */
    return len;
}

bool format_path(char *buf, size_t size, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int len = vformat_path(buf, size, fmt, args);
    va_end(args);
    return len >= 0 && size_t(len) < size;
}

void join_path_components(char *ret, const char *head, const char *tail)
{
    if (ret != head) {
        strncpy(ret, head, MAXZQPATH - 1);
        ret[MAXZQPATH - 1] = '\0';
    }
    for (;;) {
        if (strncmp(tail, "./", 2) == 0)
            tail += 2;
        else if (strncmp(tail, "../", 3) == 0) {
            trim_directory(ret);
            tail += 3;
        } else
            break;
    }
    if (strcmp(tail, "..") == 0) {
        trim_directory(ret);
        return;
    }
    if (tail[0] == '\0' || strcmp(tail, ".") == 0)
        return;
    size_t len = strlen(ret);
    /* a result trimmed back to the root already ends in '/' */
    snprintf(ret + len, MAXZQPATH - len, (len > 0 && ret[len - 1] == '/') ? "%s" : "/%s", tail);
}

/*
 * Works on the components of the path: empty and "." components go, ".."
 * removes the component before it (at the root it is dropped; in a relative
 * path with nothing left to remove it is kept).  An emptied relative path
 * becomes ".", an emptied absolute one "/".  The empty path stays empty.
 */
void canonicalize_path(char *path)
{
    if (path[0] == '\0')
        return;
    bool absolute = path[0] == '/';
    std::string copy(path);
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < copy.size()) {
        size_t end = copy.find('/', i);
        if (end == std::string::npos)
            end = copy.size();
        std::string comp = copy.substr(i, end - i);
        i = end + 1;
        if (comp.empty() || comp == ".")
            continue;
        if (comp == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(comp);
            continue;
        }
        parts.push_back(comp);
    }
    std::string out = absolute ? "/" : "";
    for (size_t k = 0; k < parts.size(); k++) {
        if (k > 0)
            out += '/';
        out += parts[k];
    }
    if (out.empty())
        out = ".";
    /* never longer than the input */
    memcpy(path, out.c_str(), out.size() + 1);
}

bool path_contains_parent_reference(const char *path)
{
    size_t len = strlen(path);
    if (strcmp(path, "..") == 0 || strncmp(path, "../", 3) == 0 || strstr(path, "/../") != nullptr)
        return true;
    return len > 2 && strcmp(path + len - 3, "/..") == 0;
}

bool path_is_prefix_of_path(const char *path1, const char *path2)
{
    size_t len = strlen(path1);
    return strncmp(path1, path2, len) == 0 && (path2[len] == '/' || path2[len] == '\0');
}

const char *get_progname(const char *argv0)
{
    const char *slash = last_dir_separator(argv0);
    const char *base = slash ? slash + 1 : argv0;
    char *copy = strdup(base);
    if (copy == nullptr) {
        fprintf(stderr, "%s: out of memory\n", base);
        exit(1);
    }
    return copy;
}

void make_relative_path(char *ret, const char *target_path, const char *bin_path,
                        const char *my_exec_path)
{
    /* Longest common leading part of target and bin that ends with '/'. */
    size_t prefix = 0;
    for (size_t i = 0; target_path[i] != '\0' && bin_path[i] != '\0'; i++) {
        if (target_path[i] != bin_path[i])
            break;
        if (target_path[i] == '/')
            prefix = i + 1;
    }
    if (prefix > 0) {
        strncpy(ret, my_exec_path, MAXZQPATH - 1);
        ret[MAXZQPATH - 1] = '\0';
        trim_directory(ret);
        canonicalize_path(ret);

        const char *bin_tail = bin_path + prefix;
        size_t tail_len = strlen(bin_tail);
        size_t ret_len = strlen(ret);
        if (ret_len > tail_len && strcmp(ret + ret_len - tail_len, bin_tail) == 0 &&
            ret[ret_len - tail_len - 1] == '/') {
            ret[ret_len - tail_len] = '\0';
            trim_trailing_separator(ret);
            join_path_components(ret, ret, target_path + prefix);
            canonicalize_path(ret);
            return;
        }
    }
    strncpy(ret, target_path, MAXZQPATH - 1);
    ret[MAXZQPATH - 1] = '\0';
    canonicalize_path(ret);
}

void get_share_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, CONFIGURED(ZQ_SHAREDIR), BINDIR, my_exec_path);
}

void get_etc_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, CONFIGURED(ZQ_SYSCONFDIR), BINDIR, my_exec_path);
}

void get_include_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, CONFIGURED(ZQ_INCLUDEDIR), BINDIR, my_exec_path);
}

void get_pkginclude_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, CONFIGURED(ZQ_INCLUDEDIR "/zequantodb"), BINDIR, my_exec_path);
}

void get_includeserver_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, CONFIGURED(ZQ_INCLUDEDIR "/zequantodb/server"), BINDIR,
                       my_exec_path);
}

void get_lib_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, CONFIGURED(ZQ_LIBDIR), BINDIR, my_exec_path);
}

void get_pkglib_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, CONFIGURED(ZQ_PKGLIBDIR), BINDIR, my_exec_path);
}

/* Message catalogues are not used: there is no locale directory. */
void get_locale_path(const char *my_exec_path, char *ret_path)
{
    (void)my_exec_path;
    ret_path[0] = '\0';
}

void get_doc_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, CONFIGURED("share/doc/packages/zequantodb"), BINDIR, my_exec_path);
}

void get_man_path(const char *my_exec_path, char *ret_path)
{
    make_relative_path(ret_path, CONFIGURED("man"), BINDIR, my_exec_path);
}

bool get_home_path(char *ret_path)
{
    struct passwd *pw = getpwuid(geteuid());
    if (pw == nullptr)
        return false;
    strncpy(ret_path, pw->pw_dir, MAXZQPATH - 1);
    ret_path[MAXZQPATH - 1] = '\0';
    return true;
}

void get_parent_directory(char *path)
{
    trim_directory(path);
}

void set_zqlocale_zqservice(const char *argv0, const char *app)
{
    char path[MAXZQPATH];
    char my_exec_path[MAXZQPATH];

    if (strcmp(app, "zequanto") != 0) {
        setlocale(LC_ALL, "");
        zq_report_output_failures(argv0);
    }
    if (find_my_exec(argv0, my_exec_path) < 0)
        return;
    if (getenv("ZQSYSCONFDIR") == nullptr) {
        get_etc_path(my_exec_path, path);
        canonicalize_path(path);
        size_t size = strlen("ZQSYSCONFDIR=") + strlen(path) + 1;
        char *env = static_cast<char *>(malloc(size));
        if (env != nullptr) {
            snprintf(env, size, "ZQSYSCONFDIR=%s", path);
            putenv(env);
        }
    }
}
