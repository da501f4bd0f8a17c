/*
 * Query results: construction while messages arrive, and the accessors.
 *
 * A result owns one arena: blocks chained through their first pointer,
 * from which column descriptors, rows, values and error fields are carved,
 * so WZclear frees a result of any size in a few calls.  Values larger
 * than a quarter block get a block of their own, linked behind the
 * current one so the current block's free space stays usable.
 */
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "clients/libwz/wz_int.h"

namespace
{

// Builds a query result in memory that the result itself owns, then lets callers read it back.
// wzMakeResult returns a zeroed result; the message parser carves columns and rows out of it with
// wzResultAlloc and hands each finished row to wzAddTuple. The accessors test for a null result
// and check indexes before they touch the stored arrays. Names, values and messages they return
// point into the result, so they must not be freed singly and end with WZclear. The row pointer
// array and the result struct are heap blocks outside the arena.
constexpr size_t BLOCK_SIZE = 2048;
// The payload starts this far into a block, so with 8-byte pointers it begins at offset 16.
constexpr size_t BLOCK_HEADER = sizeof(void *) * 2; /* link word, keeps 16-byte alignment */
constexpr size_t LARGE_OBJECT = BLOCK_SIZE / 4;
constexpr size_t ALIGNMENT = alignof(max_align_t) < 8 ? 8 : alignof(max_align_t);

/* The empty text handed out for nulls and missing values. */
char emptyText[1] = "";

// A result without columns has numAttributes 0, so every index fails here before attDescs, which
// is then null, can be read.
bool validColumn(const WZresult *res, int field_num)
{
    return res != nullptr && field_num >= 0 && field_num < res->numAttributes;
}

bool validValue(const WZresult *res, int tup_num, int field_num)
{
    return validColumn(res, field_num) && tup_num >= 0 && tup_num < res->ntups;
}

} // namespace

// Returns null only when memory runs out. isBinary true means the bytes need no alignment and are
// packed directly behind the previous piece; structs must pass false.
void *wzResultAlloc(WZresult *res, size_t nBytes, bool isBinary)
{
    // A non-null pointer keeps a zero-size request distinct from a failed one. It is shared static
    // storage, not arena memory.
    if (nBytes == 0)
        return emptyText;
    // With ALIGNMENT 16, a 10-byte string in a new block leaves curOffset at 26; the next struct
    // gets 6 bytes of padding and starts at 32.
    if (!isBinary && res->curOffset % ALIGNMENT != 0) {
        size_t pad = ALIGNMENT - res->curOffset % ALIGNMENT;
        if (pad <= res->spaceLeft) {
            res->curOffset += pad;
            res->spaceLeft -= pad;
        } else {
            // The padding alone does not fit, so the rest of the block is given up and the request
            // falls through to a new one.
            res->spaceLeft = 0;
        }
    }
    if (nBytes <= res->spaceLeft) {
        void *space = res->curBlock + res->curOffset;
        res->curOffset += nBytes;
        res->spaceLeft -= nBytes;
        return space;
    }
    // Size matters only once the current block is too full: a 600-byte value still goes into a
    // block with 1000 bytes left.
    if (nBytes >= LARGE_OBJECT) {
        if (nBytes > SIZE_MAX - BLOCK_HEADER)
            return nullptr;
        char *block = (char *)malloc(nBytes + BLOCK_HEADER);
        if (block == nullptr)
            return nullptr;
        if (res->curBlock != nullptr) {
            *(char **)block = *(char **)res->curBlock;
            *(char **)res->curBlock = block;
        } else {
            *(char **)block = nullptr;
            res->curBlock = block;
            // With no block to link behind, the large one becomes current. Zero space left makes
            // the next non-empty request open another block instead of writing past this one.
            res->curOffset = res->spaceLeft = 0;
        }
        return block + BLOCK_HEADER;
    }
    char *block = (char *)malloc(BLOCK_SIZE);
    if (block == nullptr)
        return nullptr;
    *(char **)block = res->curBlock;
    res->curBlock = block;
    // Only requests below LARGE_OBJECT get here, so header and data always fit and the subtraction
    // below cannot wrap.
    res->curOffset = BLOCK_HEADER + nBytes;
    res->spaceLeft = BLOCK_SIZE - res->curOffset;
    return block + BLOCK_HEADER;
}

char *wzResultStrdup(WZresult *res, const char *str)
{
    size_t len = strlen(str) + 1;
    char *space = (char *)wzResultAlloc(res, len, true);
    if (space != nullptr)
        memcpy(space, str, len);
    return space;
}

// For an error status the text in conn->errorMessage is copied, so it must be set before the call.
// wzGetErrorNotice starts with WZRES_EMPTY_QUERY and changes the status afterwards, which keeps an
// older message out.
WZresult *wzMakeResult(WZconn *conn, ExecStatusType status)
{
    WZresult *res = calloc_object<WZresult>();
    if (res == nullptr)
        return nullptr;
    res->resultStatus = status;
    res->client_encoding = conn != nullptr ? conn->client_encoding : 0;
    res->errMsg = nullptr;
    if (conn != nullptr) {
        switch (status) {
        case WZRES_EMPTY_QUERY:
        case WZRES_COMMAND_OK:
        case WZRES_TUPLES_OK:
        case WZRES_COPY_IN:
        case WZRES_COPY_OUT:
            break;
        default:
            /* An error result made here carries the connection's message. */
            wzSetResultError(res, conn->errorMessage.data);
            break;
        }
    }
    return res;
}

// False means the copy failed; errMsg is then null and WZresultErrorMessage returns an empty
// string. A null msg clears the message and counts as success.
bool wzSetResultError(WZresult *res, const char *msg)
{
    res->errMsg = msg != nullptr ? wzResultStrdup(res, msg) : nullptr;
    return msg == nullptr || res->errMsg != nullptr;
}

WZresult *wzErrorResult(WZconn *conn)
{
    return wzMakeResult(conn, WZRES_FATAL_ERROR);
}

// Stores the pointer without copying the row. The row must come from this result's arena, because
// WZclear frees only the pointer array and the blocks.
bool wzAddTuple(WZresult *res, WZresAttValue *tup)
{
    if (res->ntups >= res->tupArrSize) {
        // The capacity doubles from 128, so it reaches 2^30; doubling that would overflow an int,
        // and the row is refused instead.
        if (res->tupArrSize > INT32_MAX / 2)
            return false;
        int newSize = res->tupArrSize > 0 ? res->tupArrSize * 2 : 128;
        WZresAttValue **newTuples = realloc_array(res->tuples, (size_t)newSize);
        if (newTuples == nullptr)
            return false;
        res->tupArrSize = newSize;
        res->tuples = newTuples;
    }
    res->tuples[res->ntups++] = tup;
    return true;
}

void wzSaveErrorField(WZresult *res, char code, const char *value)
{
    auto *f = malloc_object<WZresErrorField>(WZResultArena{res});
    if (f == nullptr)
        return;
    f->code = code;
    f->contents = wzResultStrdup(res, value);
    if (f->contents == nullptr)
        return;
    // Linked only once the contents exist, so readers never meet a field with null text. New
    // fields go in front: if a code is saved twice, lookup finds the later one.
    f->next = res->errFields;
    res->errFields = f;
}

extern "C" {

void WZclear(WZresult *res)
{
    if (res == nullptr)
        return;
    char *block = res->curBlock;
    while (block != nullptr) {
        // The link lives inside the block, so it must be read before the block is freed.
        char *next = *(char **)block;
        free(block);
        block = next;
    }
    free(res->tuples);
    free(res);
}

// A null result reads as a fatal error, so a caller that got null from a failed allocation needs
// no separate test.
ExecStatusType WZresultStatus(const WZresult *res)
{
    return res != nullptr ? res->resultStatus : WZRES_FATAL_ERROR;
}

char *WZresStatus(ExecStatusType status)
{
    static char names[][24] = {"WZRES_EMPTY_QUERY",    "WZRES_COMMAND_OK", "WZRES_TUPLES_OK",
                               "WZRES_COPY_OUT",       "WZRES_COPY_IN",    "WZRES_BAD_RESPONSE",
                               "WZRES_NONFATAL_ERROR", "WZRES_FATAL_ERROR"};
    static char invalid[] = "invalid ExecStatusType code";
    // The cast turns a negative status into a large number, so one comparison covers both ends.
    // The table is indexed by status and must keep the enum's order.
    if ((unsigned)status >= sizeof names / sizeof names[0])
        return invalid;
    return names[status];
}

char *WZresultErrorMessage(const WZresult *res)
{
    if (res == nullptr || res->errMsg == nullptr)
        return emptyText;
    return res->errMsg;
}

char *WZresultErrorField(const WZresult *res, int fieldcode)
{
    if (res == nullptr)
        return nullptr;
    for (WZresErrorField *f = res->errFields; f != nullptr; f = f->next)
        if (f->code == fieldcode)
            return f->contents;
    return nullptr;
}

int WZntuples(const WZresult *res)
{
    return res != nullptr ? res->ntups : 0;
}

int WZnfields(const WZresult *res)
{
    return res != nullptr ? res->numAttributes : 0;
}

char *WZfname(const WZresult *res, int field_num)
{
    return validColumn(res, field_num) ? res->attDescs[field_num].name : nullptr;
}

int WZfnumber(const WZresult *res, const char *field_name)
{
    if (res == nullptr || field_name == nullptr || field_name[0] == '\0')
        return -1;
    /* Unquoted names fold to lower case; in double quotes they are taken
     * as they are, with "" standing for one quote. */
    size_t len = strlen(field_name);
    // Folding and unquoting never lengthen the name, so the input's length is enough.
    char *name = (char *)malloc(len + 1);
    if (name == nullptr)
        return -1;
    bool inQuotes = false;
    char *o = name;
    // For example, Foo"Bar""" becomes fooBar": the first part folds, the quoted part keeps its
    // case, and the doubled quote yields one.
    for (const char *p = field_name; *p != '\0'; p++) {
        if (*p == '"') {
            if (inQuotes && p[1] == '"')
                *o++ = *++p;
            else
                inQuotes = !inQuotes;
        } else if (inQuotes) {
            *o++ = *p;
        } else {
            *o++ = (*p >= 'A' && *p <= 'Z') ? (char)(*p + ('a' - 'A')) : *p;
        }
    }
    *o = '\0';
    int found = -1;
    for (int i = 0; i < res->numAttributes; i++)
        if (strcmp(name, res->attDescs[i].name) == 0) {
            // When several columns share a name, the lowest index is returned.
            found = i;
            break;
        }
    free(name);
    return found;
}

Oid WZftype(const WZresult *res, int field_num)
{
    return validColumn(res, field_num) ? res->attDescs[field_num].typid : InvalidOid;
}

int WZfmod(const WZresult *res, int field_num)
{
    return validColumn(res, field_num) ? res->attDescs[field_num].atttypmod : 0;
}

int WZfsize(const WZresult *res, int field_num)
{
    return validColumn(res, field_num) ? res->attDescs[field_num].typlen : 0;
}

int WZfformat(const WZresult *res, int field_num)
{
    return validColumn(res, field_num) ? res->attDescs[field_num].format : 0;
}

// Null is returned only for a bad index. An SQL null from the server is stored as an empty string,
// so WZgetisnull is needed to tell it from empty text.
char *WZgetvalue(const WZresult *res, int tup_num, int field_num)
{
    if (!validValue(res, tup_num, field_num))
        return nullptr;
    return res->tuples[tup_num][field_num].value;
}

int WZgetlength(const WZresult *res, int tup_num, int field_num)
{
    if (!validValue(res, tup_num, field_num))
        return 0;
    int len = res->tuples[tup_num][field_num].len;
    return len < 0 ? 0 : len;
}

int WZgetisnull(const WZresult *res, int tup_num, int field_num)
{
    if (!validValue(res, tup_num, field_num))
        return 1;
    return res->tuples[tup_num][field_num].len < 0;
}

char *WZcmdStatus(WZresult *res)
{
    return res != nullptr ? res->cmdStatus : nullptr;
}

// Reads the first number of an INSERT tag: "INSERT 16384 1" gives 16384.
Oid WZoidValue(const WZresult *res)
{
    if (res == nullptr || strncmp(res->cmdStatus, "INSERT ", 7) != 0)
        return InvalidOid;
    const char *p = res->cmdStatus + 7;
    // strtoul would also accept blanks or a sign, so a digit is required first.
    if (!isdigit((unsigned char)*p))
        return InvalidOid;
    char *end;
    unsigned long oid = strtoul(p, &end, 10);
    if (*end != ' ' || oid > 0xFFFFFFFFul)
        return InvalidOid;
    return (Oid)oid;
}

// Returns the row count as text inside cmdStatus: "INSERT 0 5" gives "5", "UPDATE 3" gives "3".
// Other tags give an empty string.
char *WZcmdTuples(WZresult *res)
{
    if (res == nullptr)
        return emptyText;
    char *p;
    if (strncmp(res->cmdStatus, "INSERT ", 7) == 0) {
        p = strchr(res->cmdStatus + 7, ' ');
        if (p == nullptr)
            return emptyText;
        p++;
    } else if (strncmp(res->cmdStatus, "DELETE ", 7) == 0 ||
               strncmp(res->cmdStatus, "UPDATE ", 7) == 0) {
        p = res->cmdStatus + 7;
    } else if (strncmp(res->cmdStatus, "FETCH ", 6) == 0 ||
               strncmp(res->cmdStatus, "COPY ", 5) == 0) {
        // The matched prefix ends in a space, so strchr cannot return null here.
        p = strchr(res->cmdStatus, ' ') + 1;
    } else if (strncmp(res->cmdStatus, "MOVE ", 5) == 0) {
        p = res->cmdStatus + 5;
    } else {
        return emptyText;
    }
    // The count must run to the end of the tag; one other character makes the answer empty.
    for (const char *q = p; *q != '\0'; q++)
        if (!isdigit((unsigned char)*q))
            return emptyText;
    return p;
}

} // extern "C"
