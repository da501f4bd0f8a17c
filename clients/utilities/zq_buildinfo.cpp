/*
 * zq_buildinfo: tells scripts and extension builds where the installation
 * keeps its files and with which settings it was built.  Directories are
 * computed from the running program's own location (an installation moved
 * as a whole reports its new place); the build settings are texts fixed
 * when this program was compiled (ZQ_BUILD_* definitions from CMake).
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "port/exec.h"
#include "port/path.h"
#include "zq_config.h"

namespace
{

// Set in main before help or an error message can use it. Both print this name, not the raw
// argv[0].
const char *progname;
// Filled by find_my_exec in main, and the starting point for every directory shown. No show
// function for a path may run before that call has succeeded.
char mypath[MAXZQPATH];

// Each call computes its path afresh from mypath. The getter takes the program's path first and
// the output buffer second, and has to leave a terminated string of at most MAXZQPATH bytes there,
// since the buffer starts uninitialized and its size is not passed.
void show_path(bool all, const char *label, void (*get)(const char *, char *))
{
    char path[MAXZQPATH];
    get(mypath, path);
    // Only the full listing needs labels to tell the lines apart. A single switch prints the bare
    // value, so a script can capture it without parsing.
    if (all)
        printf("%s", label);
    printf("%s\n", path);
}

// Counterpart of show_path for values that need no computing, with the same label rule. An empty
// value still prints its line, so output lines stay in step with the switches given.
void show_text(bool all, const char *label, const char *value)
{
    if (all)
        printf("%s", label);
    printf("%s\n", value);
}

// Has the getter signature show_path expects. The copy comes first because get_parent_directory
// edits its argument in place, and mypath must stay whole for the items shown after this one.
void bindir_of(const char *exec, char *ret)
{
    // The copy is unchecked: it fits because mypath and the buffer in show_path are both MAXZQPATH
    // bytes. A caller with a smaller buffer would break this.
    strcpy(ret, exec);
    get_parent_directory(ret);
}

void zqxs_of(const char *exec, char *ret)
{
    get_pkglib_path(exec, ret);
    size_t len = strlen(ret);
    // Writing starts on the terminator of the library path, and the limit is the space left. For
    // "/opt/zq/lib", len is 11, so the suffix lands at ret + 11 with MAXZQPATH - 11 bytes
    // available. A result that is too long is cut off, not written past the end.
    snprintf(ret + len, MAXZQPATH - len, "/zqxs/src/makefiles/zqxs.mk");
}

// The wrappers from here on give paths and fixed texts one signature, so a single table can hold
// both kinds.
void show_bindir(bool all)
{
    show_path(all, "BINDIR = ", bindir_of);
}
void show_docdir(bool all)
{
    show_path(all, "DOCDIR = ", get_doc_path);
}
void show_includedir(bool all)
{
    show_path(all, "INCLUDEDIR = ", get_include_path);
}
void show_pkgincludedir(bool all)
{
    show_path(all, "PKGINCLUDEDIR = ", get_pkginclude_path);
}
void show_includedir_server(bool all)
{
    show_path(all, "INCLUDEDIR-SERVER = ", get_includeserver_path);
}
void show_libdir(bool all)
{
    show_path(all, "LIBDIR = ", get_lib_path);
}
void show_pkglibdir(bool all)
{
    show_path(all, "PKGLIBDIR = ", get_pkglib_path);
}
void show_localedir(bool all)
{
    show_path(all, "LOCALEDIR = ", get_locale_path);
}
void show_mandir(bool all)
{
    show_path(all, "MANDIR = ", get_man_path);
}
void show_sharedir(bool all)
{
    show_path(all, "SHAREDIR = ", get_share_path);
}
void show_sysconfdir(bool all)
{
    show_path(all, "SYSCONFDIR = ", get_etc_path);
}
void show_zqxs(bool all)
{
    show_path(all, "ZQXS = ", zqxs_of);
}
void show_configure(bool all)
{
    show_text(all, "CONFIGURE = ", ZQ_BUILD_CONFIGURE);
}
void show_cc(bool all)
{
    show_text(all, "CC = ", ZQ_BUILD_CC);
}
void show_cppflags(bool all)
{
    show_text(all, "CPPFLAGS = ", ZQ_BUILD_CPPFLAGS);
}
void show_cflags(bool all)
{
    show_text(all, "CFLAGS = ", ZQ_BUILD_CFLAGS);
}
void show_cflags_sl(bool all)
{
    show_text(all, "CFLAGS_SL = ", ZQ_BUILD_CFLAGS_SL);
}
void show_ldflags(bool all)
{
    show_text(all, "LDFLAGS = ", ZQ_BUILD_LDFLAGS);
}
void show_ldflags_sl(bool all)
{
    show_text(all, "LDFLAGS_SL = ", ZQ_BUILD_LDFLAGS_SL);
}
void show_libs(bool all)
{
    show_text(all, "LIBS = ", ZQ_BUILD_LIBS);
}
void show_version(bool all)
{
    show_text(all, "VERSION = ", ZQ_VERSION_STR);
}

struct InfoItem {
    const char *switchname;
    void (*show)(bool all);
};

// The order here is the order of the full listing. The null entry must stay last, because both
// loops in main stop on it instead of using a count. A new switch also needs its line in help(),
// which is not generated from this table.
const InfoItem info_items[] = {
    {"--bindir", show_bindir},
    {"--docdir", show_docdir},
    {"--includedir", show_includedir},
    {"--pkgincludedir", show_pkgincludedir},
    {"--includedir-server", show_includedir_server},
    {"--libdir", show_libdir},
    {"--pkglibdir", show_pkglibdir},
    {"--localedir", show_localedir},
    {"--mandir", show_mandir},
    {"--sharedir", show_sharedir},
    {"--sysconfdir", show_sysconfdir},
    {"--zqxs", show_zqxs},
    {"--configure", show_configure},
    {"--cc", show_cc},
    {"--cppflags", show_cppflags},
    {"--cflags", show_cflags},
    {"--cflags_sl", show_cflags_sl},
    {"--ldflags", show_ldflags},
    {"--ldflags_sl", show_ldflags_sl},
    {"--libs", show_libs},
    {"--version", show_version},
    {nullptr, nullptr},
};

void help(void)
{
    printf("\n%s provides information about the installed version of ZequantoDB.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [ OPTION ... ]\n\n", progname);
    printf("Options:\n");
    printf("  --bindir              show location of user executables\n");
    printf("  --docdir              show location of documentation files\n");
    printf("  --includedir          show location of C header files of the client\n"
           "                        interfaces\n");
    printf("  --pkgincludedir       show location of other C header files\n");
    printf("  --includedir-server   show location of C header files for the server\n");
    printf("  --libdir              show location of object code libraries\n");
    printf("  --pkglibdir           show location of dynamically loadable modules\n");
    printf("  --localedir           show location of locale support files\n");
    printf("  --mandir              show location of manual pages\n");
    printf("  --sharedir            show location of architecture-independent support files\n");
    printf("  --sysconfdir          show location of system-wide configuration files\n");
    printf("  --zqxs                show location of extension makefile\n");
    printf("  --configure           show options given to \"configure\" script when\n"
           "                        ZequantoDB was built\n");
    printf("  --cc                  show CC value used when ZequantoDB was built\n");
    printf("  --cppflags            show CPPFLAGS value used when ZequantoDB was built\n");
    printf("  --cflags              show CFLAGS value used when ZequantoDB was built\n");
    printf("  --cflags_sl           show CFLAGS_SL value used when ZequantoDB was built\n");
    printf("  --ldflags             show LDFLAGS value used when ZequantoDB was built\n");
    printf("  --ldflags_sl          show LDFLAGS_SL value used when ZequantoDB was built\n");
    printf("  --libs                show LIBS value used when ZequantoDB was built\n");
    printf("  --version             show the ZequantoDB version\n");
    printf("  --help                show this help, then exit\n");
    printf("\nWith no arguments, all known items are shown.\n\n");
    printf("Report bugs to <%s>.\n", ZQ_BUGREPORT);
}

} // namespace

int main(int argc, char *argv[])
{
    set_zqlocale_zqservice(argv[0], "zq_buildinfo");
    progname = get_progname(argv[0]);

    // Help is looked for in all arguments before anything else is printed, so "--bindir --help"
    // shows only the help. It also works when the program's own location cannot be found.
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-?") == 0) {
            help();
            exit(0);
        }

    if (find_my_exec(argv[0], mypath) < 0) {
        fprintf(stderr, "%s: could not find own executable\n", progname);
        exit(1);
    }

    if (argc == 1) {
        for (const InfoItem *item = info_items; item->switchname != nullptr; item++)
            item->show(true);
        exit(0);
    }

    // Values come out in the order of the switches, and a repeated switch prints again. Arguments
    // are checked one at a time, so "--bindir --bogus" prints the directory before it fails with
    // status 1.
    for (int i = 1; i < argc; i++) {
        const InfoItem *item = info_items;
        // The null test must come first: it keeps strcmp from being handed the end entry's null
        // name.
        while (item->switchname != nullptr && strcmp(argv[i], item->switchname) != 0)
            item++;
        if (item->switchname == nullptr) {
            fprintf(stderr, "%s: invalid argument: %s\n", progname, argv[i]);
            fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
            exit(1);
        }
        item->show(false);
    }
    return 0;
}
