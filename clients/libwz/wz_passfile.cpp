/*
 * The password file ~/.zqpass: lines of host:port:database:user:password.
 * A field "*" matches anything; "\" makes the next character (":" or "\")
 * literal.  The first line whose four fields match gives the password.  A
 * file that group or other may access is not read (it would leak the
 * passwords), with a warning on standard error.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "clients/libwz/wz_int.h"

namespace
{

/* Whether the field at *p matches `value`; moves *p past the field and
 * its ':'.  False (with *p unchanged past the field) when it does not. */
bool matchField(const char **p, const char *value)
{
    const char *s = *p;
    if (s[0] == '*' && (s[1] == ':' || s[1] == '\0')) {
        *p = s[1] == ':' ? s + 2 : s + 1;
        return s[1] == ':';
    }
    const char *v = value;
    bool ok = true;
    while (*s != '\0' && *s != ':') {
        char c = *s;
        if (c == '\\' && s[1] != '\0')
            c = *++s;
        if (ok && *v == c)
            v++;
        else
            ok = false;
        s++;
    }
    if (*s != ':')
        return false; /* the line has too few fields */
    *p = s + 1;
    return ok && *v == '\0';
}

/* The password field with its escapes removed (malloc'd). */
char *unescapePassword(const char *s)
{
    char *out = (char *)malloc(strlen(s) + 1);
    if (out == nullptr)
        return nullptr;
    char *o = out;
    for (; *s != '\0'; s++) {
        if (*s == '\\' && s[1] != '\0')
            s++;
        *o++ = *s;
    }
    *o = '\0';
    return out;
}

} // namespace

char *wzPasswordFromFile(const char *host, const char *port, const char *dbname, const char *user)
{
    if (dbname == nullptr || user == nullptr)
        return nullptr;
    char home[1024];
    if (!wzHomeDirectory(home, sizeof home))
        return nullptr;
    char path[1100];
    snprintf(path, sizeof path, "%s/.zqpass", home);

    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        fprintf(stderr,
                "WARNING: password file \"%s\" has group or world access; permissions should "
                "be u=rw (0600) or less\n",
                path);
        return nullptr;
    }
    FILE *fp = fopen(path, "r");
    if (fp == nullptr)
        return nullptr;

    /* A Unix-domain connection matches its socket directory or "localhost". */
    bool isUnixHost = host != nullptr && host[0] == '/';
    char *line = nullptr;
    size_t cap = 0;
    char *result = nullptr;
    ssize_t n;
    while ((n = getline(&line, &cap, fp)) >= 0) {
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = '\0';
        const char *p = line;
        const char *afterHost = p;
        bool hostOk = matchField(&afterHost, host != nullptr ? host : "localhost");
        if (!hostOk && isUnixHost) {
            afterHost = p;
            hostOk = matchField(&afterHost, "localhost");
        }
        p = afterHost;
        if (hostOk && matchField(&p, port) && matchField(&p, dbname) && matchField(&p, user)) {
            result = unescapePassword(p);
            break;
        }
    }
    free(line);
    fclose(fp);
    return result;
}
