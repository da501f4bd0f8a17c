/*
 * Names from the catalogs in lines that another program reads back one
 * line at a time: the comment lines of a dump script (the SQL scanner ends
 * a "--" comment at a CR or an LF, so a name holding one would start a
 * statement of its own), the lines of zq_import's listing (a list file
 * names one entry per line), and the backslash-command lines of a script
 * (zqsh ends a command at the line end, where no quoting helps).  Comment
 * and listing lines carry such a name with the two characters made blanks;
 * a meta-command cannot carry it at all, so the programs refuse it.
 */
#ifndef ZQ_CLIENTS_SCRIPTLINES_H
#define ZQ_CLIENTS_SCRIPTLINES_H

#include "clients/libwz/wzexpbuffer.h"

/* Appends the text with every CR and LF turned into a blank. */
void appendSingleLine(WZExpBuffer buf, const char *text);

/* True when the name holds a CR or an LF. */
bool nameBreaksLine(const char *name);

/* Appends the refusal of such a name, ending in a newline:
 * "<kind> name \"...\" contains a newline or carriage return, which the
 * script cannot hold", the name shown with \n and \r for the two. */
void appendLineBreakRefusal(WZExpBuffer buf, const char *kind, const char *name);

#endif
