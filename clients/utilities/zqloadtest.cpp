/*
 * zqloadtest: a load generator modelled on TPC-B.
 *
 * With -i it creates and fills the tables branches, tellers, accounts and
 * history for a scaling factor.  Otherwise it drives -c client sessions
 * from this one single-threaded process: each client has its own
 * connection and runs a script (built in, or read with -f) -t times; the
 * connections are multiplexed with asynchronous queries and poll(), so
 * any socket number works.  A script is SQL commands and \setrandom
 * meta-commands, whose variables the SQL refers to as :name.  At the end
 * it prints the transaction rate, and exits with status 1 when a client
 * aborted before its last transaction; with -l every transaction's
 * duration goes to zqloadtest_log.<pid>.
 *
 * Invariants: a client has at most one query outstanding, and reads all
 * its results before sending the next command; a finished client is
 * never stepped again, and every failure of a client finishes it, so the
 * run always ends.  Times are monotonic microseconds.
 */
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <map>
#include <poll.h>
#include <string>
#include <strings.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "clients/libwz/libwz.h"
#include "port/zq_outputs.h"

namespace
{

constexpr int kMaxClients = 1024;
constexpr int kMaxFiles = 128;
constexpr int kMaxArgs = 10;    /* words kept of a meta-command */
constexpr int kLineSize = 1024; /* a script line is read 1023 bytes at a time */

enum CommandType { SQL_COMMAND = 1, META_COMMAND = 2 };

struct Command {
    CommandType type;
    std::vector<std::string> argv; /* SQL: the text; meta: the words */
};
using Script = std::vector<Command>;

struct Client {
    WZconn *con = nullptr;
    int id = 0;
    int state = 0; /* index of the current command */
    int cnt = 0;   /* finished transactions */
    int ecnt = 0;  /* errors */
    bool listen = false;
    bool finished = false;
    std::map<std::string, std::string> variables;
    int64_t txn_begin = 0;
    int use_file = 0;
};

/* Transaction types: the built-in scripts, then -f. */
enum TransactionType { TPC_B = 0, SELECT_ONLY = 1, UPDATE_ONLY = 2, CUSTOM = 3 };

/* What the command line and the environment ask for. */
struct Options {
    const char *host = nullptr;
    const char *port = nullptr;
    const char *login = nullptr;
    char *pwd = nullptr;
    const char *dbName = "";
    int nclients = 1;
    int nxacts = 10;
    int scale = 1;
    bool debug = false;
    bool connect_per_xact = false; /* -C */
    bool use_log = false;
    bool init_mode = false;
    bool no_vacuum = false;
    bool full_vacuum = false;
    TransactionType ttype = TPC_B;
    std::vector<const char *> files; /* -f, in order */
};

/* A run: the scripts, the clients and where their transactions are
 * logged. */
struct Run {
    const Options &opts;
    std::vector<Script> scripts;
    std::vector<Client> clients;
    int remains = 0; /* clients not finished */
    FILE *logfile = nullptr;
};

const char *const tpc_b =
    "\\setrandom aid 1 100000\n"
    "\\setrandom bid 1 1\n"
    "\\setrandom tid 1 10\n"
    "\\setrandom delta 1 10000\n"
    "BEGIN;\n"
    "UPDATE accounts SET abalance = abalance + :delta WHERE aid = :aid;\n"
    "SELECT abalance FROM accounts WHERE aid = :aid;\n"
    "UPDATE tellers SET tbalance = tbalance + :delta WHERE tid = :tid;\n"
    "UPDATE branches SET bbalance = bbalance + :delta WHERE bid = :bid;\n"
    "INSERT INTO history (tid, bid, aid, delta, mtime) VALUES (:tid, :bid, :aid, :delta, "
    "CURRENT_TIMESTAMP);\n"
    "END;\n";

const char *const simple_update =
    "\\setrandom aid 1 100000\n"
    "\\setrandom bid 1 1\n"
    "\\setrandom tid 1 10\n"
    "\\setrandom delta 1 10000\n"
    "BEGIN;\n"
    "UPDATE accounts SET abalance = abalance + :delta WHERE aid = :aid;\n"
    "SELECT abalance FROM accounts WHERE aid = :aid;\n"
    "INSERT INTO history (tid, bid, aid, delta, mtime) VALUES (:tid, :bid, :aid, :delta, "
    "CURRENT_TIMESTAMP);\n"
    "END;\n";

const char *const select_only = "\\setrandom aid 1 100000\n"
                                "SELECT abalance FROM accounts WHERE aid = :aid;\n";

void usage(FILE *out)
{
    fprintf(out, "usage: zqloadtest [-h hostname][-p port][-c nclients][-t ntransactions][-s "
                 "scaling_factor][-n][-C][-v][-S][-N][-f filename][-l][-U login][-P "
                 "password][-d][dbname]\n");
    fprintf(out, "(initialize mode): zqloadtest -i [-h hostname][-p port][-s "
                 "scaling_factor][-U login][-P password][-d][dbname]\n");
}

int64_t now_us()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

/* A draw between min and max, both included (with half the weight of the
 * inner values). */
int getrand(int min, int max)
{
    return min + (int)((max - min) * (random() / 2147483647.0) + 0.5);
}

/* A new connection with search_path set; nullptr after a failed connect.
 * A failed SET ends the program. */
WZconn *doConnect(const Options &opts)
{
    WZconn *con =
        WZsetdbLogin(opts.host, opts.port, nullptr, nullptr, opts.dbName, opts.login, opts.pwd);
    if (con == nullptr) {
        fprintf(stderr, "Connection to database '%s' failed.\n", opts.dbName);
        fprintf(stderr, "Memory allocatin problem?\n");
        return nullptr;
    }
    if (WZstatus(con) == CONNECTION_BAD) {
        fprintf(stderr, "Connection to database '%s' failed.\n", opts.dbName);
        const char *message = WZerrorMessage(con);
        if (message != nullptr && message[0] != '\0')
            fprintf(stderr, "%s", message);
        else
            fprintf(stderr, "No explanation from the backend\n");
        WZfinish(con);
        return nullptr;
    }
    WZresult *res = WZexec(con, "SET search_path = public");
    if (WZresultStatus(res) != WZRES_COMMAND_OK) {
        fprintf(stderr, "%s", WZerrorMessage(con));
        exit(1);
    }
    WZclear(res);
    return con;
}

/* A statement that must succeed with the status given (else its error
 * text, exit 1). */
void mustRun(WZconn *con, const char *sql, ExecStatusType want = WZRES_COMMAND_OK)
{
    WZresult *res = WZexec(con, sql);
    if (WZresultStatus(res) != want) {
        fprintf(stderr, "%s", WZerrorMessage(con));
        exit(1);
    }
    WZclear(res);
}

/* ---- Scripts ---- */

bool isSpace(char c)
{
    return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\v';
}

/* One script line as a command; false (after its message) when it is
 * malformed.  *skip is set for a line that is no command. */
bool processCommand(char *buf, Command *cmd, bool *skip)
{
    *skip = false;
    char *nl = strchr(buf, '\n');
    if (nl != nullptr)
        *nl = '\0';
    while (isSpace(*buf))
        buf++;
    if (*buf == '\0' || strncmp(buf, "--", 2) == 0) {
        *skip = true;
        return true;
    }
    if (*buf != '\\') {
        cmd->type = SQL_COMMAND;
        cmd->argv = {buf};
        return true;
    }

    cmd->type = META_COMMAND;
    cmd->argv.clear();
    const char *p = buf + 1;
    for (;;) {
        while (isSpace(*p))
            p++;
        if (*p == '\0' || (int)cmd->argv.size() == kMaxArgs)
            break;
        const char *start = p;
        while (*p != '\0' && !isSpace(*p))
            p++;
        cmd->argv.emplace_back(start, (size_t)(p - start));
    }
    const char *name = cmd->argv.empty() ? "" : cmd->argv[0].c_str();
    if (strcasecmp(name, "setrandom") != 0) {
        fprintf(stderr, "invalid command %s\n", name);
        return false;
    }
    if (cmd->argv.size() < 4) {
        fprintf(stderr, "%s: missing argument\n", name);
        return false;
    }
    for (size_t j = 4; j < cmd->argv.size(); j++)
        fprintf(stderr, "%s: extra argument \"%s\" ignored\n", name, cmd->argv[j].c_str());
    cmd->argv.resize(4);
    if (atoi(cmd->argv[2].c_str()) < 0) {
        fprintf(stderr, "%s: invalid minimum number %s\n", name, cmd->argv[2].c_str());
        return false;
    }
    if (atoi(cmd->argv[3].c_str()) < atoi(cmd->argv[2].c_str())) {
        fprintf(stderr, "%s: invalid maximum number %s\n", name, cmd->argv[3].c_str());
        return false;
    }
    return true;
}

/* Adds the script a stream holds; false when a line is malformed. */
bool addScript(FILE *fp, std::vector<Script> *scripts)
{
    Script script;
    char buf[kLineSize];
    while (fgets(buf, sizeof buf, fp) != nullptr) {
        if (buf[0] == '\n')
            continue;
        Command cmd;
        bool skip;
        if (!processCommand(buf, &cmd, &skip))
            return false;
        if (!skip)
            script.push_back(std::move(cmd));
    }
    scripts->push_back(std::move(script));
    return true;
}

void processFile(const char *filename, std::vector<Script> *scripts)
{
    if ((int)scripts->size() >= kMaxFiles) {
        fprintf(stderr, "Up to only %d SQL files are allowed\n", kMaxFiles);
        exit(1);
    }
    FILE *fp = strcmp(filename, "-") == 0 ? stdin : fopen(filename, "r");
    if (fp == nullptr) {
        fprintf(stderr, "%s: %s\n", filename, strerror(errno));
        exit(1);
    }
    bool ok = addScript(fp, scripts);
    if (fp != stdin)
        fclose(fp);
    if (!ok)
        exit(1);
}

/* A built-in script, with the maxima of its \setrandom lines in order. */
void processBuiltin(const char *text, std::initializer_list<int> maxima,
                    std::vector<Script> *scripts)
{
    FILE *fp = fmemopen(const_cast<char *>(text), strlen(text), "r");
    if (fp == nullptr || !addScript(fp, scripts)) {
        fprintf(stderr, "out of memory\n");
        exit(1);
    }
    fclose(fp);
    auto max = maxima.begin();
    for (Command &cmd : scripts->back())
        if (cmd.type == META_COMMAND && max != maxima.end())
            cmd.argv[3] = std::to_string(*max++);
}

/* ---- Running ---- */

/* The text with every :name of a known variable replaced by its value. */
std::string substitute(const Client *st, const std::string &sql)
{
    std::string out;
    size_t i = 0;
    while (i < sql.size()) {
        if (sql[i] != ':') {
            out += sql[i++];
            continue;
        }
        size_t j = i + 1;
        while (j < sql.size() && (isalnum((unsigned char)sql[j]) || sql[j] == '_'))
            j++;
        if (j == i + 1) {
            out += sql[i++];
            continue;
        }
        auto var = st->variables.find(sql.substr(i + 1, j - i - 1));
        out += var != st->variables.end() ? var->second : sql.substr(i, j - i);
        i = j;
    }
    return out;
}

void finishClient(Run &run, Client *st)
{
    if (st->con != nullptr)
        WZfinish(st->con);
    st->con = nullptr;
    st->finished = true;
    run.remains--;
}

bool currentIsMeta(const Run &run, const Client *st)
{
    return run.scripts[st->use_file][st->state].type == META_COMMAND;
}

bool startsWithSelect(const std::string &text)
{
    return strncasecmp(text.c_str(), "select", 6) == 0;
}

void doCustom(Run &run, Client *st)
{
    const Options &opts = run.opts;
    for (;;) {
        const Script &commands = run.scripts[st->use_file];
        if (st->listen) {
            const Command &cmd = commands[st->state];
            if (cmd.type == SQL_COMMAND) {
                if (opts.debug)
                    fprintf(stderr, "client %d receiving\n", st->id);
                if (!WZconsumeInput(st->con)) {
                    fprintf(stderr,
                            "Client %d aborted in state %d. Probably the backend died "
                            "while processing.\n",
                            st->id, st->state);
                    finishClient(run, st);
                    return;
                }
                if (WZisBusy(st->con))
                    return;
            }
            bool last = st->state + 1 == (int)commands.size();
            if (last && opts.use_log)
                fprintf(run.logfile, "%d %d %.0f\n", st->id, st->cnt,
                        (double)(now_us() - st->txn_begin));
            if (cmd.type == SQL_COMMAND) {
                WZresult *res = WZgetResult(st->con);
                ExecStatusType want =
                    startsWithSelect(cmd.argv[0]) ? WZRES_TUPLES_OK : WZRES_COMMAND_OK;
                if (res == nullptr || WZresultStatus(res) != want) {
                    fprintf(stderr, "Client %d aborted in state %d: %s", st->id, st->state,
                            WZerrorMessage(st->con));
                    WZclear(res);
                    finishClient(run, st);
                    return;
                }
                WZclear(res);
                while ((res = WZgetResult(st->con)) != nullptr)
                    WZclear(res);
            }
            if (last) {
                if (opts.connect_per_xact) {
                    WZfinish(st->con);
                    st->con = nullptr;
                }
                if (++st->cnt >= opts.nxacts) {
                    finishClient(run, st);
                    return;
                }
            }
            st->listen = false;
            if (++st->state >= (int)commands.size()) {
                st->state = 0;
                st->use_file = getrand(0, (int)run.scripts.size() - 1);
            }
        }

        if (st->con == nullptr) {
            st->con = doConnect(opts);
            if (st->con == nullptr) {
                fprintf(stderr, "Client %d aborted in establishing connection.\n", st->id);
                finishClient(run, st);
                return;
            }
        }
        if (opts.use_log && st->state == 0)
            st->txn_begin = now_us();

        const Command &cmd = run.scripts[st->use_file][st->state];
        if (cmd.type == SQL_COMMAND) {
            std::string sql = substitute(st, cmd.argv[0]);
            if (opts.debug)
                fprintf(stderr, "client %d sending %s\n", st->id, sql.c_str());
            if (WZsendQuery(st->con, sql.c_str()) == 0) {
                /* The connection is unusable: the client ends here
                 * rather than wait for an answer that never comes. */
                if (opts.debug)
                    fprintf(stderr, "WZsendQuery(%s)failed\n", sql.c_str());
                st->ecnt++;
                fprintf(stderr, "Client %d aborted in state %d: %s", st->id, st->state,
                        WZerrorMessage(st->con));
                finishClient(run, st);
                return;
            }
            st->listen = true;
            return;
        }

        if (opts.debug) {
            fprintf(stderr, "client %d executing \\%s", st->id, cmd.argv[0].c_str());
            for (size_t j = 1; j < cmd.argv.size(); j++)
                fprintf(stderr, " %s", cmd.argv[j].c_str());
            fprintf(stderr, "\n");
        }
        /* \setrandom: the only meta-command a script may hold. */
        int value = getrand(atoi(cmd.argv[2].c_str()), atoi(cmd.argv[3].c_str()));
        st->variables[cmd.argv[1]] = std::to_string(value);
        st->listen = true;
    }
}

void initialize(const Options &opts)
{
    int scale = opts.scale;
    WZconn *con = doConnect(opts);
    if (con == nullptr)
        exit(1);
    static const char *const ddl[] = {
        "drop table branches",
        "create table branches(bid int not null,bbalance int,filler char(88))",
        "drop table tellers",
        "create table tellers(tid int not null,bid int,tbalance int,filler char(84))",
        "drop table accounts",
        "create table accounts(aid int not null,bid int,abalance int,filler char(84))",
        "drop table history",
        "create table history(tid int,bid int,aid int,delta int,mtime timestamp,filler "
        "char(22))",
    };
    for (const char *sql : ddl) {
        if (strncmp(sql, "drop", 4) == 0)
            WZclear(WZexec(con, sql));
        else
            mustRun(con, sql);
    }

    char sql[256];
    mustRun(con, "begin");
    for (int bid = 1; bid <= scale; bid++) {
        snprintf(sql, sizeof sql, "insert into branches(bid,bbalance) values(%d,0)", bid);
        mustRun(con, sql);
    }
    for (int tid = 1; tid <= 10 * scale; tid++) {
        snprintf(sql, sizeof sql, "insert into tellers(tid,bid,tbalance) values (%d,%d,0)", tid,
                 (tid - 1) / 10 + 1);
        mustRun(con, sql);
    }
    mustRun(con, "end");

    fprintf(stderr, "creating tables...\n");
    for (int aid = 1; aid <= 100000 * scale; aid++) {
        if (aid % 10000 == 1)
            mustRun(con, "copy accounts from stdin", WZRES_COPY_IN);
        snprintf(sql, sizeof sql, "%d\t%d\t%d\t\n", aid, (aid - 1) / 100000 + 1, 0);
        if (WZputline(con, sql) != 0) {
            fprintf(stderr, "WZputline failed\n");
            exit(1);
        }
        if (aid % 10000 == 0) {
            fprintf(stderr, "%d tuples done.\n", aid);
            if (WZputline(con, "\\.\n") != 0) {
                fprintf(stderr, "very last WZputline failed\n");
                exit(1);
            }
            if (WZendcopy(con) != 0) {
                fprintf(stderr, "WZendcopy failed\n");
                exit(1);
            }
        }
    }

    fprintf(stderr, "set primary key...\n");
    mustRun(con, "alter table branches add primary key (bid)");
    mustRun(con, "alter table tellers add primary key (tid)");
    mustRun(con, "alter table accounts add primary key (aid)");

    fprintf(stderr, "vacuum...");
    mustRun(con, "vacuum analyze");
    fprintf(stderr, "done.\n");
    WZfinish(con);
}

void printResults(const Options &opts, const std::vector<Client> &clients, int64_t start,
                  int64_t connected, int64_t end)
{
    static const char *const names[] = {"TPC-B (sort of)", "SELECT only", "Update only accounts",
                                        "Custom query"};
    int normal_xacts = 0;
    for (const Client &st : clients)
        normal_xacts += st.cnt;
    double t1 = normal_xacts * 1000000.0 / (double)(end - start);
    double t2 = normal_xacts * 1000000.0 / (double)(end - connected);
    printf("transaction type: %s\n", names[opts.ttype]);
    printf("scaling factor: %d\n", opts.scale);
    printf("number of clients: %d\n", opts.nclients);
    printf("number of transactions per client: %d\n", opts.nxacts);
    printf("number of transactions actually processed: %d/%d\n", normal_xacts,
           opts.nxacts * opts.nclients);
    printf("tps = %f (including connections establishing)\n", t1);
    printf("tps = %f (excluding connections establishing)\n", t2);
}

[[noreturn]] void closeAllAndExit(std::vector<Client> &clients)
{
    for (Client &st : clients)
        if (st.con != nullptr)
            WZfinish(st.con);
    exit(1);
}

/* ---- The steps of main ---- */

/* The command line (after the environment's defaults) as it is written;
 * the password is copied and wiped from the argument at once, so that the
 * process list never shows it.  An unknown option ends the program. */
Options parse_options(int argc, char *argv[])
{
    Options opts;
    const char *env;
    if ((env = getenv("ZQHOST")) != nullptr && *env != '\0')
        opts.host = env;
    if ((env = getenv("ZQPORT")) != nullptr && *env != '\0')
        opts.port = env;
    if ((env = getenv("ZQUSER")) != nullptr && *env != '\0')
        opts.login = env;

    int c;
    while ((c = getopt(argc, argv, "+ih:nvp:dc:t:s:U:P:CNSlf:")) != -1) {
        switch (c) {
        case 'i':
            opts.init_mode = true;
            break;
        case 'h':
            opts.host = optarg;
            break;
        case 'n':
            opts.no_vacuum = true;
            break;
        case 'v':
            opts.full_vacuum = true;
            break;
        case 'p':
            opts.port = optarg;
            break;
        case 'd':
            opts.debug = true;
            break;
        case 'S':
            opts.ttype = SELECT_ONLY;
            break;
        case 'N':
            opts.ttype = UPDATE_ONLY;
            break;
        case 'c':
            opts.nclients = atoi(optarg);
            break;
        case 'C':
            opts.connect_per_xact = true;
            break;
        case 's':
            opts.scale = atoi(optarg);
            break;
        case 't':
            opts.nxacts = atoi(optarg);
            break;
        case 'U':
            opts.login = optarg;
            break;
        case 'P':
            opts.pwd = strdup(optarg);
            if (opts.pwd == nullptr) {
                fprintf(stderr, "out of memory\n");
                exit(1);
            }
            memset(optarg, 0, strlen(optarg));
            break;
        case 'l':
            opts.use_log = true;
            break;
        case 'f':
            opts.ttype = CUSTOM;
            opts.files.push_back(optarg);
            break;
        default:
            usage(stderr);
            exit(1);
        }
    }

    if (argc > optind)
        opts.dbName = argv[optind];
    else if ((env = getenv("ZQDATABASE")) != nullptr && *env != '\0')
        opts.dbName = env;
    else if (opts.login != nullptr && *opts.login != '\0')
        opts.dbName = opts.login;
    return opts;
}

/* Ends the program with a message when a setting is out of range or a
 * script of -f cannot be read; the scripts read. */
std::vector<Script> validate_options(const Options &opts)
{
    if (opts.nclients <= 0 || opts.nclients > kMaxClients) {
        fprintf(stderr, "invalid number of clients: %d\n", opts.nclients);
        exit(1);
    }
    struct rlimit rlim;
    if (getrlimit(RLIMIT_NOFILE, &rlim) == -1) {
        fprintf(stderr, "getrlimit failed: %s\n", strerror(errno));
        exit(1);
    }
    if (rlim.rlim_cur <= (rlim_t)(opts.nclients + 2)) {
        fprintf(stderr,
                "You need at least %d open files resource but you are only allowed to "
                "use %ld.\n",
                opts.nclients + 2, (long)rlim.rlim_cur);
        fprintf(stderr, "Use limit/ulimt to increase the limit before using "
                        "zqloadtest.\n");
        exit(1);
    }
    if (opts.scale <= 0) {
        fprintf(stderr, "invalid scaling factor: %d\n", opts.scale);
        exit(1);
    }
    if (opts.nxacts <= 0) {
        fprintf(stderr, "invalid number of transactions: %d\n", opts.nxacts);
        exit(1);
    }
    std::vector<Script> scripts;
    for (const char *file : opts.files)
        processFile(file, &scripts);
    return scripts;
}

/* Connects once to check the database: the scaling factor of the tables a
 * built-in script runs on, and the vacuum before the run.  Returns the
 * scaling factor to run with. */
int connect_and_prepare(const Options &opts)
{
    int scale = opts.scale;
    WZconn *con = doConnect(opts);
    if (con == nullptr)
        exit(1);
    if (opts.ttype != CUSTOM) {
        WZresult *res = WZexec(con, "select count(*) from branches");
        if (WZresultStatus(res) != WZRES_TUPLES_OK) {
            fprintf(stderr, "%s", WZerrorMessage(con));
            exit(1);
        }
        scale = atoi(WZgetvalue(res, 0, 0));
        if (scale < 0) {
            fprintf(stderr, "count(*) from branches invalid (%d)\n", scale);
            exit(1);
        }
        WZclear(res);
    }
    if (!opts.no_vacuum) {
        fprintf(stderr, "starting vacuum...");
        mustRun(con, "vacuum branches");
        mustRun(con, "vacuum tellers");
        mustRun(con, "delete from history");
        mustRun(con, "vacuum history");
        fprintf(stderr, "end.\n");
        if (opts.full_vacuum) {
            fprintf(stderr, "starting full vacuum...");
            mustRun(con, "vacuum analyze accounts");
            fprintf(stderr, "end.\n");
        }
    }
    WZfinish(con);
    return scale;
}

/* Steps the clients until each has finished: every client with a result
 * to read or a meta-command to run, after a poll of their sockets. */
void step_clients(Run &run)
{
    std::vector<struct pollfd> fds;
    std::vector<int> owners;
    while (run.remains > 0) {
        fds.clear();
        owners.clear();
        bool any_meta = false;
        for (Client &st : run.clients) {
            if (st.finished || st.con == nullptr)
                continue;
            if (currentIsMeta(run, &st)) {
                any_meta = true;
                continue;
            }
            int sock = WZsocket(st.con);
            if (sock < 0) {
                fprintf(stderr, "Client %d has no socket: %s", st.id, WZerrorMessage(st.con));
                closeAllAndExit(run.clients);
            }
            fds.push_back({sock, POLLIN, 0});
            owners.push_back(st.id);
        }
        if (fds.empty() && !any_meta)
            break; /* nothing left that could make progress */
        if (!fds.empty()) {
            if (poll(fds.data(), fds.size(), any_meta ? 0 : -1) < 0) {
                if (errno == EINTR)
                    continue;
                fprintf(stderr, "select failed: %s\n", strerror(errno));
                closeAllAndExit(run.clients);
            }
        }
        std::vector<bool> readable(run.clients.size(), false);
        for (size_t k = 0; k < fds.size(); k++)
            if (fds[k].revents != 0)
                readable[owners[k]] = true;
        for (Client &st : run.clients) {
            if (st.finished || st.con == nullptr)
                continue;
            if (readable[st.id] || currentIsMeta(run, &st))
                doCustom(run, &st);
        }
    }
}

/* The run: the clients connect (unless each transaction connects), run
 * their scripts to the end, and the rates are printed.  False when a
 * client aborted before it ran all its transactions. */
bool run_clients(Run &run)
{
    const Options &opts = run.opts;
    struct timeval seed;
    gettimeofday(&seed, nullptr);
    srandom((unsigned int)seed.tv_usec);

    int64_t start = now_us();
    if (!opts.connect_per_xact) {
        for (Client &st : run.clients) {
            st.con = doConnect(opts);
            if (st.con == nullptr)
                exit(1);
        }
    }
    int64_t connected = now_us();

    if (opts.ttype != CUSTOM) {
        run.scripts.clear();
        int scale = opts.scale;
        if (opts.ttype == SELECT_ONLY)
            processBuiltin(select_only, {100000 * scale}, &run.scripts);
        else
            processBuiltin(opts.ttype == TPC_B ? tpc_b : simple_update,
                           {100000 * scale, scale, 10 * scale, 10000 * scale}, &run.scripts);
    }

    for (Client &st : run.clients) {
        st.use_file = getrand(0, (int)run.scripts.size() - 1);
        doCustom(run, &st);
    }
    step_clients(run);

    for (Client &st : run.clients)
        if (st.con != nullptr)
            WZfinish(st.con);
    int64_t end = now_us();
    printResults(opts, run.clients, start, connected, end);
    for (const Client &st : run.clients)
        if (st.cnt < opts.nxacts)
            return false;
    return true;
}

/* Closes the transaction log; false, after saying so, when it did not
 * take every line. */
bool close_log(FILE *log, const char *path)
{
    errno = 0;
    bool written = fflush(log) == 0 && !ferror(log);
    int err = errno;
    if (fclose(log) != 0 && written) {
        written = false;
        err = errno;
    }
    if (!written)
        fprintf(stderr, "could not write file \"%s\": %s\n", path, strerror(err != 0 ? err : EIO));
    return written;
}

} // namespace

int main(int argc, char *argv[])
{
    zq_report_output_failures(argv[0]);
    if (argc > 1 && strcmp(argv[1], "--help") == 0) {
        usage(stdout);
        return 0;
    }
    Options opts = parse_options(argc, argv);
    std::vector<Script> scripts = validate_options(opts);
    if (opts.init_mode) {
        initialize(opts);
        return 0;
    }

    Run run{opts, std::move(scripts), std::vector<Client>(opts.nclients)};
    run.remains = opts.nclients;
    for (int i = 0; i < opts.nclients; i++)
        run.clients[i].id = i;
    char logpath[64] = "";
    if (opts.use_log) {
        snprintf(logpath, sizeof logpath, "zqloadtest_log.%d", (int)getpid());
        run.logfile = fopen(logpath, "w");
        if (run.logfile == nullptr) {
            fprintf(stderr, "Couldn't open logfile \"%s\": %s", logpath, strerror(errno));
            exit(1);
        }
    }
    if (opts.debug)
        printf("zqhost: %s zqport: %s nclients: %d nxacts: %d dbName: %s\n",
               opts.host != nullptr ? opts.host : "", opts.port != nullptr ? opts.port : "",
               opts.nclients, opts.nxacts, opts.dbName);

    opts.scale = connect_and_prepare(opts);
    bool complete = run_clients(run);
    if (run.logfile != nullptr && !close_log(run.logfile, logpath))
        complete = false;
    /* The report tells what was measured; the status that it is not the
     * run asked for. */
    return complete ? 0 : 1;
}
