/*
 * The interrupt key.
 *
 * The handler never jumps: jumping over C++ frames and the line editor is
 * undefined.  It only sets cancel_pressed and, while a statement runs
 * (a cancel object exists), sends a cancel request and says so with plain
 * writes.  The readers notice the flag: line input drops the partial line,
 * the main loop stops a script.  While simple_prompt reads a password the
 * handler does nothing.
 *
 * The cancel object is replaced so that the handler always sees either the
 * old or the new one, never a freed one: the pointer is swapped first and
 * the old object freed afterwards (the handler cannot run in between in a
 * way that sees the freed object, since it runs on this same thread).
 */
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "clients/common/sprompt.h"
#include "clients/zqsh/common.h"
#include "clients/zqsh/settings.h"

volatile sig_atomic_t cancel_pressed = false;

namespace
{

WZcancelHandle *volatile cancelConn = nullptr;

void write_stderr(const char *text)
{
    (void)!write(STDERR_FILENO, text, strlen(text));
}

void replace_cancel(WZcancelHandle *fresh)
{
    WZcancelHandle *old = cancelConn;
    cancelConn = fresh;
    if (old != nullptr)
        WZfreeCancel(old);
}

} // namespace

void handle_sigint(int)
{
    int save_errno = errno;
    if (prompt_state) {
        errno = save_errno;
        return;
    }
    cancel_pressed = true;
    WZcancelHandle *cancel = cancelConn;
    if (cancel != nullptr) {
        char errbuf[256];
        if (WZcancel(cancel, errbuf, sizeof errbuf)) {
            write_stderr("Cancel request sent\n");
        } else {
            write_stderr("Could not send cancel request: ");
            write_stderr(errbuf);
        }
    }
    errno = save_errno;
}

void setup_cancel_handler(void)
{
    struct sigaction act;
    memset(&act, 0, sizeof act);
    act.sa_handler = handle_sigint;
    sigemptyset(&act.sa_mask);
    /* Other system calls restart; the waits of line input (ppoll) are
     * never restarted, so they see the flag at once. */
    act.sa_flags = SA_RESTART;
    sigaction(SIGINT, &act, nullptr);
}

void SetCancelConn(void)
{
    replace_cancel(pset.conn != nullptr ? WZgetCancel(pset.conn) : nullptr);
}

void ResetCancelConn(void)
{
    replace_cancel(nullptr);
}
