/*
 * Prompts (see prompt.h).  The result is built piece by piece in a static
 * buffer of MAX_PROMPT_SIZE characters; every piece is cut to the room
 * left, so the prompt is always terminated.
 */
#include "clients/zqsh/prompt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clients/zqsh/common.h"
#include "clients/zqsh/settings.h"

namespace
{

// Expands the prompt template held in a variable into the text to show before the next input line.
// get_prompt chooses the variable by status, copies ordinary characters and hands each escape to
// escape_piece, which moves the shared cursor past it and asks the small helpers for host, input
// state, transaction state or command output. They read the connection and the variables from pset
// and cope with a null connection. Expanding a template can run a shell command, and each call
// overwrites the buffer returned by the one before.
constexpr size_t MAX_PROMPT_SIZE = 256;
/* The default socket directory, shown as plain "[local]". */
const char DEFAULT_SOCKET_DIR[] = "/tmp";

/* The host part of %M and %m. */
std::string host_piece(bool short_form)
{
    if (pset.conn == nullptr)
        return "";
    const char *host = WZhost(pset.conn);
    // A host that is missing, empty or starts with a slash counts as a local socket. With "/tmp"
    // both forms give "[local]"; with "/var/run" the long form gives "[local:/var/run]" and the
    // short one still "[local]".
    if (host == nullptr || host[0] == '\0' || host[0] == '/') {
        if (short_form || host == nullptr || host[0] == '\0' ||
            strcmp(host, DEFAULT_SOCKET_DIR) == 0)
            return "[local]";
        return std::string("[local:") + host + "]";
    }
    std::string name = host;
    // Cuts at the first dot, so "alpha.beta" becomes "alpha". Without a dot find returns npos and
    // substr keeps the whole name.
    if (short_form)
        name = name.substr(0, name.find('.'));
    return name;
}

/* The first line of a shell command's output (at most 254 bytes). */
std::string command_output(const std::string &cmd)
{
    // Flushes pending output first, so that text already written appears before anything the
    // command itself writes to the terminal.
    fflush(nullptr);
    FILE *fd = popen(cmd.c_str(), "r");
    if (fd == nullptr)
        return "";
    char buf[MAX_PROMPT_SIZE - 1];
    std::string out;
    if (fgets(buf, sizeof buf, fd) != nullptr) {
        out = buf;
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
    }
    pclose(fd);
    return out;
}

/* %R: what the input so far leaves open. */
std::string status_piece(PromptStatus status)
{
    switch (status) {
    case PROMPT_READY:
        // The missing connection is tested first, so "!" wins over the single-line mark.
        if (pset.conn == nullptr)
            return "!";
        return GetVariableBool(pset.vars, "SINGLELINE") ? "^" : "=";
    case PROMPT_CONTINUE:
        return "-";
    case PROMPT_COMMENT:
        return "*";
    case PROMPT_SINGLEQUOTE:
        return "'";
    case PROMPT_DOUBLEQUOTE:
        return "\"";
    case PROMPT_DOLLARQUOTE:
        return "$";
    case PROMPT_PAREN:
        return "(";
    case PROMPT_COPY:
        break;
    }
    return "";
}

std::string transaction_piece()
{
    if (pset.conn == nullptr)
        return "?";
    switch (WZtransactionStatus(pset.conn)) {
    case WZTRANS_IDLE:
        return "";
    case WZTRANS_ACTIVE:
    case WZTRANS_INTRANS:
        return "*";
    case WZTRANS_INERROR:
        return "!";
    default:
        return "?";
    }
}

/* The piece of the escape at *p (just after the "%"); advances *p past
 * everything the escape used. */
std::string escape_piece(const char **p, PromptStatus status)
{
    const char *db = pset.conn != nullptr ? WZdb(pset.conn) : nullptr;
    std::string piece;
    switch (**p) {
    case '/':
        if (db != nullptr)
            piece = db;
        break;
    case '~':
        if (db != nullptr) {
            const char *user = WZuser(pset.conn);
            const char *envdb = getenv("ZQDATABASE");
            // The tilde stands for a default database: one named like the user or like ZQDATABASE.
            // Otherwise the full name is shown.
            if ((user != nullptr && strcmp(db, user) == 0) ||
                (envdb != nullptr && strcmp(db, envdb) == 0))
                piece = "~";
            else
                piece = db;
        }
        break;
    case 'M':
    case 'm':
        piece = host_piece(**p == 'm');
        break;
    case '>':
        if (pset.conn != nullptr && WZport(pset.conn) != nullptr)
            piece = WZport(pset.conn);
        break;
    case 'n':
        if (const char *user = session_username())
            piece = user;
        break;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7': {
        char *end;
        // strtol takes the whole run of octal digits and leaves end behind it: "%033[" yields the
        // character 27 and continues at "[". The direct return skips the common advance below,
        // which would swallow that next character.
        piece = std::string(1, (char)strtol(*p, &end, 8));
        *p = end;
        return piece;
    }
    case 'R':
        piece = status_piece(status);
        break;
    case 'x':
        piece = transaction_piece();
        break;
    case '#':
        piece = is_superuser() ? "#" : ">";
        break;
    case '?':
        break;
    case '`': {
        const char *start = *p + 1;
        const char *end = strchr(start, '`');
        // Without a closing backquote the rest of the template is the command, and the cursor
        // lands on the terminating null, which ends the loop in get_prompt. The variable escape
        // below treats a missing colon alike.
        std::string cmd = end != nullptr ? std::string(start, end) : std::string(start);
        piece = command_output(cmd);
        *p = end != nullptr ? end + 1 : start + strlen(start);
        return piece;
    }
    case ':': {
        const char *start = *p + 1;
        const char *end = strchr(start, ':');
        std::string name = end != nullptr ? std::string(start, end) : std::string(start);
        if (const char *val = GetVariable(pset.vars, name.c_str()))
            piece = val;
        *p = end != nullptr ? end + 1 : start + strlen(start);
        return piece;
    }
    case '[':
        piece = "\001"; /* the line editor's start of non-printing text */
        break;
    case ']':
        piece = "\002";
        break;
    // An unknown escape yields its own character, which is also how "%%" produces a single percent
    // sign.
    default:
        piece = std::string(1, **p);
        break;
    }
    (*p)++;
    return piece;
}

} // namespace

char *get_prompt(PromptStatus status)
{
    static char destination[MAX_PROMPT_SIZE + 1];
    const char *prompt_name;
    switch (status) {
    case PROMPT_READY:
        prompt_name = "PROMPT1";
        break;
    case PROMPT_COPY:
        prompt_name = "PROMPT3";
        break;
    default:
        prompt_name = "PROMPT2";
        break;
    }
    destination[0] = '\0';
    const char *p = GetVariable(pset.vars, prompt_name);
    size_t len = 0;
    while (p != nullptr && *p != '\0' && len < MAX_PROMPT_SIZE) {
        std::string piece;
        // A percent sign that ends the template has no escape character after it and is copied as
        // it stands; this also keeps escape_piece from stepping past the terminator.
        if (*p == '%' && p[1] != '\0') {
            p++;
            piece = escape_piece(&p, status);
            if (piece.size() > MAX_PROMPT_SIZE)
                piece.resize(MAX_PROMPT_SIZE);
        } else {
            piece = std::string(1, *p++);
        }
        size_t room = MAX_PROMPT_SIZE - len;
        // Never copies more than the room left: at len 250 a piece of 10 characters is cut to 6.
        // The array's extra byte then takes the terminator at index 256.
        size_t n = piece.size() < room ? piece.size() : room;
        memcpy(destination + len, piece.data(), n);
        len += n;
        destination[len] = '\0';
    }
    return destination;
}
