/*
 * Quoting of file names for command lines run through the shell (the
 * server programs that setupbase and zq_service start with popen/system).
 * A name is wrapped in single quotes, each single quote in it written as
 * '\'', so no character of it ($, `, ", \, blanks) means anything to the
 * shell.
 */
#ifndef ZQ_CLIENTS_SHELL_QUOTE_H
#define ZQ_CLIENTS_SHELL_QUOTE_H

#include <string>

std::string shell_quote(const char *text);

#endif
