/*
 * xbaseload: copies the records of an xBase table file into a table,
 * creating the table from the file's fields when asked (-c).  Rows travel
 * as text through COPY, in transactions of -B records.
 *
 * The table name goes through fmtId in every statement, so it names
 * exactly the table given (the existence check compares it exactly with
 * the catalog's name).  Values escape backslash, tab, newline and
 * carriage return, so a value arrives byte for byte in its column; a
 * multibyte character of the client-only encodings, whose COPY data the
 * server reads by characters, goes whole (its second byte may be a
 * backslash's).  Case changes and name folding touch single-byte
 * characters only.  An
 * N or D value of blanks only is how xBase programs write an empty one:
 * it is sent as null.  A record that cannot be read (a file shorter than
 * its header claims) ends the load with one error and exit status 1: the
 * records read before it are loaded, and a cut file is never reported as
 * loaded.
 */
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "clients/common/dumputils.h"
#include "clients/common/sprompt.h"
#include "clients/libwz/libwz.h"
#include "clients/utilities/dbf.h"
#include "port/zq_mbtext_copy.h"
#include "port/zq_outputs.h"

namespace
{

constexpr int kMaxNameLength = 10;

struct Options {
    const char *host = nullptr;
    const char *dbname = "test";
    const char *table = "test";
    const char *username = nullptr;
    char *password = nullptr;
    bool create = false;
    bool del = false;
    bool fold = false;
    bool upper = false;
    bool lower = false;
    const char *subarg = nullptr;
    int begin = 0;
    int end = 0;
    int block = 0;
    int verbose = 0;
};

Options opts;
WZconn *conn;

void usage()
{
    printf("xbaseload\n"
           "usage: xbaseload [-u | -l] [-h hostname] [-W] [-U username]\n"
           "              [-B transaction_size] [-F charset_from [-T charset_to]]\n"
           "              [-s oldname=[newname][,oldname=[newname][...]]] [-d dbase]\n"
           "              [-t table] [-c | -D] [-f] [-v[v]] dbf-file\n");
}

[[noreturn]] void refuse(const char *message)
{
    usage();
    printf("%s", message);
    exit(1);
}

/* "Detailed report: ..." with the connection's error text, on standard
 * error. */
void report()
{
    fprintf(stderr, "Detailed report: %s\n", WZerrorMessage(conn));
}

/* A statement whose result is not examined. */
void runIgnored(const std::string &sql)
{
    WZclear(WZexec(conn, sql.c_str()));
}

/* The length of the character at s in the connection's client encoding,
 * never past the end of s.  Text is in that encoding, and in some the
 * later bytes of a character look like letters or a backslash. */
int charLength(const char *s, int encoding)
{
    return zq_mb_char_length(encoding, s, strnlen(s, ZQ_MB_LONGEST));
}

/* Changes the case of the characters of one byte, by fold. */
void changeCase(char *s, int (*fold)(int))
{
    int encoding = WZclientEncoding(conn);
    while (*s != '\0') {
        int len = charLength(s, encoding);
        if (len == 1)
            *s = (char)fold((unsigned char)*s);
        s += len;
    }
}

void lowerInPlace(char *s)
{
    changeCase(s, tolower);
}

void upperInPlace(char *s)
{
    changeCase(s, toupper);
}

/* -s: pairs old=new separated by commas; an empty new name leaves the
 * field out.  A pair without "=" ends the list. */
void renameFields(dbf_head *dbh)
{
    if (opts.verbose > 1)
        printf("Substituting new field names\n");
    std::string list = opts.subarg;
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t comma = list.find(',', pos);
        std::string pair =
            list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        size_t eq = pair.find('=');
        if (eq == std::string::npos)
            break;
        std::string oldname = pair.substr(0, eq);
        std::string newname = pair.substr(eq + 1);
        if (newname.size() > (size_t)kMaxNameLength) {
            printf("Truncating new field name %s to %d chars\n", newname.c_str(), kMaxNameLength);
            newname.resize(kMaxNameLength);
        }
        bool found = false;
        for (int i = 0; i < dbh->nfields; i++) {
            if (strcmp(dbh->fields[i].name, oldname.c_str()) == 0) {
                if (opts.verbose > 1)
                    printf("Substitute old:%s new:%s\n", oldname.c_str(), newname.c_str());
                snprintf(dbh->fields[i].name, sizeof dbh->fields[i].name, "%s", newname.c_str());
                found = true;
                break;
            }
        }
        if (!found)
            printf("Warning: old field name %s not found\n", oldname.c_str());
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
}

/* Whether a table of exactly that name exists outside the system's. */
bool tableExists()
{
    WZresult *res = WZexec(conn, "select relname from zq_class where relkind='r' and "
                                 "relname !~* '^zq'");
    if (res == nullptr || WZresultStatus(res) != WZRES_TUPLES_OK) {
        fprintf(stderr, "%s", WZerrorMessage(conn));
        WZclear(res);
        return false;
    }
    bool found = false;
    for (int i = 0; i < WZntuples(res) && !found; i++)
        found = strcmp(WZgetvalue(res, i, 0), opts.table) == 0;
    WZclear(res);
    return found;
}

void createTable(dbf_head *dbh)
{
    if (opts.verbose > 1)
        printf("Building CREATE-clause\n");
    std::string sql = "CREATE TABLE ";
    sql += fmtId(opts.table);
    sql += " (";
    bool first = true;
    for (int i = 0; i < dbh->nfields; i++) {
        const dbf_field *f = &dbh->fields[i];
        if (f->name[0] == '\0')
            continue;
        if (!first)
            sql += ",";
        first = false;
        /* The name as the server folds a bare one: ASCII capitals of one
         * byte. */
        char name[DBF_NAME_SIZE];
        memcpy(name, f->name, sizeof name);
        int encoding = WZclientEncoding(conn);
        for (char *p = name; *p != '\0'; p += charLength(p, encoding))
            if (*p >= 'A' && *p <= 'Z')
                *p = (char)(*p - 'A' + 'a');
        sql += fmtId(name);
        switch (f->type) {
        case 'C':
            if (f->length > 1)
                sql += " varchar(" + std::to_string(f->length) + ")";
            else
                sql += " char";
            break;
        case 'L':
            sql += " char";
            break;
        case 'D':
            sql += " date";
            break;
        case 'M':
            sql += " text";
            break;
        case 'N':
            sql += f->decimals > 0 ? " real" : " int";
            break;
        default:
            break; /* no type: the statement fails */
        }
    }
    sql += ")";
    if (opts.verbose > 1)
        printf("Sending create-clause\n%s\n", sql.c_str());
    WZresult *res = WZexec(conn, sql.c_str());
    if (res == nullptr || WZresultStatus(res) != WZRES_COMMAND_OK) {
        fprintf(stderr, "Error creating table!\n");
        report();
        exit(1);
    }
    WZclear(res);
}

/* The COPY text of one value: case changed with -u or -l; backslash, tab,
 * newline and carriage return escaped; a date or number that is empty or
 * blanks only null; a date of eight digits YYYYMMDD written YYYY-MM-DD. */
void appendValue(std::string &line, const dbf_field *f)
{
    char *value = f->value;
    if (opts.upper)
        upperInPlace(value);
    else if (opts.lower)
        lowerInPlace(value);
    if ((f->type == 'D' || f->type == 'N') && value[strspn(value, " ")] == '\0') {
        line += "\\N";
        return;
    }
    if (f->type == 'D' && strlen(value) == 8 && strspn(value, "0123456789") == 8) {
        line.append(value, 4);
        line += '-';
        line.append(value + 4, 2);
        line += '-';
        line.append(value + 6, 2);
        return;
    }
    /* A multibyte character is copied whole only where the server reads
     * COPY data by characters, else its bytes are escaped one by one. */
    int encoding = WZclientEncoding(conn);
    bool byCharacters = zq_mb_copy_by_characters(
        encoding, zq_char_to_encoding(WZparameterStatus(conn, "server_encoding")));
    for (const char *p = value; *p != '\0'; p++) {
        if (byCharacters) {
            int len = charLength(p, encoding);
            if (len > 1) {
                line.append(p, (size_t)len);
                p += len - 1;
                continue;
            }
        }
        switch (*p) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += *p;
        }
    }
}

void startBlock()
{
    if (opts.verbose > 1)
        fprintf(stderr, "Transaction: START\n");
    WZresult *res = WZexec(conn, "BEGIN");
    if (res == nullptr) {
        fprintf(stderr, "Error starting transaction!\n");
        report();
        exit(1);
    }
    WZclear(res);
    std::string copy = std::string("COPY ") + fmtId(opts.table) + " FROM stdin";
    res = WZexec(conn, copy.c_str());
    if (res == nullptr) {
        fprintf(stderr, "Error starting COPY!\n");
        report();
        exit(1);
    }
    WZclear(res);
}

/* Ends the open block; a failed copy ends the program unless at_end.
 * Returns whether the block's rows were copied (and so committed). */
bool endBlock(bool at_end)
{
    if (opts.verbose > 1)
        fprintf(stderr, "Transaction: END\n");
    WZputline(conn, "\\.\n");
    bool copied = WZendcopy(conn) == 0;
    if (!copied) {
        fprintf(stderr, "Something went wrong while copying. Check your tables!\n");
        if (!at_end)
            exit(1);
    }
    WZresult *res = WZexec(conn, "END");
    if (res == nullptr) {
        fprintf(stderr, "Error committing work!\n");
        report();
        exit(1);
    }
    WZclear(res);
    return copied;
}

/* The one error of a record that cannot be read: where the file ends when
 * it is shorter than the header says, else the record's number; and how
 * many records the load committed before it, which stay in the table. */
void reportUnreadable(const dbf_head *dbh, long n, long committed)
{
    struct stat st;
    if (fstat(dbh->fd, &st) == 0 &&
        st.st_size < (off_t)dbh->header_length + (off_t)(n + 1) * dbh->record_length)
        fprintf(stderr,
                "xbaseload: the file ends at record %ld, before the %lu records its "
                "header claims (records loaded and committed before it: %ld)\n",
                n, (unsigned long)dbh->records, committed);
    else
        fprintf(stderr,
                "xbaseload: record %ld could not be read (records loaded and committed "
                "before it: %ld)\n",
                n, committed);
}

/* Loads the range; returns false when a record could not be read (the
 * load stops there, after ending the open block, and the error is
 * reported then, with the records committed). */
bool loadRecords(dbf_head *dbh)
{
    if (opts.verbose > 1)
        printf("Inserting records\n");
    long first = opts.begin;
    long stop = opts.end != 0 ? opts.end : (long)dbh->records;
    long block = opts.block != 0 ? opts.block : stop - first;
    if (first < 0 || stop <= first)
        return true;
    if (block <= 0)
        block = stop - first;

    dbf_field *record = dbf_build_record(dbh);
    if (record == nullptr) {
        fprintf(stderr, "out of memory\n");
        exit(1);
    }
    long unreadable = -1; /* the record that could not be read */
    long in_block = 0;    /* rows sent in the open block */
    long committed = 0;   /* rows of the blocks committed */
    bool open_block = false;
    std::string line;
    for (long n = first; n < stop; n++) {
        if ((n - first) % block == 0) {
            startBlock();
            open_block = true;
            in_block = 0;
        }
        int status = dbf_get_record(dbh, record, (uint32_t)n);
        if (status == DBF_VALID) {
            line.clear();
            bool first_field = true;
            for (int i = 0; i < dbh->nfields; i++) {
                if (dbh->fields[i].name[0] == '\0')
                    continue;
                if (!first_field)
                    line += '\t';
                first_field = false;
                appendValue(line, &record[i]);
            }
            line += '\n';
            WZputline(conn, line.c_str());
            in_block++;
            if (opts.verbose > 1 && n % 100 == 0)
                printf("Inserting record %ld\n", n);
        } else if (status == DBF_ERROR) {
            unreadable = n;
            break;
        }
        if ((n - first) % block == block - 1) {
            endBlock(false);
            committed += in_block;
            open_block = false;
        }
    }
    if (open_block && endBlock(true))
        committed += in_block;
    dbf_free_record(dbh, record);
    if (unreadable >= 0) {
        reportUnreadable(dbh, unreadable, committed);
        return false;
    }
    return true;
}

/* Reads the switches into opts; the file's name follows them. */
const char *parseArguments(int argc, char *argv[])
{
    int c;
    while ((c = getopt(argc, argv, "+DWflucvh:b:e:d:t:s:B:U:F:T:")) != -1) {
        switch (c) {
        case 'D':
            opts.del = true;
            break;
        case 'W':
            opts.password = simple_prompt("Password: ", 100, false);
            if (opts.password == nullptr) {
                fprintf(stderr, "out of memory\n");
                exit(1);
            }
            break;
        case 'f':
            opts.fold = true;
            break;
        case 'u':
            opts.upper = true;
            break;
        case 'l':
            opts.lower = true;
            break;
        case 'c':
            opts.create = true;
            break;
        case 'v':
            opts.verbose++;
            break;
        case 'h':
            opts.host = optarg;
            break;
        case 'b':
            opts.begin = atoi(optarg);
            break;
        case 'e':
            opts.end = atoi(optarg);
            break;
        case 'd':
            opts.dbname = optarg;
            break;
        case 't':
            opts.table = optarg;
            break;
        case 's':
            opts.subarg = optarg;
            break;
        case 'B':
            opts.block = atoi(optarg);
            break;
        case 'U':
            opts.username = optarg;
            break;
        case 'F':
            printf("WARNING: xbaseload was compiled without iconv support, ignoring -F option\n");
            break;
        case 'T':
            break;
        default:
            usage();
            exit(1);
        }
    }
    if (opts.create && opts.del)
        refuse("Can't use -c and -D at the same time!\n");
    if (opts.upper && opts.lower)
        refuse("Can't use -u and -l at the same time!\n");
    if (argc - optind != 1) {
        usage();
        exit(1);
    }
    return argv[optind];
}

} // namespace

int main(int argc, char *argv[])
{
    zq_report_output_failures(argv[0]);
    if (argc > 1 && strcmp(argv[1], "--help") == 0) {
        usage();
        return 0;
    }
    const char *filename = parseArguments(argc, argv);

    if (opts.verbose > 1)
        printf("Opening dbf-file\n");
    setlocale(LC_ALL, "");
    dbf_head *dbh = dbf_open(filename, O_RDONLY);
    if (dbh == nullptr) {
        fprintf(stderr, "Couldn't open xbase-file %s\n", filename);
        exit(1);
    }
    if (opts.fold)
        for (int i = 0; i < dbh->nfields; i++)
            lowerInPlace(dbh->fields[i].name);

    if (opts.verbose > 0) {
        printf("dbf-file: %s, ZQ-dbase: %s, ZQ-table: %s\n", filename, opts.dbname, opts.table);
        printf("Number of records: %ld\n", (long)dbh->records);
        printf("NAME:\t\tLENGTH:\t\tTYPE:\n");
        printf("-------------------------------------\n");
        for (int i = 0; i < dbh->nfields; i++)
            printf("%-12s\t%7d\t\t%5c\n", dbh->fields[i].name, dbh->fields[i].length,
                   dbh->fields[i].type);
    }

    if (opts.verbose > 1)
        printf("Making connection to ZQ-server\n");
    conn = WZsetdbLogin(opts.host, nullptr, nullptr, nullptr, opts.dbname, opts.username,
                        opts.password);
    if (opts.password != nullptr) {
        explicit_bzero(opts.password, strlen(opts.password));
        free(opts.password);
        opts.password = nullptr;
    }
    if (conn == nullptr || WZstatus(conn) != CONNECTION_OK) {
        fprintf(stderr, "Couldn't get a connection with the ");
        fprintf(stderr, "designated host!\n");
        fprintf(stderr, "Detailed report: %s\n",
                conn != nullptr ? WZerrorMessage(conn) : "out of memory\n");
        WZfinish(conn);
        dbf_close(dbh);
        exit(1);
    }
    runIgnored("SET search_path = public");
    setQuotingEncoding(WZclientEncoding(conn));

    if (opts.subarg != nullptr)
        renameFields(dbh);

    if (opts.create) {
        if (opts.verbose > 1)
            printf("Dropping original table (if one exists)\n");
        runIgnored(std::string("DROP TABLE ") + fmtId(opts.table));
        createTable(dbh);
    } else {
        if (!tableExists()) {
            printf("Table does not exist!\n");
            WZfinish(conn);
            dbf_close(dbh);
            exit(1);
        }
        if (opts.del) {
            if (opts.verbose > 1)
                printf("Deleting from original table\n");
            runIgnored(std::string("DELETE FROM ") + fmtId(opts.table));
        }
    }

    runIgnored("SET DATESTYLE TO 'ISO';");
    bool all_read = loadRecords(dbh);
    if (opts.verbose > 1)
        printf("Closing up....\n");
    dbf_close(dbh);
    WZfinish(conn);
    return all_read ? 0 : 1;
}
