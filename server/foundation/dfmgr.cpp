/*
 * Loading of modules: shared libraries that hold C functions of SQL
 * (user functions, language handlers, encoding conversions).
 *
 * A name from the function catalog is expanded ("$libdir" macro, the
 * dynamic_library_path search, the ".so" suffix), each file is opened once
 * per process (two names reaching the same file by device and inode share
 * one entry), and symbols are looked up in it.  Entries are malloc'd: they
 * live as long as the process (or until load_file reloads the module).
 */
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include <cstdio>

#include "port/path.h"
#include "server/foundation/elog.h"
#include "server/foundation/errcodes.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/miscadmin.h"
#include "server/foundation/pathfmt.h"

/* Setting dynamic_library_path. */
char *Dynamic_library_path = (char *)"$libdir";
/* The installation's module directory ($libdir), set at process start. */
char pkglib_path[MAXZQPATH];

typedef struct df_files {
    struct df_files *next;
    dev_t device;
    ino_t inode;
    void *handle;
    char filename[1]; /* full path, allocated with the entry */
} DynamicFileList;

static DynamicFileList *file_list = nullptr;
static DynamicFileList *file_tail = nullptr;

#define SAME_INODE(A, B) ((A).st_ino == (B).inode && (A).st_dev == (B).device)

static const char DLSUFFIX[] = ".so";

static char *expand_dynamic_library_name(const char *name);
static char *find_in_dynamic_libpath(const char *basename);
static char *substitute_libpath_macro(const char *name);

/* True when name can be examined and is not a directory. */
static bool file_exists(const char *name)
{
    struct stat st;
    if (stat(name, &st) == 0)
        return !S_ISDIR(st.st_mode);
    if (!(errno == ENOENT || errno == ENOTDIR || errno == EACCES))
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not access file \"%s\": %m", name)));
    return false;
}

ZQFunction load_external_function(const char *filename, const char *funcname, bool signalNotFound,
                                  void **filehandle)
{
    char *fullname = expand_dynamic_library_name(filename);
    if (!fullname)
        fullname = pstrdup(filename);

    DynamicFileList *file_scanner;
    for (file_scanner = file_list; file_scanner != nullptr; file_scanner = file_scanner->next) {
        if (strcmp(fullname, file_scanner->filename) == 0)
            break;
    }

    if (file_scanner == nullptr) {
        struct stat stat_buf;
        if (stat(fullname, &stat_buf) == -1)
            ereport(ERROR, (errcode_for_file_access(),
                            errmsg("could not access file \"%s\": %m", fullname)));

        for (file_scanner = file_list; file_scanner != nullptr; file_scanner = file_scanner->next) {
            if (SAME_INODE(stat_buf, *file_scanner))
                break;
        }

        if (file_scanner == nullptr) {
            file_scanner = (DynamicFileList *)malloc(sizeof(DynamicFileList) + strlen(fullname));
            if (file_scanner == nullptr)
                ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
            memset(file_scanner, 0, sizeof(DynamicFileList));
            strcpy(file_scanner->filename, fullname);
            file_scanner->device = stat_buf.st_dev;
            file_scanner->inode = stat_buf.st_ino;
            file_scanner->next = nullptr;

            file_scanner->handle = dlopen(fullname, RTLD_NOW | RTLD_GLOBAL);
            if (file_scanner->handle == nullptr) {
                int save_errno = errno;
                const char *load_error = dlerror();
                /* Keep the loader's text: freeing the entry cannot clobber it. */
                char *msg = pstrdup(load_error ? load_error : "unknown error");
                free(file_scanner);
                errno = save_errno;
                ereport(ERROR, (errcode_for_file_access(),
                                errmsg("could not load library \"%s\": %s", fullname, msg)));
            }

            if (file_list == nullptr)
                file_list = file_scanner;
            else
                file_tail->next = file_scanner;
            file_tail = file_scanner;
        }
    }

    if (filehandle)
        *filehandle = file_scanner->handle;

    ZQFunction retval = nullptr;
    if (funcname != nullptr) {
        retval = (ZQFunction)dlsym(file_scanner->handle, funcname);
        if (retval == nullptr && signalNotFound)
            ereport(ERROR,
                    (errcode(ERRCODE_UNDEFINED_FUNCTION),
                     errmsg("could not find function \"%s\" in file \"%s\"", funcname, fullname)));
    }

    pfree(fullname);
    return retval;
}

void load_file(const char *filename)
{
    char *fullname = expand_dynamic_library_name(filename);
    if (!fullname)
        fullname = pstrdup(filename);

    struct stat stat_buf;
    if (stat(fullname, &stat_buf) == -1)
        ereport(ERROR,
                (errcode_for_file_access(), errmsg("could not access file \"%s\": %m", fullname)));

    /* Drop every entry for the same module, keeping the list in load order. */
    DynamicFileList *prv = nullptr;
    DynamicFileList *file_scanner = file_list;
    while (file_scanner != nullptr) {
        DynamicFileList *nxt = file_scanner->next;
        if (strcmp(fullname, file_scanner->filename) == 0 || SAME_INODE(stat_buf, *file_scanner)) {
            if (prv)
                prv->next = nxt;
            else
                file_list = nxt;
            if (file_tail == file_scanner)
                file_tail = prv;
            clear_external_function_hash(file_scanner->handle);
            dlclose(file_scanner->handle);
            free(file_scanner);
        } else {
            prv = file_scanner;
        }
        file_scanner = nxt;
    }

    load_external_function(fullname, nullptr, false, nullptr);
    pfree(fullname);
}

ZQFunction lookup_external_function(void *filehandle, const char *funcname)
{
    return (ZQFunction)dlsym(filehandle, funcname);
}

/*
 * Full path of a module from its stored name, or null when no file was
 * found (the caller then uses the name as given, so that the loader's own
 * error names it).
 */
static char *expand_dynamic_library_name(const char *name)
{
    bool have_slash = strchr(name, '/') != nullptr;
    char *full;

    if (!have_slash) {
        full = find_in_dynamic_libpath(name);
        if (full)
            return full;
    } else {
        full = substitute_libpath_macro(name);
        if (file_exists(full))
            return full;
        pfree(full);
    }

    size_t len = strlen(name) + sizeof(DLSUFFIX);
    char *new_name = (char *)palloc(len);
    snprintf_path(new_name, len, "%s%s", name, DLSUFFIX);

    if (!have_slash) {
        full = find_in_dynamic_libpath(new_name);
        pfree(new_name);
        if (full)
            return full;
    } else {
        full = substitute_libpath_macro(new_name);
        pfree(new_name);
        if (file_exists(full))
            return full;
        pfree(full);
    }
    return nullptr;
}

static char *substitute_libpath_macro(const char *name)
{
    if (name[0] != '$')
        return pstrdup(name);

    const char *sep_ptr = strchr(name, '/');
    size_t macroname_len = sep_ptr ? (size_t)(sep_ptr - name) : strlen(name);

    if (strncmp(name, "$libdir", macroname_len) != 0 || strlen("$libdir") != macroname_len)
        ereport(ERROR, (errcode(ERRCODE_INVALID_NAME),
                        errmsg("invalid macro name in dynamic library path: %s", name)));

    size_t len = strlen(pkglib_path) + strlen(name + macroname_len) + 1;
    char *ret = (char *)palloc(len);
    snprintf_path(ret, len, "%s%s", pkglib_path, name + macroname_len);
    return ret;
}

static char *find_in_dynamic_libpath(const char *basename)
{
    const char *p = Dynamic_library_path;
    if (p == nullptr || p[0] == '\0')
        return nullptr;

    size_t baselen = strlen(basename);
    for (;;) {
        size_t len = strcspn(p, ":");
        if (len == 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_NAME),
                            errmsg("zero-length component in parameter \"dynamic_library_path\"")));

        char *piece = (char *)palloc(len + 1);
        memcpy(piece, p, len);
        piece[len] = '\0';

        char *mangled = substitute_libpath_macro(piece);
        pfree(piece);
        canonicalize_path(mangled);

        if (mangled[0] != '/')
            ereport(ERROR, (errcode(ERRCODE_INVALID_NAME),
                            errmsg("component in parameter \"dynamic_library_path\" is not an "
                                   "absolute path")));

        size_t fulllen = strlen(mangled) + 1 + baselen + 1;
        char *full = (char *)palloc(fulllen);
        snprintf_path(full, fulllen, "%s/%s", mangled, basename);
        pfree(mangled);

        elog(DEBUG3, "find_in_dynamic_libpath: trying \"%s\"", full);

        if (file_exists(full))
            return full;

        pfree(full);

        if (p[len] == '\0')
            break;
        p += len + 1;
        /* A trailing colon ends the search without error. */
        if (p[0] == '\0')
            break;
    }
    return nullptr;
}
