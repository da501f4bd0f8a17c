/*
 * Stand-in for tab completion until it is built: the line editor keeps its
 * own file-name completion.
 */
#include "clients/zqsh/tab_complete.h"

void initialize_readline(void) {}
