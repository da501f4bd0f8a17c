/*
 * Help texts: the command-line usage (--help), the summary of backslash
 * commands (\?) and the SQL syntax help (\h).
 */
#ifndef ZQ_ZQSH_HELP_H
#define ZQ_ZQSH_HELP_H

void usage(void);
/* Both go through the table printer's pager rule. */
void slashUsage(unsigned short pager);
void showSqlHelp(const char *topic, unsigned short pager);
/* Prints the distribution terms (\copyright). */
void print_copyright(void);

#endif
