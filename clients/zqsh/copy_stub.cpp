/*
 * Stand-in for client-side copy until \copy is built: \copy reports that
 * it is not available yet.  The data transfer of COPY statements is done
 * plainly, line by line through the library (an end marker is sent at the
 * end of the input), so a COPY typed as SQL keeps the connection in step.
 */
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "clients/zqsh/command.h"
#include "clients/zqsh/common.h"
#include "clients/zqsh/copy.h"
#include "clients/zqsh/input.h"
#include "clients/zqsh/prompt.h"
#include "clients/zqsh/settings.h"

namespace
{

constexpr int COPYBUFSIZ = 8192;

} // namespace

bool do_copy(const char *)
{
    return report_held_command("copy");
}

bool handleCopyOut(WZconn *conn, FILE *copystream)
{
    char buf[COPYBUFSIZ];
    for (;;) {
        int ret = WZgetline(conn, buf, sizeof buf);
        if (ret == -1 || strcmp(buf, "\\.") == 0)
            break;
        fputs(buf, copystream);
        if (ret == 0)
            fputc('\n', copystream);
    }
    fflush(copystream);
    int ret = WZendcopy(conn);
    ResetCancelConn();
    return ret == 0;
}

bool handleCopyIn(WZconn *conn, FILE *copystream)
{
    const char *prompt = nullptr;
    if (isatty(fileno(copystream))) {
        if (!quiet_mode())
            puts("Enter data to be copied followed by a newline.\n"
                 "End with a backslash and a period on a line by itself.");
        prompt = get_prompt(PROMPT_COPY);
    }
    bool saw_cr = false;
    uint32_t lines = 0;
    for (;;) {
        if (prompt != nullptr) {
            fputs(prompt, stdout);
            fflush(stdout);
        }
        char *line = gets_fromFile(copystream);
        if (line == nullptr) {
            WZputline(conn, saw_cr ? "\\.\r\n" : "\\.\n");
            if (pset.cur_interactive)
                puts("\\.");
            break;
        }
        lines++;
        size_t len = strlen(line);
        if (len > 0 && line[len - 1] == '\r')
            saw_cr = true;
        bool end_marker = strcmp(line, "\\.") == 0 || strcmp(line, "\\.\r") == 0;
        WZputline(conn, line);
        WZputline(conn, "\n");
        free(line);
        if (end_marker)
            break;
    }
    int ret = WZendcopy(conn);
    pset.line_no += lines;
    return ret == 0;
}
