/*
 * The table of SQL syntax help that \h shows, generated at build time from
 * clients/zqsh/sql_help.txt by scripts/gen/sql_help.py.
 */
#ifndef ZQ_ZQSH_SQL_HELP_H
#define ZQ_ZQSH_SQL_HELP_H

struct SqlHelpEntry {
    const char *cmd;    /* the command's name, upper case */
    const char *help;   /* one-line description */
    const char *syntax; /* synopsis lines, without a final newline */
};

/* In the order \h lists them; ended by an entry with a null name. */
extern const SqlHelpEntry QL_HELP[];
extern const int QL_HELP_COUNT;

#endif
