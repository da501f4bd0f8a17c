/*
 * EXPLAIN: whether EXPLAIN VERBOSE indents the plan's text form.  Least
 * version in explain_stub.cpp until EXPLAIN exists.
 */
#ifndef ZQ_COMMANDS_EXPLAIN_H
#define ZQ_COMMANDS_EXPLAIN_H

extern bool Explain_pretty_print;

#endif
