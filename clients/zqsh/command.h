/*
 * Backslash commands: reading a command's name, running it, and tidying
 * its remaining arguments.  The commands change print options, manage the
 * query buffer, change the connection, redirect output, run files, the
 * editor and the shell, and call the describe, copy and large-object
 * commands.
 */
#ifndef ZQ_ZQSH_COMMAND_H
#define ZQ_ZQSH_COMMAND_H

#include "clients/common/print.h"
#include "clients/libwz/wzexpbuffer.h"
#include "clients/zqsh/zqscan.h"

/* What a backslash command asks of the main loop. */
enum SlashCommandStatus {
    CMD_UNKNOWN = 0, /* no such command */
    CMD_SEND,        /* run the query buffer now */
    CMD_SKIP_LINE,   /* done */
    CMD_TERMINATE,   /* leave the loop */
    CMD_NEWEDIT,     /* the query buffer was edited: lex it again */
    CMD_ERROR
};

/* Reads and runs the command after a backslash; query_buf may be null
 * (a single command from -c). */
SlashCommandStatus HandleSlashCmds(ZqshScanState scan_state, WZExpBuffer query_buf);
SlashCommandStatus exec_command(const char *cmd, ZqshScanState scan_state, WZExpBuffer query_buf);

/* print_settings.cpp: changes one print option; false on a bad parameter
 * or value.  Messages are printed unless quiet. */
bool do_pset(const char *param, const char *value, PrintQueryOptions *popt, bool quiet);
/* The name of a format ("aligned", ...). */
const char *_align2string(PrintFormat in);

/* Connects to another database and/or as another user; an empty name
 * keeps the current one, null takes the library default. */
bool do_connect(const char *new_dbname, const char *new_user);

/* edit.cpp: the editor and the shell. */
bool do_edit(const char *filename_arg, WZExpBuffer query_buf);
bool editFile(const char *fname);
bool do_shell(const char *command);

#endif
