/*
 * Names in line-oriented script text (see scriptlines.h).
 */
#include "clients/common/scriptlines.h"

#include <cstring>

void appendSingleLine(WZExpBuffer buf, const char *text)
{
    // Each byte is mapped on its own, so a CR LF pair becomes two blanks and the text keeps its
    // length.
    for (const char *p = text; *p != '\0'; p++)
        appendWZExpBufferChar(buf, *p == '\n' || *p == '\r' ? ' ' : *p);
}

bool nameBreaksLine(const char *name)
{
    return strpbrk(name, "\r\n") != nullptr;
}

void appendLineBreakRefusal(WZExpBuffer buf, const char *kind, const char *name)
{
    appendWZExpBuffer(buf, "%s name \"", kind);
    // The escapes keep the message itself on one line; a backslash already in the name is copied
    // as it is, not doubled.
    for (const char *p = name; *p != '\0'; p++) {
        if (*p == '\n')
            appendWZExpBufferStr(buf, "\\n");
        else if (*p == '\r')
            appendWZExpBufferStr(buf, "\\r");
        else
            appendWZExpBufferChar(buf, *p);
    }
    appendWZExpBufferStr(buf, "\" contains a newline or carriage return, which the script "
                              "cannot hold\n");
}
