/*
 * A quote-aware tokenizer for the arguments of commands that parse their
 * own text (\copy, large objects).
 */
#ifndef ZQ_ZQSH_STRINGUTILS_H
#define ZQ_ZQSH_STRINGUTILS_H

/* The next token of s (a new scan) or of the last scan (s null); null at
 * the end.  Tokens are separated by characters of whitespace; each
 * character of delim is a token of its own; a character of quote starts a
 * token up to the matching quote (escape skips the next character, a
 * doubled quote is part of the token), with the quotes removed when
 * del_quotes is set.  The result points into a working copy that the next
 * scan replaces. */
char *strtokx(const char *s, const char *whitespace, const char *delim, const char *quote,
              char escape, bool del_quotes, int encoding);
/* In place: drops the surrounding quotes, undoubles doubled quotes and
 * drops escape characters. */
void strip_quotes(char *source, char quote, char escape, int encoding);

#endif
