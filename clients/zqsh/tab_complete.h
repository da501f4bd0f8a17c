/*
 * Tab completion of SQL and backslash commands in the line editor.
 *
 * On the completion key the line editor calls zqsh_completion, which looks
 * at up to five words before the word under the cursor, walks the rules
 * (tab_complete_rules.cpp: the first that applies wins) and produces the
 * candidates from one source: a list of keywords, a constant, a catalog
 * query (plain, or schema-aware with "schema." prefixes), the file names
 * of the current directory, or the kinds of object that follow CREATE.
 * When no rule applies nothing is offered (and no file names either).
 *
 * Catalog queries go to the terminal's connection only while it is good
 * and no transaction is in the failed state; they are read-only, limited
 * to completion_max_records rows, and their errors are silent.  The text
 * typed and the words it looks at reach the SQL only inside escaped
 * literals (literal.h).
 */
#ifndef ZQ_ZQSH_TAB_COMPLETE_H
#define ZQ_ZQSH_TAB_COMPLETE_H

#include "clients/libwz/libwz.h"

/* Installs the completion hooks of the line editor. */
void initialize_readline(void);

/* The line editor's completion callback: the candidates for text (the
 * line's characters from start to end), or null. */
char **zqsh_completion(const char *text, int start, int end);

namespace zq_complete
{

/* A catalog query that offers names and "schema." prefixes: the catalog
 * with its alias, an optional selection condition, the visibility
 * condition, the namespace column, the result expression and an optional
 * qualified result expression (null: the result). */
struct SchemaQuery {
    const char *catname;
    const char *selcondition;
    const char *viscondition;
    const char *namespace_;
    const char *result;
    const char *qualresult;
};

/* Where the candidates come from. */
enum class Source {
    NOTHING,      /* no candidates */
    LIST,         /* list: keywords */
    CONST,        /* text: offered whatever was typed */
    QUERY,        /* text: a query template; info_word: its word */
    SCHEMA_QUERY, /* squery, and text: a UNION of extra words or null */
    FILES,        /* file names */
    CREATE        /* the kinds of object after CREATE */
};

struct Completion {
    Source source;
    const char *const *list;
    const char *text;
    const SchemaQuery *squery;
    int info_word; /* 1 to 5: W1 to W5 */
};

/* What the rules look at: the text being completed, the five words
 * before it (W1 nearest; null when the line has no word before the
 * cursor) and the character just before the text ('\0' at the start). */
struct Request {
    const char *text;
    const char *words[5];
    char before;
};

/* The first rule that applies to the request; null when none does. */
const Completion *find_completion(const Request &request);

/* The (skip + 1)-th word before position point of the line (malloc'd),
 * skipping the rest of the word that ends at point; blanks separate
 * words, except inside double quotes.  A line with fewer words gives its
 * earliest word again; null when there is no word before point. */
char *previous_word(const char *line, int point, int skip);

/* The candidates for the text at start..end of line, as the line editor
 * wants them (see zqsh_completion). */
char **complete_line(const char *line, const char *text, int start, int end);

/* The query text a completion sends for the typed text (malloc'd); null
 * when the text is not valid in the connection's encoding, for which
 * nothing is looked up. */
char *completion_query(const Completion &completion, const Request &request);

/* Rows of every catalog query. */
extern int completion_max_records;

/* The kinds of object after CREATE and DROP, with the source of their
 * names (Source::NOTHING for kinds without one); ended by a null name. */
struct CreateKind {
    const char *name;
    Completion names;
};
extern const CreateKind words_after_create[];

} // namespace zq_complete

#endif
