/*
 * The raw parser's driver and the one-token lookahead filter between the
 * scanner and the grammar.
 *
 * The grammar is LALR(1), but "UNION JOIN" in a FROM clause and UNION
 * between queries cannot be told apart with one token of lookahead; the
 * filter does it with a second: UNION followed by JOIN becomes the single
 * token UNION_JOIN.
 */
#include "server/parser/parser.h"

#include "server/foundation/elog.h"
#include "server/parser/gramparse.h"

List *parsetree;
bool QueryIsRule = false;

/* A token read ahead by the filter, with its semantic value. */
static bool have_lookahead;
static int lookahead_token;
static GRAM_YYSTYPE lookahead_yylval;

List *raw_parser(const char *str)
{
    parsetree = NIL;
    have_lookahead = false;

    zq_parser::scanner_init(str);
    zq_parser::parser_init();
    int yyresult = 0;
    /* The scanner's state is let go also when the parse fails. */
    ZQ_TRY();
    {
        yyresult = gram_yyparse();
    }
    ZQ_CATCH();
    {
        zq_parser::scanner_finish();
        ZQ_RE_THROW();
    }
    ZQ_END_TRY();
    zq_parser::scanner_finish();

    if (yyresult != 0) /* in practice every failure has raised an ERROR */
        return NIL;
    return parsetree;
}

namespace zq_parser
{

void parser_init(void)
{
    QueryIsRule = false;
}

int yylex(void)
{
    int cur_token;

    if (have_lookahead) {
        cur_token = lookahead_token;
        gram_yylval = lookahead_yylval;
        have_lookahead = false;
    } else {
        cur_token = base_yylex();
    }

    if (cur_token == TK_UNION) {
        GRAM_YYSTYPE union_value = gram_yylval;
        int next_token = base_yylex();

        if (next_token == TK_JOIN)
            return TK_UNION_JOIN;
        lookahead_token = next_token;
        lookahead_yylval = gram_yylval;
        have_lookahead = true;
        gram_yylval = union_value;
    }
    return cur_token;
}

} // namespace zq_parser
