/*
 * Internal interface of the raw parser: what the scanner (scan.l), the
 * grammar (gram.y) and the driver (parser.cpp) share.  Not for other modules;
 * they use parser.h and scansup.h.  The names live in namespace zq_parser so
 * that the generic yylex and yyerror of the generated code never meet those
 * of another scanner or of a loadable module.
 */
#ifndef ZQ_PARSER_GRAMPARSE_H
#define ZQ_PARSER_GRAMPARSE_H

#include "server/nodes/nodes.h"

/* Token codes (TK_...), the semantic value type and gram_yyparse. */
#include "server/parser/gram.hpp"

namespace zq_parser
{

/* The scanner (scan.l). */
void scanner_init(const char *str);
void scanner_finish(void);
int base_yylex(void);
/* Raises the syntax ERROR for message at the current token; never returns. */
[[noreturn]] void yyerror(const char *message);

/* The lookahead filter between scanner and grammar (parser.cpp). */
int yylex(void);

/* Resets the grammar's state before a parse (parser.cpp). */
void parser_init(void);

/* Encoding services of the scanner (scansup.cpp). */

/* Number of characters in the first len bytes of s (database encoding). */
int scanner_mbstrlen(const char *s, int len);
/* Refuses (ERROR 22021) a literal whose escapes produced a zero byte or a
 * byte sequence that is invalid in the database encoding; cursorpos is the
 * literal's position for the report. */
void scanner_check_literal(const char *s, int len, int cursorpos);
/* Whether a multibyte character of the client or the database encoding
 * can end in a backslash byte, so that \' might be half of a character. */
bool scanner_backslash_unsafe(void);

} // namespace zq_parser

#endif
