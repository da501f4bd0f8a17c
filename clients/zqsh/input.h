/*
 * Line input: the line editor with its history when the terminal is
 * interactive, plain reading otherwise; tilde expansion of file names.
 */
#ifndef ZQ_ZQSH_INPUT_H
#define ZQ_ZQSH_INPUT_H

#include <cstdio>

/* Flag of initializeInput: use the line editor. */
constexpr int INPUT_USE_READLINE = 1;

/* History control values (bit flags). */
constexpr int hctl_ignorespace = 1;
constexpr int hctl_ignoredups = 2;
constexpr int hctl_ignoreboth = hctl_ignorespace | hctl_ignoredups;

/* The next line typed (malloc'd), or null at end of input or when the
 * interrupt key was pressed (cancel_pressed tells which); a typed line
 * goes into the history. */
char *gets_interactive(const char *prompt);
/* One line of any length without its newline (malloc'd); a last line
 * without newline is returned too; null at end of input. */
char *gets_fromFile(FILE *source);

void initializeInput(int flags);
/* Saves the history (limited to HISTSIZE entries); runs at exit. */
void finishInput(void);
/* Writes the history to the file; false without history or on failure. */
bool saveHistory(const char *fname);
int GetHistControlConfig(void);
/* Replaces the history entry being edited (after \e). */
void replace_current_history(const char *text);

/* "~" or "~user" at the start of *filename becomes the home directory. */
void expand_tilde(char **filename);

#endif
