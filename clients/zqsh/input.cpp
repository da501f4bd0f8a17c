/*
 * Line input and history (see input.h).
 *
 * Interactive lines are read with the line editor's callback interface in
 * a ppoll loop, SIGINT blocked except inside ppoll: the interrupt handler
 * only sets cancel_pressed, ppoll returns, and the partial line is dropped
 * (the caller then shows a fresh prompt).  The editor catches no signals
 * itself.  Without the editor the same loop waits before reading the
 * terminal, so the interrupt key works there too.
 *
 * The history is read at start-up and written at exit to ~/.zqsh_history
 * (or HISTFILE) with mode 0600; it only ever holds lines typed at the
 * prompt, never what simple_prompt reads (passwords).
 */
#include "clients/zqsh/input.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <readline/history.h>
#include <readline/readline.h>

#include "clients/zqsh/common.h"
#include "clients/zqsh/settings.h"
#include "clients/zqsh/tab_complete.h"
#include "port/path.h"

namespace
{

bool useReadline = false;
bool useHistory = false;
char *zqsh_history = nullptr;
char *prev_hist = nullptr; /* the last line added, for ignoredups */

/* The line the editor delivered; set by the callback. */
char *rl_result = nullptr;
bool rl_done = false;

void line_handler(char *line)
{
    rl_result = line;
    rl_done = true;
    rl_callback_handler_remove();
}

/* Waits until fd is readable with SIGINT deliverable; false when the
 * interrupt key was pressed or the wait failed.  SIGINT must be blocked
 * by the caller; orig is the mask to wait with. */
bool wait_for_input(int fd, const sigset_t *orig)
{
    for (;;) {
        if (cancel_pressed)
            return false;
        struct pollfd pfd = {fd, POLLIN, 0};
        int rc = ppoll(&pfd, 1, nullptr, orig);
        if (rc > 0)
            return true;
        if (rc < 0 && errno != EINTR)
            return false;
    }
}

struct SigintBlock {
    sigset_t orig;
    SigintBlock()
    {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGINT);
        sigprocmask(SIG_BLOCK, &block, &orig);
    }
    ~SigintBlock() { sigprocmask(SIG_SETMASK, &orig, nullptr); }
};

char *readline_interruptible(const char *prompt)
{
    SigintBlock blocked;
    rl_done = false;
    rl_result = nullptr;
    rl_callback_handler_install(prompt, line_handler);
    while (!rl_done) {
        if (!wait_for_input(fileno(rl_instream != nullptr ? rl_instream : stdin), &blocked.orig)) {
            if (!cancel_pressed) {
                /* the terminal failed: treat as the end of input */
                rl_callback_handler_remove();
                return nullptr;
            }
            /* Interrupted: forget the partial line. */
            rl_replace_line("", 0);
            rl_free_line_state();
            rl_callback_sigcleanup();
            rl_callback_handler_remove();
            return nullptr;
        }
        rl_callback_read_char();
    }
    return rl_result;
}

/* Reads a line from the terminal without the editor. */
char *gets_basic(const char *prompt)
{
    fputs(prompt, stdout);
    fflush(stdout);
    {
        SigintBlock blocked;
        if (!wait_for_input(fileno(stdin), &blocked.orig) && cancel_pressed)
            return nullptr;
    }
    return gets_fromFile(stdin);
}

void add_to_history(const char *line)
{
    if (!useHistory || line[0] == '\0')
        return;
    int hist_control = GetHistControlConfig();
    if ((hist_control & hctl_ignorespace) && line[0] == ' ')
        return;
    if ((hist_control & hctl_ignoredups) && prev_hist != nullptr && strcmp(prev_hist, line) == 0)
        return;
    free(prev_hist);
    prev_hist = zq_strdup(line);
    add_history(line);
}

/* Writes the history; the file gets mode 0600 whatever the umask. */
bool write_history_file(const char *fname, bool private_file)
{
    mode_t old_umask = umask(077);
    int rc = write_history(fname);
    umask(old_umask);
    if (rc == 0 && private_file)
        chmod(fname, 0600);
    if (rc != 0) {
        zqsh_error("could not save history to file \"%s\": %s\n", fname, strerror(rc));
        /* Like every output that could not be written, a failure of the run. */
        pset.output_failed = true;
        return false;
    }
    return true;
}

} // namespace

char *gets_interactive(const char *prompt)
{
    char *line = useReadline ? readline_interruptible(prompt) : gets_basic(prompt);
    if (line != nullptr)
        add_to_history(line);
    return line;
}

char *gets_fromFile(FILE *source)
{
    std::string buffer;
    char piece[1024];
    for (;;) {
        if (fgets(piece, sizeof piece, source) == nullptr) {
            if (ferror(source) && errno == EINTR && !cancel_pressed) {
                clearerr(source);
                continue;
            }
            break;
        }
        buffer += piece;
        if (!buffer.empty() && buffer.back() == '\n') {
            buffer.pop_back();
            return zq_strdup(buffer.c_str());
        }
    }
    if (buffer.empty())
        return nullptr;
    return zq_strdup(buffer.c_str());
}

void initializeInput(int flags)
{
    if (flags & INPUT_USE_READLINE) {
        useReadline = true;
        rl_readline_name = "zqsh";
        rl_catch_signals = 0;
        rl_catch_sigwinch = 1;
        initialize_readline();
        useHistory = true;
        if (GetVariable(pset.vars, "HISTSIZE") == nullptr)
            SetVariable(pset.vars, "HISTSIZE", "500");
        using_history();
        const char *histfile = GetVariable(pset.vars, "HISTFILE");
        if (histfile != nullptr) {
            zqsh_history = zq_strdup(histfile);
            expand_tilde(&zqsh_history);
        } else {
            char home[MAXZQPATH];
            if (get_home_path(home)) {
                std::string path = std::string(home) + "/.zqsh_history";
                zqsh_history = zq_strdup(path.c_str());
            }
        }
        if (zqsh_history != nullptr)
            read_history(zqsh_history);
    }
    atexit(finishInput);
}

void finishInput(void)
{
    if (useHistory && zqsh_history != nullptr) {
        int hist_size = GetVariableNum(pset.vars, "HISTSIZE", -1, -1, true);
        if (hist_size >= 0)
            stifle_history(hist_size);
        write_history_file(zqsh_history, true);
        free(zqsh_history);
        zqsh_history = nullptr;
    }
}

bool saveHistory(const char *fname)
{
    if (!useHistory || fname == nullptr)
        return false;
    return write_history_file(fname, false);
}

int GetHistControlConfig(void)
{
    const char *var = GetVariable(pset.vars, "HISTCONTROL");
    if (var == nullptr)
        return 0;
    if (strcmp(var, "ignorespace") == 0)
        return hctl_ignorespace;
    if (strcmp(var, "ignoredups") == 0)
        return hctl_ignoredups;
    if (strcmp(var, "ignoreboth") == 0)
        return hctl_ignoreboth;
    return 0;
}

void replace_current_history(const char *text)
{
    if (!useHistory || history_length == 0)
        return;
    int where = where_history();
    if (where >= history_length)
        where = history_length - 1;
    HIST_ENTRY *old = replace_history_entry(where, text, nullptr);
    if (old != nullptr)
        free_history_entry(old);
}

void expand_tilde(char **filename)
{
    if (filename == nullptr || *filename == nullptr || (*filename)[0] != '~')
        return;
    char *fn = *filename;
    char *p = fn + 1;
    while (*p != '/' && *p != '\0')
        p++;
    char home[MAXZQPATH];
    home[0] = '\0';
    if (p == fn + 1) {
        if (!get_home_path(home))
            home[0] = '\0';
    } else {
        std::string user(fn + 1, p);
        struct passwd *pw = getpwnam(user.c_str());
        if (pw != nullptr && pw->pw_dir != nullptr) {
            strncpy(home, pw->pw_dir, sizeof home - 1);
            home[sizeof home - 1] = '\0';
        }
    }
    if (home[0] == '\0')
        return;
    std::string expanded = std::string(home) + p;
    *filename = zq_strdup(expanded.c_str());
    free(fn);
}
