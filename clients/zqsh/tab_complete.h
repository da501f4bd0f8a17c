/*
 * Tab completion of SQL and backslash commands in the line editor.
 */
#ifndef ZQ_ZQSH_TAB_COMPLETE_H
#define ZQ_ZQSH_TAB_COMPLETE_H

/* Installs the completion hooks of the line editor. */
void initialize_readline(void);

#endif
