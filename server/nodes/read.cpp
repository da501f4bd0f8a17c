/*
 * Reading the text form back: the tokenizer, the item reader and the field
 * readers the generated node readers (readfuncs.cpp) use.
 *
 * Field labels are skipped without comparison and plain numbers converted
 * leniently; a missing token reads as empty so that the structural checks
 * (closing brace, list end, datum brackets) report a truncated text.  What
 * later code trusts is checked, because the text is stored and may be
 * damaged: a datum's length against the text left before anything is
 * allocated (and against its type's length afterwards, nodehooks.cpp), each
 * datum byte, every enumeration value against its members, and the nesting
 * depth against the stack limit.
 */
#include <cerrno>
#include <climits>

#include "server/foundation/memutils.h"
#include "server/nodes/nodefuncs_int.h"

static void *nodeRead(const char *token, int tok_len);

const char *zq_strtok_ptr = NULL;

static inline bool is_blank(char c)
{
    return c == ' ' || c == '\n' || c == '\t';
}

static inline bool is_punct(char c)
{
    return c == '(' || c == ')' || c == '{' || c == '}';
}

const char *zq_strtok(int *length)
{
    const char *s = zq_strtok_ptr;
    while (is_blank(*s))
        s++;
    if (*s == '\0') {
        *length = 0;
        zq_strtok_ptr = s;
        return NULL;
    }
    const char *start = s;
    if (is_punct(*s)) {
        s++;
    } else {
        while (*s != '\0' && !is_blank(*s) && !is_punct(*s)) {
            /* An escaped character belongs to the token. */
            if (*s == '\\' && s[1] != '\0')
                s += 2;
            else
                s++;
        }
    }
    *length = (int)(s - start);
    if (*length == 2 && start[0] == '<' && start[1] == '>')
        *length = 0; /* the null marker */
    zq_strtok_ptr = s;
    return start;
}

/* Copy of a token with its backslash escapes removed. */
static char *debackslash(const char *token, int length)
{
    char *result = (char *)palloc(length + 1);
    char *p = result;
    for (int i = 0; i < length; i++) {
        if (token[i] == '\\' && i + 1 < length)
            i++;
        *p++ = token[i];
    }
    *p = '\0';
    return result;
}

/* Token classes besides the value tags. */
enum TokenClass {
    TOK_LEFT_PAREN = -1,
    TOK_RIGHT_PAREN = -2,
    TOK_LEFT_BRACE = -3,
    TOK_OTHER = -4,
};

static int nodeTokenType(const char *token, int length)
{
    const char *num = token;
    int numlen = length;
    if (numlen > 0 && (*num == '+' || *num == '-')) {
        num++;
        numlen--;
    }
    if ((numlen > 0 && isdigit((unsigned char)*num)) ||
        (numlen > 1 && *num == '.' && isdigit((unsigned char)num[1]))) {
        /* A number: an Integer when it is a whole 32-bit long, else a Float. */
        char *end;
        errno = 0;
        long val = strtol(token, &end, 10);
        if (end != token + length || errno == ERANGE || val > INT32_MAX || val < INT32_MIN)
            return T_Float;
        return T_Integer;
    }
    if (length == 1 && *token == '(')
        return TOK_LEFT_PAREN;
    if (length == 1 && *token == ')')
        return TOK_RIGHT_PAREN;
    if (length == 1 && *token == '{')
        return TOK_LEFT_BRACE;
    if (length > 1 && token[0] == '"' && token[length - 1] == '"')
        return T_String;
    if (length > 0 && *token == 'b')
        return T_BitString;
    return TOK_OTHER;
}

static const char *next_token_in_list(int *length)
{
    const char *token = zq_strtok(length);
    if (token == NULL)
        elog(ERROR, "unterminated List structure");
    return token;
}

static List *read_list(void)
{
    int length;
    const char *token = next_token_in_list(&length);
    List *list = NIL;
    if (length == 1 && token[0] == 'i') {
        for (;;) {
            token = next_token_in_list(&length);
            if (token[0] == ')')
                break;
            char *end;
            errno = 0;
            long val = strtol(token, &end, 10);
            if (end != token + length || errno == ERANGE || val > INT32_MAX || val < INT32_MIN)
                elog(ERROR, "unrecognized integer: \"%.*s\"", length, token);
            list = lappend_int(list, (int)val);
        }
    } else if (length == 1 && token[0] == 'o') {
        for (;;) {
            token = next_token_in_list(&length);
            if (token[0] == ')')
                break;
            char *end;
            errno = 0;
            unsigned long val = strtoul(token, &end, 10);
            if (end != token + length || errno == ERANGE || val > UINT32_MAX)
                elog(ERROR, "unrecognized OID: \"%.*s\"", length, token);
            list = lappend_oid(list, (Oid)val);
        }
    } else {
        while (token[0] != ')') {
            list = lappend(list, nodeRead(token, length));
            token = next_token_in_list(&length);
        }
    }
    return list;
}

/* Reads one item starting with token (or the next token when token is null). */
static void *nodeRead(const char *token, int tok_len)
{
    check_stack_depth(); /* nesting in the text may be arbitrarily deep */
    if (token == NULL) {
        token = zq_strtok(&tok_len);
        if (token == NULL)
            return NULL;
    }
    switch (nodeTokenType(token, tok_len)) {
    case TOK_LEFT_BRACE: {
        Node *result = parseNodeString();
        token = zq_strtok(&tok_len);
        if (token == NULL || token[0] != '}')
            elog(ERROR, "did not find '}' at end of input node");
        return result;
    }
    case TOK_LEFT_PAREN:
        return read_list();
    case TOK_RIGHT_PAREN:
        elog(ERROR, "unexpected right parenthesis");
        break;
    case TOK_OTHER:
        if (tok_len == 0)
            return NULL;
        elog(ERROR, "unrecognized token: \"%.*s\"", tok_len, token);
        break;
    case T_Integer:
        return makeInteger(strtol(token, NULL, 10));
    case T_Float: {
        char *text = (char *)palloc(tok_len + 1);
        memcpy(text, token, tok_len);
        text[tok_len] = '\0';
        return makeFloat(text);
    }
    case T_String:
        return makeString(debackslash(token + 1, tok_len - 2));
    case T_BitString: {
        char *text = (char *)palloc(tok_len);
        memcpy(text, token + 1, tok_len - 1);
        text[tok_len - 1] = '\0';
        return makeBitString(text);
    }
    default:
        elog(ERROR, "unrecognized node type: %d", nodeTokenType(token, tok_len));
    }
    return NULL;
}

void *stringToNode(const char *str)
{
    const char *save = zq_strtok_ptr;
    zq_strtok_ptr = str;
    void *result = nodeRead(NULL, 0);
    zq_strtok_ptr = save;
    return result;
}

/* A whole decimal number of the text form within lo..hi, else ERROR naming
 * what it was meant to be. */
static long read_number_token(const char *token, int length, long lo, long hi, const char *what)
{
    if (token == NULL || length == 0)
        elog(ERROR, "invalid %s \"\"", what);
    char *end;
    errno = 0;
    long val = strtol(token, &end, 10);
    if (end != token + length || errno == ERANGE || val < lo || val > hi)
        elog(ERROR, "invalid %s \"%.*s\"", what, length, token);
    return val;
}

Datum readDatum(bool typbyval, Size *datum_length)
{
    int tokenLength;
    const char *token = zq_strtok(&tokenLength);
    Size length =
        (Size)read_number_token(token, tokenLength, 0, (long)MaxAllocSize, "datum length");

    token = zq_strtok(&tokenLength);
    if (token == NULL || token[0] != '[')
        elog(ERROR, "expected \"[\" to start datum, but got \"%s\"; length = %zu",
             token ? token : "[NULL]", length);

    /* Every byte takes at least a digit and a blank: a length the text cannot
     * hold is refused before anything is allocated. */
    Size nbytes = typbyval ? 4 : length;
    if (strnlen(zq_strtok_ptr, 2 * nbytes) < 2 * nbytes)
        elog(ERROR, "datum of length %zu is longer than the remaining text", length);

    Datum result = 0;
    char *s;
    if (typbyval) {
        if (length > 4)
            elog(ERROR, "byval datum but length = %zu", length);
        s = (char *)&result;
    } else {
        s = length > 0 ? (char *)palloc(length) : NULL;
        result = PointerGetDatum(s);
    }
    for (Size i = 0; i < nbytes; i++) {
        token = zq_strtok(&tokenLength);
        s[i] = (char)read_number_token(token, tokenLength, -128, 255, "datum byte");
    }

    token = zq_strtok(&tokenLength);
    if (token == NULL || token[0] != ']')
        elog(ERROR, "expected \"]\" to end datum, but got \"%s\"; length = %zu",
             token ? token : "[NULL]", length);
    *datum_length = length;
    return result;
}

/* ---- field readers ---- */

void nodeSkipToken(void)
{
    int length;
    (void)zq_strtok(&length);
}

/* The value token of a scalar field, "" when the text has ended. */
static const char *value_token(int *length)
{
    nodeSkipToken(); /* the field label */
    const char *token = zq_strtok(length);
    return token ? token : "";
}

int nodeReadEnum(const char *type, const int *values, int count)
{
    int length;
    const char *token = value_token(&length);
    long val = read_number_token(token, length, INT32_MIN, INT32_MAX, "enumeration value");
    for (int i = 0; i < count; i++)
        if (values[i] == val)
            return (int)val;
    elog(ERROR, "invalid value %ld for %s", val, type);
    return 0;
}

int nodeReadInt(void)
{
    int length;
    return atoi(value_token(&length));
}

uint32 nodeReadUInt(void)
{
    int length;
    return (uint32)strtoul(value_token(&length), NULL, 10);
}

bool nodeReadBool(void)
{
    int length;
    return value_token(&length)[0] == 't';
}

char *nodeReadString(void)
{
    int length;
    const char *token = value_token(&length);
    if (length == 0)
        return NULL;
    return debackslash(token, length);
}

void *nodeReadField(void)
{
    nodeSkipToken(); /* the field label */
    return nodeRead(NULL, 0);
}
