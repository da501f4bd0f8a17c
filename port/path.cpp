#include "port/path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *get_progname(const char *argv0)
{
    const char *slash = strrchr(argv0, '/');
    const char *base = slash ? slash + 1 : argv0;
    char *copy = strdup(base);
    if (copy == nullptr) {
        fprintf(stderr, "%s: out of memory\n", base);
        exit(1);
    }
    size_t len = strlen(copy);
    if (len > 4 && strcmp(copy + len - 4, ".exe") == 0)
        copy[len - 4] = '\0';
    return copy;
}

void set_zqlocale_zqservice(const char *argv0, const char *app)
{
    (void)argv0;
    (void)app;
}
