/*
 * Texts and diagnostics of zqpc.
 *
 * Every text is malloc'd; cat_str and the make*_str helpers take over the
 * texts they are given.  Running out of memory is the fatal report "Out of
 * memory" (exit status 5).
 */
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clients/zqpc/zqpc.h"
#include "port/zq_strcasecmp.h"

void *mm_alloc(size_t size)
{
    void *ptr = malloc(size == 0 ? 1 : size);
    if (ptr == nullptr)
        mmfatal(OUT_OF_MEMORY, "Out of memory\n");
    return ptr;
}

char *mm_strdup(const char *text)
{
    char *copy = strdup(text);
    if (copy == nullptr)
        mmfatal(OUT_OF_MEMORY, "Out of memory\n");
    return copy;
}

char *make_str(const char *text)
{
    return mm_strdup(text);
}

/* a, one blank, b: also when either is empty. */
char *cat2_str(char *a, char *b)
{
    size_t la = strlen(a), lb = strlen(b);
    char *res = static_cast<char *>(mm_alloc(la + lb + 2));
    memcpy(res, a, la);
    res[la] = ' ';
    memcpy(res + la + 1, b, lb + 1);
    free(a);
    free(b);
    return res;
}

char *cat_str(int count, ...)
{
    va_list args;
    va_start(args, count);
    char *res = va_arg(args, char *);
    for (int i = 1; i < count; i++)
        res = cat2_str(res, va_arg(args, char *));
    va_end(args);
    return res;
}

char *make2_str(char *a, char *b)
{
    size_t la = strlen(a), lb = strlen(b);
    char *res = static_cast<char *>(mm_alloc(la + lb + 1));
    memcpy(res, a, la);
    memcpy(res + la, b, lb + 1);
    free(a);
    free(b);
    return res;
}

char *make3_str(char *a, char *b, char *c)
{
    return make2_str(make2_str(a, b), c);
}

namespace
{

void report(int code, enum errortype level, const char *fmt, va_list args)
{
    fprintf(stderr, "%s:%d: %s", input_filename ? input_filename : "", yylineno,
            level == ET_WARNING ? "WARNING: " : "ERROR: ");
    vfprintf(stderr, fmt, args);
    fputc('\n', stderr);
    if (level != ET_WARNING)
        ret_value = code;
}

} // namespace

void mmerror(int code, enum errortype level, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    report(code, level, fmt, args);
    va_end(args);
    if (level == ET_FATAL)
        exit(code);
}

void mmfatal(int code, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    report(code, ET_FATAL, fmt, args);
    va_end(args);
    exit(code);
}

/*
 * A C string literal of text: backslashes, double quotes and control
 * characters are escaped, and a "?" after a "?" too, so that no trigraph
 * forms; other bytes (UTF-8 included) stand as they are.
 */
char *c_string_literal(const char *text)
{
    std::string out = "\"";
    char prev = 0;
    for (const char *p = text; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '?':
            out += prev == '?' ? "\\?" : "?";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                snprintf(buf, sizeof(buf), "\\%03o", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
        prev = static_cast<char>(c);
    }
    out += "\"";
    return mm_strdup(out.c_str());
}

void output_c_string(const char *text)
{
    char *lit = c_string_literal(text);
    fputs(lit, yyout);
    free(lit);
}

/* The end and start of a comment inside text would end the comment it is
 * written in, or nest one: a blank goes between their characters. */
char *comment_safe(char *text)
{
    std::string out;
    for (const char *p = text; *p; p++) {
        out += *p;
        if ((p[0] == '*' && p[1] == '/') || (p[0] == '/' && p[1] == '*'))
            out += ' ';
    }
    free(text);
    return mm_strdup(out.c_str());
}

/*
 * The value of a string constant as the scanner keeps it ('...', E'...' or
 * a dollar-quoted string): the quotes removed and doubled single quotes
 * made one.
 */
char *sql_string_value(char *sconst)
{
    std::string out;
    const char *p = sconst;
    if (*p == '$') {
        const char *end = strchr(p + 1, '$');
        size_t dlen = end ? static_cast<size_t>(end - p + 1) : 1;
        size_t len = strlen(p);
        if (len >= 2 * dlen)
            out.assign(p + dlen, len - 2 * dlen);
    } else {
        if (*p == 'E' || *p == 'e')
            p++;
        if (*p == '\'')
            p++;
        size_t len = strlen(p);
        if (len > 0 && p[len - 1] == '\'')
            len--;
        for (size_t i = 0; i < len; i++) {
            out += p[i];
            if (p[i] == '\'' && i + 1 < len && p[i + 1] == '\'')
                i++;
        }
    }
    free(sconst);
    return mm_strdup(out.c_str());
}

/* An identifier as a C string. */
char *quoted_c_string(char *name)
{
    char *res = c_string_literal(name);
    free(name);
    return res;
}

/*
 * A connection named by a word: its C string; a quoted identifier is a C
 * string already, and the word CURRENT (in any case) names the current
 * connection.
 */
char *connection_name_string(char *name)
{
    if (name[0] == '"')
        return name;
    if (zq_strcasecmp(name, "current") == 0) {
        free(name);
        return mm_strdup("\"CURRENT\"");
    }
    return quoted_c_string(name);
}

/* A string constant's value as a C string. */
char *c_string_of_sql_string(char *sconst)
{
    return quoted_c_string(sql_string_value(sconst));
}

/*
 * A string constant given as a connection target or user: put in double
 * quotes with its single quotes (the runtime library takes them off).
 */
char *c_string_of_target(char *sconst)
{
    return quoted_c_string(sconst);
}
