/*
 * simple_prompt (see sprompt.h).  The terminal is /dev/tty, opened for
 * reading and for writing; when either cannot be opened, standard input
 * and standard error are used.  Echo is turned off through the terminal
 * settings of the input; while it is off, SIGINT, SIGTERM, SIGQUIT and
 * SIGHUP that would end the program are caught just long enough to put the
 * settings back before the program ends the way it would have.
 */
#include "clients/common/sprompt.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <termios.h>

volatile bool prompt_state = false;

namespace
{

/* What the signal handler restores; set before the handlers go in. */
int saved_fd = -1;
struct termios saved_settings;

constexpr int guarded_signals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};
constexpr int NUM_GUARDED = sizeof guarded_signals / sizeof guarded_signals[0];

void restoreAndDie(int signo)
{
    if (saved_fd >= 0)
        tcsetattr(saved_fd, TCSAFLUSH, &saved_settings);
    /* The handler was installed with SA_RESETHAND: this ends the program. */
    raise(signo);
}

/* Catches the signals whose default action would end the program. */
void guardSignals(struct sigaction *old)
{
    for (int i = 0; i < NUM_GUARDED; i++) {
        sigaction(guarded_signals[i], nullptr, &old[i]);
        if (old[i].sa_handler != SIG_DFL || (old[i].sa_flags & SA_SIGINFO) != 0)
            continue; /* the program handles or ignores it itself */
        struct sigaction act;
        memset(&act, 0, sizeof act);
        act.sa_handler = restoreAndDie;
        sigemptyset(&act.sa_mask);
        act.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(guarded_signals[i], &act, nullptr);
    }
}

void unguardSignals(const struct sigaction *old)
{
    for (int i = 0; i < NUM_GUARDED; i++)
        sigaction(guarded_signals[i], &old[i], nullptr);
}

} // namespace

char *simple_prompt(const char *prompt, int maxlen, bool echo)
{
    if (maxlen < 0)
        maxlen = 0;
    char *destination = (char *)malloc((size_t)maxlen + 1);
    if (destination == nullptr)
        return nullptr;
    prompt_state = true;

    FILE *termin = fopen("/dev/tty", "r");
    FILE *termout = fopen("/dev/tty", "w");
    if (termin == nullptr || termout == nullptr) {
        if (termin != nullptr)
            fclose(termin);
        if (termout != nullptr)
            fclose(termout);
        termin = stdin;
        termout = stderr;
    }

    bool restore = false;
    struct sigaction oldActions[NUM_GUARDED];
    if (!echo) {
        struct termios t;
        if (tcgetattr(fileno(termin), &t) == 0) {
            saved_settings = t;
            saved_fd = fileno(termin);
            guardSignals(oldActions);
            restore = true;
            t.c_lflag &= ~(tcflag_t)ECHO;
            tcsetattr(fileno(termin), TCSAFLUSH, &t);
        }
    }

    if (prompt != nullptr) {
        fputs(prompt, termout);
        fflush(termout);
    }

    if (fgets(destination, maxlen + 1, termin) == nullptr)
        destination[0] = '\0';
    size_t length = strlen(destination);
    if (length > 0 && destination[length - 1] != '\n') {
        /* Discard the rest of a line longer than the maximum. */
        char buf[128];
        for (;;) {
            if (fgets(buf, sizeof buf, termin) == nullptr)
                break;
            size_t buflen = strlen(buf);
            if (buflen > 0 && buf[buflen - 1] == '\n')
                break;
        }
    }
    if (length > 0 && destination[length - 1] == '\n')
        destination[length - 1] = '\0';

    if (!echo) {
        if (restore) {
            tcsetattr(fileno(termin), TCSAFLUSH, &saved_settings);
            unguardSignals(oldActions);
            saved_fd = -1;
        }
        fputs("\n", termout);
        fflush(termout);
    }

    if (termin != stdin) {
        fclose(termin);
        fclose(termout);
    }
    prompt_state = false;
    return destination;
}
