/* Asking the user for a line, with echo off for passwords. */
#ifndef ZQ_CLIENTS_SPROMPT_H
#define ZQ_CLIENTS_SPROMPT_H

/* True while simple_prompt waits for input (a SIGINT handler checks it). */
extern volatile bool prompt_state;

/* Writes the prompt (when given) to the terminal and reads one line of at
 * most maxlen bytes from it (the rest of a longer line is discarded);
 * without a terminal, standard error and standard input serve.  With echo
 * off the terminal's settings are restored on every way out, also when a
 * signal ends the program.  Returns the line without its newline
 * (malloc'd), or null without memory. */
char *simple_prompt(const char *prompt, int maxlen, bool echo);

#endif
