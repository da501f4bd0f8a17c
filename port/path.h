/*
 * Path helpers shared by the server and the client programs.
 *
 * Every program finds its installation directories (shared data, system
 * configuration, libraries, loadable modules, documentation) relative to its
 * own executable, so an installed tree can be moved as a whole: the
 * directories configured at build time are relocated by `make_relative_path`
 * onto the directory the running program lives in.
 *
 * All helpers work on plain C strings; result buffers hold MAXZQPATH bytes.
 */
#ifndef ZQ_PORT_PATH_H
#define ZQ_PORT_PATH_H

#include <cstdarg>
#include <cstddef>

#define MAXZQPATH 1024

/* Formats a file path into buf (size bytes, terminator included) like
 * vsnprintf.  A path cut short by the buffer names another file, so one
 * that does not fit leaves buf empty.  Returns the length the whole path
 * needs (negative on a formatting error): it fit when 0 <= result < size.
 * The server's snprintf_path raises its error on top of this. */
int vformat_path(char *buf, size_t size, const char *fmt, va_list args);
/* The same with the arguments inline; false (buf empty) when the path does
 * not fit. */
bool format_path(char *buf, size_t size, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

/* Pointer to the first '/' of path, or null. */
char *first_dir_separator(const char *path);
/* Pointer to the last '/' of path, or null (also for the empty string). */
char *last_dir_separator(const char *path);
/* Pointer to the first ':' of a path list, or null. */
char *first_path_separator(const char *pathlist);

/* Converts separators to the platform's; nothing to do on this platform. */
void make_native_path(char *path);

/* ret = head "/" tail (ret may be head), resolving leading "./" and "../"
 * components of tail against head; the result is cut to MAXZQPATH bytes. */
void join_path_components(char *ret, const char *head, const char *tail);

/* Cleans a path in place: no doubled or trailing '/', no "." components,
 * ".." resolved against the components before it. */
void canonicalize_path(char *path);

/* True when the path is "..", begins with "../", contains "/../" or ends
 * with "/..". */
bool path_contains_parent_reference(const char *path);

/* True when path2 is path1 or lies below it. */
bool path_is_prefix_of_path(const char *path1, const char *path2);

/* The last path component of argv0; the result is malloc'd and lives for the
 * whole program.  Running out of memory ends the program. */
const char *get_progname(const char *argv0);

/* Relocates the configured directory target_path: when the running
 * program's directory ends like the configured program directory bin_path,
 * the result is the program's installation root joined with the part of
 * target_path below the common prefix; otherwise target_path itself. */
void make_relative_path(char *ret, const char *target_path, const char *bin_path,
                        const char *my_exec_path);

/* Installation directories as seen from the program at my_exec_path. */
void get_share_path(const char *my_exec_path, char *ret_path);
void get_etc_path(const char *my_exec_path, char *ret_path);
void get_include_path(const char *my_exec_path, char *ret_path);
void get_pkginclude_path(const char *my_exec_path, char *ret_path);
void get_includeserver_path(const char *my_exec_path, char *ret_path);
void get_lib_path(const char *my_exec_path, char *ret_path);
void get_pkglib_path(const char *my_exec_path, char *ret_path);
void get_locale_path(const char *my_exec_path, char *ret_path);
void get_doc_path(const char *my_exec_path, char *ret_path);
void get_man_path(const char *my_exec_path, char *ret_path);

/* The effective user's home directory; false when the user is unknown. */
bool get_home_path(char *ret_path);

/* Removes the last component of path in place. */
void get_parent_directory(char *path);

/* Program start: sets the locale from the environment and makes output
 * failures reported (zq_report_output_failures), both except for the
 * server, app "zequanto", which sets its locales and signals itself; and,
 * unless the environment already has ZQSYSCONFDIR, puts the
 * installation's system configuration directory there. */
void set_zqlocale_zqservice(const char *argv0, const char *app);

#endif
