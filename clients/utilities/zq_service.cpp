/*
 * zq_service: starts, stops, restarts and reloads the server of one data
 * directory, reports whether it runs, and sends a named signal to a
 * process.
 *
 * The supervisor is found next to this program (same version required),
 * started in the background through the shell with its output appended to
 * a log file, and afterwards controlled only through the process id in the
 * data directory's lock file zequhub.pid and signals.  A start is waited
 * for with test connections through libwz, a stop by watching the lock
 * file disappear.  While a start is waited for, a server that has ended
 * (the shell's background job gone before any lock file appeared, or the
 * process of the new lock file gone) is reported at once with the last
 * lines its start wrote to the log file; an answer to the test connection
 * counts only from the server this start launched (its lock file's
 * process alive, with its sockets open), never from another server on the
 * same port or socket directory.  A start that another server's lock
 * file refuses, too, shows what the refused server wrote to the log; a log
 * file that cannot be opened is reported before anything is started.  A
 * smart or fast stop counts only when the server ended with its shutdown
 * checkpoint: the control file then says "shut down" (a PANIC on the way
 * leaves it "in production"); a smart stop that times out on a server in
 * production says why (sessions are still connected) and what ends them.
 * File names on the command lines this program builds are shell-quoted;
 * the -o options are passed through the shell as written (the recorded
 * options of zequhub.opts are quoted by the supervisor).
 */
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "clients/common/getopt_long.h"
#include "clients/libwz/libwz.h"
#include "clients/utilities/controldata.h"
#include "port/exec.h"
#include "port/path.h"
#include "port/zq_sleep.h"
#include "zq_config.h"

namespace
{

enum CtlCommand {
    NO_COMMAND,
    START_COMMAND,
    STOP_COMMAND,
    RESTART_COMMAND,
    RELOAD_COMMAND,
    STATUS_COMMAND,
    KILL_COMMAND
};

CtlCommand ctl_command = NO_COMMAND;
int sig = SIGTERM; /* the stop signal: smart mode */
bool do_wait = false;
bool wait_set = false;
int wait_seconds = 60;
bool silent_mode = false;

const char *progname;
const char *argv0;
char zq_data[MAXZQPATH];
bool have_data = false;
bool zqdata_given = false; /* -D was given */
std::string post_opts;
bool post_opts_given = false;
const char *log_file = nullptr;
const char *zequanto_path = nullptr;
char def_postopts_file[MAXZQPATH], postopts_file[MAXZQPATH], pid_file[MAXZQPATH],
    conf_file[MAXZQPATH];

const char *kill_signame = nullptr;
long kill_pid = 0;

void write_stderr(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void write_stderr(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}

/* An informational message: suppressed by -s. */
void print_msg(const char *msg)
{
    if (!silent_mode) {
        fputs(msg, stdout);
        fflush(stdout);
    }
}

[[noreturn]] void hint_and_exit(void)
{
    write_stderr("Try \"%s --help\" for more information.\n", progname);
    exit(1);
}

void do_help(void)
{
    printf("%s is a utility to start, stop, restart, reload configuration files,\n"
           "report the status of a ZequantoDB server, or signal a ZequantoDB process.\n\n",
           progname);
    printf("Usage:\n");
    printf("  %s start   [-w] [-D DATADIR] [-s] [-l FILENAME] [-o \"OPTIONS\"]\n", progname);
    printf("  %s stop    [-W] [-D DATADIR] [-s] [-m SHUTDOWN-MODE]\n", progname);
    printf("  %s restart [-w] [-D DATADIR] [-s] [-m SHUTDOWN-MODE] [-o \"OPTIONS\"]\n", progname);
    printf("  %s reload  [-D DATADIR] [-s]\n", progname);
    printf("  %s status  [-D DATADIR]\n", progname);
    printf("  %s kill    SIGNALNAME PID\n", progname);
    printf("\nCommon options:\n");
    printf("  -D, --zqdata DATADIR   location of the database storage area\n");
    printf("  -s, --silent           only print errors, no informational messages\n");
    printf("  -w                     wait until operation completes\n");
    printf("  -W                     do not wait until operation completes\n");
    printf("  --help                 show this help, then exit\n");
    printf("  --version              output version information, then exit\n");
    printf("(The default is to wait for shutdown, but not for start or restart.)\n\n");
    printf("If the -D option is omitted, the environment variable ZQDATA is used.\n");
    printf("\nOptions for start or restart:\n");
    printf("  -l, --log FILENAME     write (or append) server log to FILENAME\n");
    printf("  -o OPTIONS             command line options to pass to the zequhub\n"
           "                         (ZequantoDB server executable)\n");
    printf("  -p PATH-TO-ZEQUHUB  normally not necessary\n");
    printf("\nOptions for stop or restart:\n");
    printf("  -m SHUTDOWN-MODE   may be \"smart\", \"fast\", or \"immediate\"\n");
    printf("\nShutdown modes are:\n");
    printf("  smart       quit after all clients have disconnected\n");
    printf("  fast        quit directly, with proper shutdown\n");
    printf("  immediate   quit without complete shutdown; will lead to recovery on restart\n");
    printf("\nAllowed signal names for kill:\n");
    printf("  HUP INT QUIT ABRT TERM USR1 USR2\n");
    printf("\nReport bugs to <%s>.\n", ZQ_BUGREPORT);
}

/* The lock file's first number: the supervisor's pid, minus a single-user
 * server's pid, or 0 when there is no lock file.  When fatal is false, a
 * lock file that cannot be read (a server may be writing it) gives 0. */
long get_zqpid(bool fatal = true)
{
    FILE *f = fopen(pid_file, "r");
    if (f == nullptr) {
        if (errno == ENOENT || !fatal)
            return 0;
        write_stderr("%s: could not open PID file \"%s\": %s\n", progname, pid_file,
                     strerror(errno));
        exit(1);
    }
    long pid;
    if (fscanf(f, "%ld", &pid) != 1) {
        fclose(f);
        if (!fatal)
            return 0;
        write_stderr("%s: invalid data in PID file \"%s\"\n", progname, pid_file);
        exit(1);
    }
    fclose(f);
    return pid;
}

/* Whether the process has ended and not yet been reaped: an orphan stays
 * so where the first process of the system does not reap. */
bool is_zombie(long pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE *f = fopen(path, "r");
    if (f == nullptr)
        return false;
    char buf[512];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = '\0';
    /* "pid (command) state ...": the command may hold ')' itself. */
    const char *close = strrchr(buf, ')');
    return close != nullptr && close[1] == ' ' && close[2] == 'Z';
}

bool zequhub_is_alive(long pid)
{
    if (pid == getpid() || pid == getppid())
        return false;
    return kill((pid_t)pid, 0) == 0 && !is_zombie(pid);
}

/* The lines of a file, each without its line end; false when it cannot be
 * read. */
bool read_lines(const char *path, std::vector<std::string> *lines)
{
    FILE *f = fopen(path, "r");
    if (f == nullptr)
        return false;
    char *line = nullptr;
    size_t cap = 0;
    ssize_t len;
    while ((len = getline(&line, &cap, f)) >= 0)
        lines->push_back(std::string(line, len));
    free(line);
    fclose(f);
    return true;
}

bool is_quote_or_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'';
}

/* The argument of the last switch sw (such as "-p") in an options text; a
 * quoted argument may hold blanks.  Empty when the switch is absent. */
std::string switch_from_options(const std::string &opts, const char *sw)
{
    std::string found;
    size_t swlen = strlen(sw);
    size_t i = 0;
    while (i < opts.size()) {
        while (i < opts.size() && is_quote_or_space(opts[i]))
            i++;
        if (opts.compare(i, swlen, sw) == 0) {
            i += swlen;
            char quote = 0;
            while (i < opts.size() && is_quote_or_space(opts[i])) {
                if (opts[i] == '"' || opts[i] == '\'')
                    quote = opts[i];
                i++;
            }
            size_t start = i;
            while (i < opts.size() && (quote ? opts[i] != quote : !is_quote_or_space(opts[i])))
                i++;
            found = opts.substr(start, i - start);
        }
        while (i < opts.size() && !is_quote_or_space(opts[i]))
            i++;
    }
    return found;
}

/* The value of "name = value" in the configuration file, up to "#" or
 * whitespace, quotes removed; the last such line wins. */
std::string setting_from_conf(const char *name)
{
    std::vector<std::string> lines;
    std::string found;
    if (!read_lines(conf_file, &lines))
        return found;
    size_t nlen = strlen(name);
    for (const std::string &line : lines) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.compare(i, nlen, name) != 0)
            continue;
        i = line.find_first_not_of(" \t", i + nlen);
        if (i == std::string::npos || line[i] != '=')
            continue;
        i = line.find_first_not_of(" \t", i + 1);
        if (i == std::string::npos)
            continue;
        size_t end = line.find_first_of("# \t\r\n", i);
        std::string value = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
            value = value.substr(1, value.size() - 2);
        found = value;
    }
    return found;
}

/* What the wait for a start knows of the server it started. */
struct StartWatch {
    long launched = 0;     /* the shell's background job; 0 when unknown */
    long old_pid = 0;      /* the lock file's value before the start */
    long locked = 0;       /* the process a new lock file named */
    int launcher_gone = 0; /* checks that found the job ended and no new lock file */
};

/* Whether the server this start launched has its listen sockets: the
 * data directory's lock file names a new, live supervisor and holds the
 * line of its shared memory, which the supervisor adds once its sockets
 * are open.  Until then a server that answers the test connection is
 * another one (on the same port or socket directory, say), whose answer
 * must not count as this start's. */
bool started_server_listens(const StartWatch *watch)
{
    std::vector<std::string> lines;
    if (!read_lines(pid_file, &lines) || lines.size() < 3)
        return false;
    long pid = atol(lines[0].c_str());
    return pid > 0 && pid != watch->old_pid && zequhub_is_alive(pid);
}

/* Whether the server being waited for has ended.  A supervisor that
 * detaches (silent_mode) ends its first process and writes the lock file
 * from the second, so an ended job counts only when no new lock file
 * appeared a second later either. */
bool server_has_ended(StartWatch *watch)
{
    long pid = get_zqpid(false);
    if (pid > 0 && pid != watch->old_pid) {
        watch->locked = pid;
        return !zequhub_is_alive(pid);
    }
    if (watch->locked != 0)
        return true; /* its lock file is gone: the server removed it as it ended */
    if (watch->launched != 0 && !zequhub_is_alive(watch->launched))
        return ++watch->launcher_gone >= 2;
    return false;
}

enum class StartOutcome { UP, ENDED, TIMED_OUT };

/* Whether the server takes connections: test connections to database
 * "zequanto" on the port (and socket directory) the server was started
 * with, once a second for up to wait_seconds, ending early when the
 * server has ended.  An answer counts only once the started server
 * listens itself. */
StartOutcome test_zequhub_connection(StartWatch *watch)
{
    std::string port = switch_from_options(post_opts, "-p");
    if (port.empty())
        port = setting_from_conf("port");
    if (port.empty() && getenv("ZQPORT") != nullptr)
        port = getenv("ZQPORT");
    if (port.empty())
        port = "5432";
    port = port.substr(0, 31);

    std::string host = switch_from_options(post_opts, "-k");
    if (host.empty())
        host = setting_from_conf("unix_socket_directory");

    for (int i = 0; i < wait_seconds; i++) {
        WZconn *conn = WZsetdbLogin(host.empty() ? nullptr : host.c_str(), port.c_str(), nullptr,
                                    nullptr, "zequanto", nullptr, nullptr);
        if (conn != nullptr) {
            bool up = WZstatus(conn) == CONNECTION_OK ||
                      strcmp(WZerrorMessage(conn), "fe_sendauth: no password supplied\n") == 0;
            WZfinish(conn);
            if (up && started_server_listens(watch))
                return StartOutcome::UP;
        }
        if (server_has_ended(watch))
            return StartOutcome::ENDED;
        print_msg(".");
        zq_usleep(1000000);
    }
    return StartOutcome::TIMED_OUT;
}

/* The size of the log file before the start, so that a failure shows only
 * what this start wrote. */
off_t log_file_size(void)
{
    struct stat st;
    return log_file != nullptr && stat(log_file, &st) == 0 ? st.st_size : 0;
}

/* The last lines the start wrote to the log file (without -l they went to
 * standard output already), then exit 1. */
[[noreturn]] void show_log_and_exit(off_t log_start)
{
    constexpr size_t kLogLines = 10;
    std::vector<std::string> lines;
    FILE *f = log_file != nullptr ? fopen(log_file, "r") : nullptr;
    if (f != nullptr) {
        if (fseeko(f, log_start, SEEK_SET) == 0) {
            char *line = nullptr;
            size_t cap = 0;
            ssize_t len;
            while ((len = getline(&line, &cap, f)) >= 0) {
                lines.push_back(std::string(line, len));
                if (lines.size() > kLogLines)
                    lines.erase(lines.begin());
            }
            free(line);
        }
        fclose(f);
    }
    if (lines.empty()) {
        write_stderr("Examine the log output.\n");
        exit(1);
    }
    write_stderr("The last lines of the log file \"%s\":\n", log_file);
    for (const std::string &line : lines)
        write_stderr("%s%s", line.c_str(), line.back() == '\n' ? "" : "\n");
    exit(1);
}

/* "could not start server" while waiting, and what the start logged. */
[[noreturn]] void report_ended_server(off_t log_start)
{
    print_msg(" failed\n");
    write_stderr("%s: could not start server\n", progname);
    show_log_and_exit(log_start);
}

/* After a start over a lock file that a second later still names the old
 * process: whether the new server was refused (its job ended, the lock file
 * unchanged), waited for up to wait_seconds so that its log is complete.
 * False when it took the lock file over after all (the old process was
 * gone): the start goes on. */
bool refused_by_lock_file(const StartWatch *watch)
{
    int gone = 0;
    for (int i = 0; i < wait_seconds; i++) {
        if (get_zqpid(false) != watch->old_pid)
            return false;
        /* A detaching supervisor ends its first process before the second
         * writes the lock file: the job must stay gone a second longer. */
        if (watch->launched == 0 || (!zequhub_is_alive(watch->launched) && ++gone >= 2))
            return true;
        zq_usleep(1000000);
    }
    return true;
}

/* The log file must take the server's output: one that cannot be opened
 * for appending is reported before anything is started or stopped. */
void check_log_file(void)
{
    if (log_file == nullptr)
        return;
    int fd = open(log_file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        write_stderr("%s: could not open log file \"%s\": %s\n", progname, log_file,
                     strerror(errno));
        exit(1);
    }
    close(fd);
}

/* Runs the start command through the shell, which leaves the supervisor
 * running in the background; returns the background job's process id,
 * which the shell writes to a pipe (0 when it could not). */
long run_start_command(const std::string &command)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        fds[0] = fds[1] = -1;
    /* The shell gets a copy of the write end that survives exec, at a
     * descriptor number of one digit (all a POSIX shell needs to accept);
     * the background job closes it, so that the pipe ends with the shell. */
    int w = fds[1] >= 0 ? fcntl(fds[1], F_DUPFD, 3) : -1;
    if (w > 9) {
        close(w);
        w = -1;
    }
    std::string cmd = command;
    if (w >= 0)
        cmd += " " + std::to_string(w) + ">&- & echo $! >&" + std::to_string(w);
    else
        cmd += " &";
    fflush(stdout);
    fflush(stderr);
    int rc = system(cmd.c_str());
    if (w >= 0)
        close(w);
    if (fds[1] >= 0)
        close(fds[1]);
    if (rc != 0) {
        write_stderr("%s: could not start zequhub: exit code was %d\n", progname, rc);
        exit(1);
    }
    long launched = 0;
    if (fds[0] >= 0) {
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf - 1);
        if (n > 0) {
            buf[n] = '\0';
            launched = atol(buf);
        }
        close(fds[0]);
    }
    return launched;
}

/* Reads a one-line options file: the line without its line end; false when
 * it cannot be read. */
bool read_options_file(const char *path, std::string *line)
{
    std::vector<std::string> lines;
    if (!read_lines(path, &lines))
        return false;
    if (lines.size() != 1) {
        write_stderr("%s: option file \"%s\" must have exactly one line\n", progname, path);
        exit(1);
    }
    *line = lines[0].substr(0, lines[0].find_first_of("\r\n"));
    return true;
}

/* The options a restart passes: the recorded arguments after the program
 * path.  The supervisor writes each argument in double quotes, so the
 * arguments begin at the first blank followed by a quote (a program path
 * with a blank in it stays whole); failing that, at the first blank. */
std::string recorded_arguments(const std::string &line)
{
    size_t at = line.find(" \"");
    if (at == std::string::npos)
        at = line.find(' ');
    return at == std::string::npos ? std::string() : line.substr(at + 1);
}

void do_start(void)
{
    check_log_file();
    long old_pid = 0;
    if (ctl_command != RESTART_COMMAND) {
        old_pid = get_zqpid();
        if (old_pid != 0)
            write_stderr("%s: another zequhub may be running; trying to start zequhub anyway\n",
                         progname);
    }

    if (!post_opts_given) {
        std::string line;
        if (ctl_command == RESTART_COMMAND) {
            if (!read_options_file(postopts_file, &line)) {
                write_stderr("%s: could not read file \"%s\"\n", progname, postopts_file);
                exit(1);
            }
            post_opts = recorded_arguments(line);
        } else if (read_options_file(def_postopts_file, &line))
            post_opts = line;
    }

    std::string zqdata_opt;
    if (ctl_command != RESTART_COMMAND && zqdata_given)
        zqdata_opt = "-D " + shell_quote(zq_data) + " ";

    char exec_path[MAXZQPATH];
    if (zequanto_path == nullptr) {
        int ret =
            find_other_exec(argv0, "zequhub", "zequhub (ZequantoDB) " ZQ_VERSION "\n", exec_path);
        if (ret < 0) {
            char full_path[MAXZQPATH];
            if (find_my_exec(argv0, full_path) < 0)
                snprintf(full_path, sizeof(full_path), "%s", progname);
            if (ret == -1)
                write_stderr("The program \"zequhub\" is needed by %s but was not found in the\n"
                             "same directory as \"%s\".\nCheck your installation.\n",
                             progname, full_path);
            else
                write_stderr("The program \"zequhub\" was found by \"%s\"\n"
                             "but was not the same version as %s.\nCheck your installation.\n",
                             full_path, progname);
            exit(1);
        }
        zequanto_path = exec_path;
    }

    std::string cmd = shell_quote(zequanto_path) + " " + zqdata_opt + post_opts + " < /dev/null ";
    if (log_file != nullptr)
        cmd += ">> " + shell_quote(log_file) + " ";
    cmd += "2>&1";
    StartWatch watch;
    watch.old_pid = old_pid;
    off_t log_start = log_file_size();
    watch.launched = run_start_command(cmd);

    if (old_pid != 0) {
        zq_usleep(1000000);
        if (get_zqpid() == old_pid && refused_by_lock_file(&watch)) {
            write_stderr("%s: could not start zequhub\n", progname);
            show_log_and_exit(log_start);
        }
    }

    if (do_wait) {
        print_msg("waiting for zequhub to start...");
        switch (test_zequhub_connection(&watch)) {
        case StartOutcome::UP:
            break;
        case StartOutcome::ENDED:
            report_ended_server(log_start);
        case StartOutcome::TIMED_OUT:
            printf("could not start zequhub\n");
            exit(1);
        }
        print_msg(" done\n");
        print_msg("zequhub started\n");
    } else
        print_msg("zequhub starting\n");
}

/* A file of the data directory in a MAXZQPATH buffer. */
void data_file_path(char *buf, const char *name)
{
    if (snprintf(buf, MAXZQPATH, "%s/%s", zq_data, name) >= MAXZQPATH) {
        write_stderr("%s: data directory path is too long\n", progname);
        exit(1);
    }
}

/* The state the control file records; -1 when it cannot be read whole
 * or its CRC does not match. */
long cluster_state(void)
{
    char path[MAXZQPATH];
    data_file_path(path, XLOG_CONTROL_FILE);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ControlFileRecord rec;
    ssize_t n = read(fd, &rec, SizeOfControlFile);
    close(fd);
    if (n != ssize_t(SizeOfControlFile) || control_file_crc(&rec) != rec.crc)
        return -1;
    return rec.state;
}

/* A stop that timed out: in smart mode a server in production waits for
 * its sessions, which nothing but their end or a faster mode finishes. */
[[noreturn]] void report_no_shutdown(void)
{
    print_msg(" failed\n");
    write_stderr("%s: zequhub does not shut down\n", progname);
    if (sig == SIGTERM && cluster_state() == CLUSTER_IN_PRODUCTION)
        write_stderr("Sessions are still connected: a smart shutdown waits for them to end, "
                     "and refuses new ones meanwhile.\n"
                     "\"-m fast\" ends them, rolling back their open transactions.\n");
    exit(1);
}

/* A smart or fast stop of a server in production that ended without its
 * shutdown checkpoint (a PANIC on the way): no clean stop. */
void check_clean_shutdown(long state_before)
{
    if (sig == SIGQUIT || state_before != CLUSTER_IN_PRODUCTION)
        return;
    long state = cluster_state();
    if (state == CLUSTER_SHUT_DOWN)
        return;
    print_msg(" failed\n");
    write_stderr("%s: zequhub ended without a clean shutdown (the control file says \"%s\"); "
                 "see the server log; the next start recovers\n",
                 progname, state < 0 ? "unreadable" : ClusterStateName(uint32(state)));
    exit(1);
}

/* Sends the stop signal to the supervisor of the lock file and waits for
 * the file to go; used by stop and restart. */
void signal_and_wait_for_stop(long pid, bool wait)
{
    long state_before = cluster_state();
    if (kill((pid_t)pid, sig) != 0) {
        write_stderr("%s: could not send stop signal (PID: %ld): %s\n", progname, pid,
                     strerror(errno));
        exit(1);
    }
    if (!wait) {
        print_msg("zequhub shutting down\n");
        return;
    }
    print_msg("waiting for zequhub to shut down...");
    int cnt;
    for (cnt = 0; cnt < wait_seconds; cnt++) {
        if (get_zqpid() == 0)
            break;
        print_msg(".");
        zq_usleep(1000000);
    }
    if (get_zqpid() != 0)
        report_no_shutdown();
    check_clean_shutdown(state_before);
    print_msg(" done\n");
    printf("zequhub stopped\n");
}

void report_no_pid_file(void)
{
    write_stderr("%s: PID file \"%s\" does not exist\n", progname, pid_file);
    write_stderr("Is zequhub running?\n");
}

void do_stop(void)
{
    long pid = get_zqpid();
    if (pid == 0) {
        report_no_pid_file();
        exit(1);
    }
    if (pid < 0) {
        write_stderr("%s: cannot stop zequhub; zequanto is running (PID: %ld)\n", progname, -pid);
        exit(1);
    }
    signal_and_wait_for_stop(pid, do_wait);
}

void do_restart(void)
{
    long pid = get_zqpid();
    if (pid == 0) {
        report_no_pid_file();
        write_stderr("starting zequhub anyway\n");
        do_start();
        return;
    }
    long abspid = pid < 0 ? -pid : pid;
    if (zequhub_is_alive(abspid)) {
        if (pid < 0) {
            write_stderr("%s: cannot restart zequhub; zequanto is running (PID: %ld)\n", progname,
                         abspid);
            write_stderr("Please terminate zequanto and try again.\n");
            exit(1);
        }
        check_log_file(); /* before the server is stopped */
        signal_and_wait_for_stop(pid, true);
    } else {
        write_stderr("%s: old zequhub process (PID: %ld) seems to be gone\n", progname, abspid);
        write_stderr("starting zequhub anyway\n");
    }
    do_start();
}

void do_reload(void)
{
    long pid = get_zqpid();
    if (pid == 0) {
        report_no_pid_file();
        exit(1);
    }
    if (pid < 0) {
        write_stderr("%s: cannot reload zequhub; zequanto is running (PID: %ld)\n", progname, -pid);
        write_stderr("Please terminate zequanto and try again.\n");
        exit(1);
    }
    if (kill((pid_t)pid, SIGHUP) != 0) {
        write_stderr("%s: could not send reload signal (PID: %ld): %s\n", progname, pid,
                     strerror(errno));
        exit(1);
    }
    print_msg("zequhub signaled\n");
}

void do_status(void)
{
    long pid = get_zqpid();
    if (pid < 0 && zequhub_is_alive(-pid)) {
        printf("%s: a standalone backend \"zequanto\" is running (PID: %ld)\n", progname, -pid);
        exit(0);
    }
    if (pid > 0 && zequhub_is_alive(pid)) {
        printf("%s: zequhub is running (PID: %ld)\n", progname, pid);
        std::vector<std::string> lines;
        if (read_lines(postopts_file, &lines))
            for (const std::string &line : lines)
                fputs(line.c_str(), stdout);
        exit(0);
    }
    printf("%s: neither zequhub nor zequanto running\n", progname);
    exit(1);
}

struct SignalName {
    const char *name;
    int signo;
};
const SignalName kSignals[] = {{"HUP", SIGHUP},   {"INT", SIGINT},   {"QUIT", SIGQUIT},
                               {"ABRT", SIGABRT}, {"TERM", SIGTERM}, {"USR1", SIGUSR1},
                               {"USR2", SIGUSR2}};

int signal_by_name(const char *name)
{
    for (const SignalName &s : kSignals)
        if (strcmp(name, s.name) == 0)
            return s.signo;
    write_stderr("%s: unrecognized signal name \"%s\"\n", progname, name);
    hint_and_exit();
}

void do_kill(void)
{
    int signo = signal_by_name(kill_signame);
    if (kill((pid_t)kill_pid, signo) != 0) {
        write_stderr("%s: could not send signal %d (PID: %ld): %s\n", progname, signo, kill_pid,
                     strerror(errno));
        exit(1);
    }
}

void set_mode(const char *mode)
{
    if (strcmp(mode, "s") == 0 || strcmp(mode, "smart") == 0)
        sig = SIGTERM;
    else if (strcmp(mode, "f") == 0 || strcmp(mode, "fast") == 0)
        sig = SIGINT;
    else if (strcmp(mode, "i") == 0 || strcmp(mode, "immediate") == 0)
        sig = SIGQUIT;
    else {
        write_stderr("%s: unrecognized shutdown mode \"%s\"\n", progname, mode);
        hint_and_exit();
    }
}

void set_data_dir(const char *dir)
{
    char buf[MAXZQPATH];
    snprintf(buf, sizeof(buf), "%s", dir);
    canonicalize_path(buf);
    setenv("ZQDATA", buf, 1);
    zqdata_given = true;
}

/* One operation word at argv[*i]; "kill" takes the next two words. */
void operation_word(int argc, char *argv[], int *i)
{
    const char *word = argv[*i];
    if (ctl_command != NO_COMMAND) {
        write_stderr("%s: too many command-line arguments (first is \"%s\")\n", progname, word);
        hint_and_exit();
    }
    static const struct {
        const char *word;
        CtlCommand cmd;
    } kWords[] = {{"start", START_COMMAND},     {"stop", STOP_COMMAND},
                  {"restart", RESTART_COMMAND}, {"reload", RELOAD_COMMAND},
                  {"status", STATUS_COMMAND},   {"kill", KILL_COMMAND}};
    for (const auto &w : kWords)
        if (strcmp(word, w.word) == 0)
            ctl_command = w.cmd;
    if (ctl_command == NO_COMMAND) {
        write_stderr("%s: unrecognized operation mode \"%s\"\n", progname, word);
        hint_and_exit();
    }
    if (ctl_command == KILL_COMMAND) {
        if (argc - *i < 3) {
            write_stderr("%s: missing arguments for kill mode\n", progname);
            hint_and_exit();
        }
        kill_signame = argv[++*i];
        kill_pid = atol(argv[++*i]);
    }
}

void parse_arguments(int argc, char *argv[])
{
    static const struct option long_options[] = {{"log", required_argument, nullptr, 'l'},
                                                 {"mode", required_argument, nullptr, 'm'},
                                                 {"zqdata", required_argument, nullptr, 'D'},
                                                 {"silent", no_argument, nullptr, 's'},
                                                 {nullptr, 0, nullptr, 0}};
    opterr = 0;
    optind = 1;
    while (optind < argc) {
        int c;
        while ((c = getopt_long(argc, argv, "D:l:m:N:o:p:P:sU:wW", long_options, nullptr)) != -1) {
            switch (c) {
            case 'D':
                set_data_dir(optarg);
                break;
            case 'l':
                log_file = optarg;
                break;
            case 'm':
                set_mode(optarg);
                break;
            case 'o':
                post_opts = optarg;
                post_opts_given = true;
                break;
            case 'p':
                zequanto_path = optarg;
                break;
            case 's':
                silent_mode = true;
                break;
            case 'w':
                do_wait = true;
                wait_set = true;
                break;
            case 'W':
                do_wait = false;
                wait_set = true;
                break;
            case 'N':
            case 'P':
            case 'U':
                break; /* accepted, no effect */
            default: {
                const char *bad = argv[optind - 1];
                char shortopt[3] = {'-', (char)optopt, '\0'};
                write_stderr("%s: invalid option %s\n", progname,
                             strncmp(bad, "--", 2) == 0 || optopt == 0 ? bad : shortopt);
                hint_and_exit();
            }
            }
        }
        if (optind < argc) {
            operation_word(argc, argv, &optind);
            optind++;
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    progname = get_progname(argv[0]);
    set_zqlocale_zqservice(argv[0], "zq_service");
    argv0 = argv[0];
    umask(077);

    if (argc > 1) {
        if (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0 ||
            strcmp(argv[1], "-?") == 0) {
            do_help();
            exit(0);
        }
        if (strcmp(argv[1], "-V") == 0 || strcmp(argv[1], "--version") == 0) {
            printf("%s (ZequantoDB) %s\n", progname, ZQ_VERSION);
            exit(0);
        }
    }

    if (geteuid() == 0) {
        write_stderr("%s: cannot be run as root\n"
                     "Please log in (using, e.g., \"su\") as the (unprivileged) user that will\n"
                     "own the server process.\n",
                     progname);
        exit(1);
    }

    parse_arguments(argc, argv);
    if (ctl_command == NO_COMMAND) {
        write_stderr("%s: no operation specified\n", progname);
        hint_and_exit();
    }

    const char *env = getenv("ZQDATA");
    if (env != nullptr && env[0] != '\0') {
        snprintf(zq_data, sizeof(zq_data), "%s", env);
        canonicalize_path(zq_data);
        have_data = true;
    }
    if (!have_data && ctl_command != KILL_COMMAND) {
        write_stderr("%s: no database directory specified and environment variable ZQDATA unset\n",
                     progname);
        hint_and_exit();
    }

    if (!wait_set)
        do_wait = ctl_command == STOP_COMMAND;

    data_file_path(def_postopts_file, "zequhub.opts.default");
    data_file_path(postopts_file, "zequhub.opts");
    data_file_path(pid_file, "zequhub.pid");
    data_file_path(conf_file, "zequantodb.conf");

    switch (ctl_command) {
    case START_COMMAND:
        do_start();
        break;
    case STOP_COMMAND:
        do_stop();
        break;
    case RESTART_COMMAND:
        do_restart();
        break;
    case RELOAD_COMMAND:
        do_reload();
        break;
    case STATUS_COMMAND:
        do_status();
        break;
    case KILL_COMMAND:
        do_kill();
        break;
    case NO_COMMAND:
        break;
    }
    return 0;
}
