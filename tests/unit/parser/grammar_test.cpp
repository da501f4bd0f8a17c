// The grammar of queries, expressions and type names: SQL text against the
// expected raw trees (compact form of parse_dump.h) or the expected ERROR.
#include <gtest/gtest.h>

#include <string>

#include "parser_test_util.h"
#include "server/nodes/parsenodes.h"

namespace
{

struct Case {
    const char *sql;
    const char *expected;
};

void expect_trees(const Case *cases, size_t n)
{
    for (size_t i = 0; i < n; i++)
        EXPECT_EQ(parse_dump(cases[i].sql), cases[i].expected) << cases[i].sql;
}

void expect_errors(const Case *cases, size_t n)
{
    for (size_t i = 0; i < n; i++)
        EXPECT_EQ(parse_error(cases[i].sql), cases[i].expected) << cases[i].sql;
}

TEST(Grammar, StatementList)
{
    static const Case cases[] = {
        {"", ""},
        {";", ""},
        {" ; ;\n", ""},
        {"SELECT 1;;SELECT 2", "{SELECT 1}; {SELECT 2}"},
        {"select 1; -- done", "{SELECT 1}"},
    };
    expect_trees(cases, std::size(cases));
}

// Grouping follows the precedence table.
TEST(Grammar, OperatorPrecedence)
{
    static const Case cases[] = {
        {"SELECT a + b * c", "{SELECT (+ a (* b c))}"},
        {"SELECT a ^ b ^ c", "{SELECT (^ (^ a b) c)}"},
        {"SELECT - a ^ b", "{SELECT (^ (- _ a) b)}"},
        {"SELECT - a :: t", "{SELECT (- _ (CAST a t))}"},
        {"SELECT a = b = c", "{SELECT (= a (= b c))}"},
        {"SELECT a < b = c", "{SELECT (= (< a b) c)}"},
        {"SELECT a OR b AND c", "{SELECT (OR a (AND b c))}"},
        {"SELECT NOT a = b", "{SELECT (NOT (= a b))}"},
        {"SELECT a + b @ c", "{SELECT (@ (+ a b) c)}"},
        {"SELECT a @ b + c", "{SELECT (@ a (+ b c))}"},
        {"SELECT a @ b IS NULL", "{SELECT (@ a (IS_NULL b))}"},
        {"SELECT a ! ", "{SELECT (! a _)}"},
        {"SELECT a ! + b", "{SELECT (! a (+ _ b))}"},
        {"SELECT @ a", "{SELECT (@ _ a)}"},
        {"SELECT a = b IN (c)", "{SELECT (= a (= b c))}"},
        {"SELECT a = b NOT IN (c)", "{SELECT (<> (= a b) c)}"},
        {"SELECT a < b NOT LIKE c", "{SELECT (!~~ (< a b) c)}"},
        {"SELECT a LIKE b NOT LIKE c", "{SELECT (!~~ (~~ a b) c)}"},
        {"SELECT a AND b NOT LIKE c", "{SELECT (AND a (!~~ b c))}"},
        {"SELECT a AT TIME ZONE 'z' + 1", "{SELECT (+ zq_catalog.timezone('z', a) 1)}"},
        {"SELECT x::int[]::text", "{SELECT (CAST (CAST x zq_catalog.int4[]) text)}"},
        {"SELECT a OPERATOR(s.+) b", "{SELECT (s.+ a b)}"},
        {"SELECT 2 - -3", "{SELECT (- 2 -3)}"},
        {"SELECT -(5)", "{SELECT -5}"},
    };
    expect_trees(cases, std::size(cases));
}

TEST(Grammar, OperatorSyntaxErrors)
{
    static const Case cases[] = {
        {"SELECT a < b < c", "42601 syntax error at or near \"<\" @14"},
        {"SELECT a LIKE b LIKE c", "42601 syntax error at or near \"LIKE\" @17"},
        {"SELECT a IS DISTINCT FROM b IS DISTINCT FROM c",
         "42601 syntax error at or near \"IS\" @29"},
        {"SELECT 1 +", "42601 syntax error at end of input @11"},
        {"SELECT 1 2", "42601 syntax error at or near \"2\" @10"},
        {"SELECT a AS", "42601 syntax error at end of input @12"},
        {"SELECT a b", "42601 syntax error at or near \"b\" @10"},
        {"SELECT UNIQUE (SELECT 1)", "0A000 UNIQUE predicate is not yet implemented"},
    };
    expect_errors(cases, std::size(cases));
}

TEST(Grammar, Predicates)
{
    static const Case cases[] = {
        {"SELECT x IN (1, 2, 3)", "{SELECT (OR (OR (= x 1) (= x 2)) (= x 3))}"},
        {"SELECT x NOT IN (1, 2)", "{SELECT (AND (<> x 1) (<> x 2))}"},
        {"SELECT x IN (SELECT y)", "{SELECT (SUBLINK ANY (x) = {SELECT y})}"},
        {"SELECT x NOT IN (SELECT y)", "{SELECT (NOT (SUBLINK ANY (x) = {SELECT y}))}"},
        {"SELECT (a, b) IN (SELECT 1, 2)", "{SELECT (SUBLINK ANY (a b) = {SELECT 1, 2})}"},
        {"SELECT a BETWEEN 1 AND 2", "{SELECT (AND (>= a 1) (<= a 2))}"},
        {"SELECT a BETWEEN ASYMMETRIC 1 AND 2", "{SELECT (AND (>= a 1) (<= a 2))}"},
        {"SELECT a NOT BETWEEN 1 AND 2", "{SELECT (OR (< a 1) (> a 2))}"},
        {"SELECT a BETWEEN SYMMETRIC 1 AND 2",
         "{SELECT (OR (AND (>= a 1) (<= a 2)) (AND (>= a 2) (<= a 1)))}"},
        {"SELECT a NOT BETWEEN SYMMETRIC 1 AND 2",
         "{SELECT (AND (OR (< a 1) (> a 2)) (OR (< a 2) (> a 1)))}"},
        {"SELECT a BETWEEN b + 1 AND c", "{SELECT (AND (>= a (+ b 1)) (<= a c))}"},
        {"SELECT a LIKE b", "{SELECT (~~ a b)}"},
        {"SELECT a NOT ILIKE b ESCAPE '!'", "{SELECT (!~~* a zq_catalog.like_escape(b, '!'))}"},
        {"SELECT a SIMILAR TO b", "{SELECT (~ a zq_catalog.similar_escape(b, NULL))}"},
        {"SELECT a NOT SIMILAR TO b ESCAPE e", "{SELECT (!~ a zq_catalog.similar_escape(b, e))}"},
        {"SELECT a IS DISTINCT FROM b", "{SELECT (DISTINCT = a b)}"},
        {"SELECT a IS OF (int, text)", "{SELECT (OF = a (zq_catalog.int4 text))}"},
        {"SELECT a IS NOT OF (int)", "{SELECT (OF != a (zq_catalog.int4))}"},
        {"SELECT a IS TRUE, a IS NOT FALSE, a IS UNKNOWN",
         "{SELECT (IS_TRUE a), (IS_NOT_FALSE a), (IS_UNKNOWN a)}"},
        {"SELECT a ISNULL, a NOTNULL, a IS NOT NULL",
         "{SELECT (IS_NULL a), (IS_NOT_NULL a), (IS_NOT_NULL a)}"},
        {"SELECT ROW(a, b) IS NULL", "{SELECT (AND (IS_NULL a) (IS_NULL b))}"},
        {"SELECT ROW(a, b) IS NOT NULL", "{SELECT (OR (IS_NOT_NULL a) (IS_NOT_NULL b))}"},
        {"SELECT ROW() IS NULL", "{SELECT 't'::zq_catalog.bool}"},
        {"SELECT ROW() IS NOT NULL", "{SELECT 'f'::zq_catalog.bool}"},
        {"SELECT (a, b) OVERLAPS (c, d)", "{SELECT zq_catalog.overlaps(a, b, c, d)}"},
        {"SELECT ROW(a) OVERLAPS (c, d)", "{SELECT zq_catalog.overlaps(a, a, c, d)}"},
        {"SELECT a = ANY (SELECT b)", "{SELECT (SUBLINK ANY (a) = {SELECT b})}"},
        {"SELECT a < ALL (SELECT b)", "{SELECT (SUBLINK ALL (a) < {SELECT b})}"},
        {"SELECT a LIKE SOME (SELECT b)", "{SELECT (SUBLINK ANY (a) ~~ {SELECT b})}"},
        {"SELECT a = ANY (arr)", "{SELECT (ANY = a arr)}"},
        {"SELECT a NOT ILIKE ALL (arr)", "{SELECT (ALL !~~* a arr)}"},
        {"SELECT a OPERATOR(s.=) SOME (arr)", "{SELECT (ANY s.= a arr)}"},
        {"SELECT EXISTS (SELECT 1)", "{SELECT (SUBLINK EXISTS {SELECT 1})}"},
    };
    expect_trees(cases, std::size(cases));
}

TEST(Grammar, OverlapsArity)
{
    static const Case cases[] = {
        {"SELECT (a, b, c) OVERLAPS (d, e)",
         "42601 wrong number of parameters on left side of OVERLAPS expression"},
        {"SELECT (a, b) OVERLAPS ROW()",
         "42601 wrong number of parameters on right side of OVERLAPS expression"},
    };
    expect_errors(cases, std::size(cases));
}

TEST(Grammar, PrimaryExpressions)
{
    static const Case cases[] = {
        {"SELECT a.b.c[1]", "{SELECT (IND a.b.c [1])}"},
        {"SELECT a.b[1].c", "{SELECT (IND a.b [1] c)}"},
        {"SELECT a[1]", "{SELECT (IND a [1])}"},
        {"SELECT a[1:2][3]", "{SELECT (IND a [1:2] [3])}"},
        {"SELECT t.*, t.a.*", "{SELECT t.*, t.a.*}"},
        {"SELECT $1[2], $3.f", "{SELECT (IND $1 [2]), (IND $3 f)}"},
        {"SELECT (x).f[1]", "{SELECT (IND x f [1])}"},
        {"SELECT 1, 1.5, .5e3, 'x', B'101', X'1F', TRUE, FALSE, NULL",
         "{SELECT 1, 1.5f, .5e3f, 'x', b:b101, b:x1F, 't'::zq_catalog.bool, "
         "'f'::zq_catalog.bool, NULL}"},
        {"SELECT 2147483648, -2147483648, -1.5, - -2",
         "{SELECT 2147483648f, -2147483648f, -1.5f, 2}"},
        {"SELECT int '1', mytype 'v', numeric(5) '1', char 'x', varchar 'y', bit 'z'",
         "{SELECT '1'::zq_catalog.int4, 'v'::mytype, '1'::zq_catalog.numeric(327684), "
         "'x'::zq_catalog.bpchar, 'y'::zq_catalog.varchar, 'z'::zq_catalog.bit}"},
        {"SELECT N'abc', national character varying 'x'",
         "{SELECT 'abc'::zq_catalog.bpchar, 'x'::zq_catalog.varchar}"},
        {"SELECT timestamp with time zone 'now', time(3) '1:00'",
         "{SELECT 'now'::zq_catalog.timestamptz TZ, '1:00'::zq_catalog.time(3)}"},
        {"SELECT interval '1' hour to minute, interval(3) '1' day to second, interval 'x'",
         "{SELECT '1'::zq_catalog.interval(201392127), '1'::zq_catalog.interval(470286339), "
         "'x'::zq_catalog.interval}"},
        {"SELECT (SELECT 1), ARRAY(SELECT 1)",
         "{SELECT (SUBLINK EXPR {SELECT 1}), (SUBLINK ARRAY {SELECT 1})}"},
        {"SELECT ((SELECT 1))", "{SELECT (SUBLINK EXPR {SELECT 1})}"},
        {"SELECT ARRAY[1, 2], ARRAY[[1], [2, 3]]",
         "{SELECT (ARRAY 1, 2), (ARRAY (ARRAY 1), (ARRAY 2, 3))}"},
        {"SELECT ROW(1, 2), ROW(), (1, 2)", "{SELECT (ROW 1, 2), (ROW), (ROW 1, 2)}"},
        {"SELECT CASE x WHEN 1 THEN 'a' ELSE 'b' END, CASE WHEN p THEN 1 END",
         "{SELECT (CASE x (WHEN 1 'a') ELSE 'b'), (CASE (WHEN p 1))}"},
        {"SELECT f(), s.f(a, b), count(*), count(DISTINCT x), sum(ALL x)",
         "{SELECT f(), s.f(a, b), count{*}(1), count{DISTINCT}(x), sum(x)}"},
        {"SELECT left(a, 1), position FROM t", "{SELECT left(a, 1), position FROM t}"},
        {"SELECT CAST(a AS int), a::numeric(10,2), a::float(24), a::float(25), a::float",
         "{SELECT (CAST a zq_catalog.int4), (CAST a zq_catalog.numeric(655366)), "
         "(CAST a zq_catalog.float4), (CAST a zq_catalog.float8), (CAST a zq_catalog.float8)}"},
        {"SELECT COALESCE(a, b), NULLIF(a, b), GREATEST(a, b), LEAST(a)",
         "{SELECT (COALESCE a, b), (NULLIF = a b), (GREATEST a, b), (LEAST a)}"},
    };
    expect_trees(cases, std::size(cases));
}

TEST(Grammar, SpecialFunctions)
{
    static const Case cases[] = {
        {"SELECT CURRENT_DATE", "{SELECT (CAST 'now'::zq_catalog.text zq_catalog.date)}"},
        {"SELECT CURRENT_TIME, CURRENT_TIME(3)",
         "{SELECT (CAST 'now'::zq_catalog.text zq_catalog.timetz), "
         "(CAST 'now'::zq_catalog.text zq_catalog.timetz(3))}"},
        {"SELECT CURRENT_TIMESTAMP, CURRENT_TIMESTAMP(2)",
         "{SELECT zq_catalog.now(), "
         "(CAST 'now'::zq_catalog.text zq_catalog.timestamptz(2))}"},
        {"SELECT LOCALTIME, LOCALTIMESTAMP(0)",
         "{SELECT (CAST 'now'::zq_catalog.text zq_catalog.time), "
         "(CAST 'now'::zq_catalog.text zq_catalog.timestamp(0))}"},
        {"SELECT CURRENT_USER, CURRENT_ROLE, USER, SESSION_USER",
         "{SELECT zq_catalog.current_user(), zq_catalog.current_user(), "
         "zq_catalog.current_user(), zq_catalog.session_user()}"},
        {"SELECT EXTRACT(year FROM d), EXTRACT(dow FROM d), EXTRACT('epoch' FROM d), EXTRACT()",
         "{SELECT zq_catalog.date_part('year', d), zq_catalog.date_part('dow', d), "
         "zq_catalog.date_part('epoch', d), zq_catalog.date_part()}"},
        {"SELECT OVERLAY(a PLACING b FROM 2 FOR 3), OVERLAY(a PLACING b FROM 2)",
         "{SELECT zq_catalog.overlay(a, b, 2, 3), zq_catalog.overlay(a, b, 2)}"},
        {"SELECT POSITION('b' IN a), POSITION()",
         "{SELECT zq_catalog.position(a, 'b'), zq_catalog.position()}"},
        {"SELECT SUBSTRING(s FROM 2 FOR 3), SUBSTRING(s FOR 3 FROM 2), SUBSTRING(s FROM 2)",
         "{SELECT zq_catalog.substring(s, 2, 3), zq_catalog.substring(s, 2, 3), "
         "zq_catalog.substring(s, 2)}"},
        {"SELECT SUBSTRING(s FOR 3), SUBSTRING(s, 1, 2), SUBSTRING()",
         "{SELECT zq_catalog.substring(s, 1, (CAST 3 zq_catalog.int4)), "
         "zq_catalog.substring(s, 1, 2), zq_catalog.substring()}"},
        {"SELECT TRIM(LEADING 'x' FROM s), TRIM(TRAILING FROM s), TRIM(BOTH s), TRIM('x' FROM s)",
         "{SELECT zq_catalog.ltrim(s, 'x'), zq_catalog.rtrim(s), zq_catalog.btrim(s), "
         "zq_catalog.btrim(s, 'x')}"},
        {"SELECT TREAT(a AS s.mytype)", "{SELECT zq_catalog.mytype(a)}"},
        {"SELECT CONVERT(a USING latin1_to_utf8), CONVERT(a USING s.\"Conv\"), CONVERT(a, 'x')",
         "{SELECT zq_catalog.convert_using(a, 'latin1_to_utf8'), "
         "zq_catalog.convert_using(a, 's.\"Conv\"'), zq_catalog.convert(a, 'x')}"},
        // every keyword is quoted, unreserved ones too
        {"SELECT CONVERT(a USING action), CONVERT(a USING s.\"select\")",
         "{SELECT zq_catalog.convert_using(a, '\"action\"'), "
         "zq_catalog.convert_using(a, 's.\"select\"')}"},
        {"SELECT a AT TIME ZONE 'UTC'", "{SELECT zq_catalog.timezone('UTC', a)}"},
    };
    expect_trees(cases, std::size(cases));
}

TEST(Grammar, PrecisionChecks)
{
    static const Case cases[] = {
        // precisions and lengths are unsigned integers in the syntax
        {"SELECT LOCALTIMESTAMP(-1)", "42601 syntax error at or near \"-\" @23"},
        {"SELECT a::time(-1)", "42601 syntax error at or near \"-\" @16"},
        {"SELECT a::float(0)", "22023 precision for type float must be at least 1 bit"},
        {"SELECT a::float(54)", "22023 precision for type float must be less than 54 bits"},
        {"SELECT a::numeric(1001)", "22023 NUMERIC precision 1001 must be between 1 and 1000"},
        {"SELECT a::numeric(5,6)", "22023 NUMERIC scale 6 must be between 0 and precision 5"},
        {"SELECT a::decimal(0)", "22023 DECIMAL precision 0 must be between 1 and 1000"},
        {"SELECT a::dec(3,-1)", "42601 syntax error at or near \"-\" @17"},
        {"SELECT a::bit(0)", "22023 length for type bit must be at least 1"},
        {"SELECT a::bit varying(83886081)", "22023 length for type varbit cannot exceed 83886080"},
        {"SELECT a::varchar(10485761)", "22023 length for type varchar cannot exceed 10485760"},
        {"SELECT a::char(0)", "22023 length for type bpchar must be at least 1"},
    };
    expect_errors(cases, std::size(cases));
}

// A precision above the maximum warns and continues with the maximum.
TEST(Grammar, PrecisionReducedWithWarning)
{
    static const struct {
        const char *sql;
        const char *tree;
        const char *warning;
    } cases[] = {
        {"SELECT CURRENT_TIME(12)", "{SELECT (CAST 'now'::zq_catalog.text zq_catalog.timetz(10))}",
         "CURRENT_TIME(12) precision reduced to maximum allowed, 10"},
        {"SELECT LOCALTIMESTAMP(7)",
         "{SELECT (CAST 'now'::zq_catalog.text zq_catalog.timestamp(6))}",
         "LOCALTIMESTAMP(7) precision reduced to maximum allowed, 6"},
        {"SELECT a::timestamp(7) with time zone", "{SELECT (CAST a zq_catalog.timestamptz(6) TZ)}",
         "TIMESTAMP(7) WITH TIME ZONE precision reduced to maximum allowed, 6"},
        {"SELECT a::time(11)", "{SELECT (CAST a zq_catalog.time(10))}",
         "TIME(11) precision reduced to maximum allowed, 10"},
        {"SELECT interval(7) '1'", "{SELECT '1'::zq_catalog.interval(2147418118)}",
         "INTERVAL(7) precision reduced to maximum allowed, 6"},
    };
    for (const auto &c : cases) {
        std::string tree;
        std::string log = capture_log([&] { tree = parse_dump(c.sql); });
        EXPECT_EQ(tree, c.tree) << c.sql;
        EXPECT_NE(log.find(std::string("WARNING:  ") + c.warning), std::string::npos)
            << c.sql << "\n"
            << log;
    }
}

TEST(Grammar, TypeNames)
{
    static const Case cases[] = {
        {"SELECT a::int, a::integer, a::smallint, a::bigint, a::real, a::double precision",
         "{SELECT (CAST a zq_catalog.int4), (CAST a zq_catalog.int4), (CAST a zq_catalog.int2), "
         "(CAST a zq_catalog.int8), (CAST a zq_catalog.float4), (CAST a zq_catalog.float8)}"},
        {"SELECT a::boolean, a::decimal, a::dec(4), a::numeric(10, 2)",
         "{SELECT (CAST a zq_catalog.bool), (CAST a zq_catalog.numeric), "
         "(CAST a zq_catalog.numeric(262148)), (CAST a zq_catalog.numeric(655366))}"},
        {"SELECT a::bit, a::bit(3), a::bit varying, a::bit varying(5)",
         "{SELECT (CAST a zq_catalog.bit(1)), (CAST a zq_catalog.bit(3)), "
         "(CAST a zq_catalog.varbit), (CAST a zq_catalog.varbit(5))}"},
        {"SELECT a::char, a::character(3), a::varchar, a::character varying(10485760)",
         "{SELECT (CAST a zq_catalog.bpchar(5)), (CAST a zq_catalog.bpchar(7)), "
         "(CAST a zq_catalog.varchar), (CAST a zq_catalog.varchar(10485764))}"},
        {"SELECT a::national char(2), a::nchar varying, a::char(2) character set x, "
         "a::varchar character set sql_text",
         "{SELECT (CAST a zq_catalog.bpchar(6)), (CAST a zq_catalog.varchar), "
         "(CAST a zq_catalog.bpchar_x(6)), (CAST a zq_catalog.varchar)}"},
        {"SELECT a::timestamp, a::timestamp without time zone, a::timestamp(3) with time zone",
         "{SELECT (CAST a zq_catalog.timestamp), (CAST a zq_catalog.timestamp), "
         "(CAST a zq_catalog.timestamptz(3) TZ)}"},
        {"SELECT a::time with time zone, a::time(2)",
         "{SELECT (CAST a zq_catalog.timetz), (CAST a zq_catalog.time(2))}"},
        {"SELECT a::interval, a::interval year, a::interval day to second, "
         "a::interval(3) day to second, a::interval(2)",
         "{SELECT (CAST a zq_catalog.interval), (CAST a zq_catalog.interval(327679)), "
         "(CAST a zq_catalog.interval(470351871)), (CAST a zq_catalog.interval(470286339)), "
         "(CAST a zq_catalog.interval(2147418114))}"},
        {"SELECT a::interval hour to minute", "{SELECT (CAST a zq_catalog.interval(201392127))}"},
        {"SELECT a::setof int[], a::setof s.t array[2]",
         "{SELECT (CAST a SETOF zq_catalog.int4[]), (CAST a SETOF s.t[2])}"},
        {"SELECT a::int[], a::int[3][4], a::int array[5], a::s.t[], a::mytype",
         "{SELECT (CAST a zq_catalog.int4[]), (CAST a zq_catalog.int4[3][4]), "
         "(CAST a zq_catalog.int4[5]), (CAST a s.t[]), (CAST a mytype)}"},
    };
    expect_trees(cases, std::size(cases));
}

TEST(Grammar, SelectClauses)
{
    static const Case cases[] = {
        {"SELECT DISTINCT a FROM t", "{SELECT DISTINCT a FROM t}"},
        {"SELECT ALL a", "{SELECT a}"},
        {"SELECT DISTINCT ON (a, b) c", "{SELECT DISTINCT ON (a b) c}"},
        {"SELECT *, 1 AS union, 2 AS x", "{SELECT *, 1 AS union, 2 AS x}"},
        {"SELECT 1 AS join, 2 AS select, 3 AS int, 4 AS abort",
         "{SELECT 1 AS join, 2 AS select, 3 AS int, 4 AS abort}"},
        {"SELECT a INTO t FROM s", "{SELECT a INTO t FROM s}"},
        {"SELECT a INTO TEMP TABLE s.t", "{SELECT a INTO TEMP s.t}"},
        {"SELECT a INTO LOCAL TEMPORARY t FROM s", "{SELECT a INTO TEMP t FROM s}"},
        {"SELECT a INTO GLOBAL TEMP TABLE t", "{SELECT a INTO TEMP t}"},
        {"SELECT a INTO temp", "{SELECT a INTO temp}"},
        {"SELECT a INTO t, u", "42601 syntax error at or near \",\" @16"},
        {"SELECT a INTO TABLE t", "{SELECT a INTO t}"},
        {"SELECT a FROM t WHERE b GROUP BY c, d HAVING e",
         "{SELECT a FROM t WHERE b GROUP c, d HAVING e}"},
        {"SELECT a FROM t ORDER BY a, b DESC, c USING <, d USING OPERATOR(s.~<~)",
         "{SELECT a FROM t ORDER a ASC, b DESC, c USING <, d USING s.~<~}"},
        {"SELECT 1 LIMIT 10 OFFSET 5", "{SELECT 1 OFFSET 5 LIMIT 10}"},
        {"SELECT 1 OFFSET 5 LIMIT 10", "{SELECT 1 OFFSET 5 LIMIT 10}"},
        {"SELECT 1 LIMIT ALL", "{SELECT 1 LIMIT NULL}"},
        {"SELECT 1 OFFSET 3", "{SELECT 1 OFFSET 3}"},
        {"SELECT a FROM t FOR UPDATE OF t, u NOWAIT", "{SELECT a FROM t FOR UPDATE OF t,u NOWAIT}"},
        {"SELECT a FROM t FOR SHARE LIMIT 1", "{SELECT a FROM t LIMIT 1 FOR SHARE}"},
        {"SELECT a FROM t LIMIT 1 FOR UPDATE", "{SELECT a FROM t LIMIT 1 FOR UPDATE}"},
        {"SELECT a FROM t ORDER BY a FOR READ ONLY", "{SELECT a FROM t ORDER a ASC}"},
        {"(SELECT 1) ORDER BY 1", "{SELECT 1 ORDER 1 ASC}"},
        {"((SELECT 1 ORDER BY 1)) LIMIT 2", "{SELECT 1 ORDER 1 ASC LIMIT 2}"},
    };
    for (const auto &c : cases) {
        if (c.expected[0] == '{')
            EXPECT_EQ(parse_dump(c.sql), c.expected) << c.sql;
        else
            EXPECT_EQ(parse_error(c.sql), c.expected) << c.sql;
    }
}

TEST(Grammar, SetOperations)
{
    static const Case cases[] = {
        {"SELECT 1 UNION SELECT 2", "{UNION {SELECT 1} {SELECT 2}}"},
        {"SELECT 1 UNION ALL SELECT 2 UNION DISTINCT SELECT 3",
         "{UNION {UNION ALL {SELECT 1} {SELECT 2}} {SELECT 3}}"},
        {"SELECT 1 UNION SELECT 2 INTERSECT SELECT 3",
         "{UNION {SELECT 1} {INTERSECT {SELECT 2} {SELECT 3}}}"},
        {"SELECT 1 UNION SELECT 2 EXCEPT SELECT 3",
         "{EXCEPT {UNION {SELECT 1} {SELECT 2}} {SELECT 3}}"},
        {"SELECT 1 EXCEPT ALL (SELECT 2 UNION SELECT 3)",
         "{EXCEPT ALL {SELECT 1} {UNION {SELECT 2} {SELECT 3}}}"},
        {"SELECT 1 UNION SELECT 2 ORDER BY 1 LIMIT 1",
         "{UNION {SELECT 1} {SELECT 2} ORDER 1 ASC LIMIT 1}"},
        {"(SELECT 1 LIMIT 1) UNION (SELECT 2 ORDER BY 1)",
         "{UNION {SELECT 1 LIMIT 1} {SELECT 2 ORDER 1 ASC}}"},
    };
    expect_trees(cases, std::size(cases));
}

TEST(Grammar, FromClause)
{
    static const Case cases[] = {
        {"SELECT * FROM t, s.u, c.s.v", "{SELECT * FROM t, s.u, c.s.v}"},
        {"SELECT * FROM ONLY t, ONLY (u), t*", "{SELECT * FROM ONLY t, ONLY u, t*}"},
        {"SELECT * FROM t AS x, t y(a, b)", "{SELECT * FROM t AS x, t AS y(a,b)}"},
        {"SELECT * FROM (SELECT 1) AS s(x)", "{SELECT * FROM (SUBSELECT {SELECT 1} AS s(x))}"},
        {"SELECT * FROM f(1) AS (a int, b text)",
         "{SELECT * FROM (FUNCTION f(1) (a zq_catalog.int4 b text))}"},
        {"SELECT * FROM f(1) AS x (a int), g() y(b int), h() z, CURRENT_DATE",
         "{SELECT * FROM (FUNCTION f(1) AS x (a zq_catalog.int4)), "
         "(FUNCTION g() AS y (b zq_catalog.int4)), (FUNCTION h() AS z), "
         "(FUNCTION (CAST 'now'::zq_catalog.text zq_catalog.date))}"},
        {"SELECT * FROM a JOIN b ON x", "{SELECT * FROM (JOIN INNER a b ON x)}"},
        {"SELECT * FROM a LEFT OUTER JOIN b USING (x, y)",
         "{SELECT * FROM (JOIN LEFT a b USING(x,y))}"},
        {"SELECT * FROM a RIGHT JOIN b ON x FULL JOIN c ON y",
         "{SELECT * FROM (JOIN FULL (JOIN RIGHT a b ON x) c ON y)}"},
        {"SELECT * FROM a NATURAL JOIN b, c NATURAL LEFT JOIN d",
         "{SELECT * FROM (JOIN INNER NATURAL a b), (JOIN LEFT NATURAL c d)}"},
        {"SELECT * FROM t1 CROSS JOIN t2 JOIN t3 ON c",
         "{SELECT * FROM (JOIN INNER (JOIN INNER t1 t2) t3 ON c)}"},
        {"SELECT * FROM t1 UNION JOIN t2", "{SELECT * FROM (JOIN UNION t1 t2)}"},
        {"SELECT * FROM (a JOIN b ON x) AS j", "{SELECT * FROM (JOIN INNER a b ON x AS j)}"},
        {"SELECT * FROM (a INNER JOIN b USING (k))", "{SELECT * FROM (JOIN INNER a b USING(k))}"},
        {"SELECT * FROM t UNION SELECT 2", "{UNION {SELECT * FROM t} {SELECT 2}}"},
    };
    expect_trees(cases, std::size(cases));
}

TEST(Grammar, ActionErrors)
{
    static const Case cases[] = {
        {"(SELECT 1 ORDER BY 1) ORDER BY 1", "42601 multiple ORDER BY clauses not allowed"},
        {"(SELECT 1 LIMIT 1) LIMIT 2", "42601 multiple LIMIT clauses not allowed"},
        {"(SELECT 1 OFFSET 1) OFFSET 2", "42601 multiple OFFSET clauses not allowed"},
        {"(SELECT 1 FOR UPDATE) FOR SHARE",
         "42601 multiple FOR UPDATE/FOR SHARE clauses not allowed"},
        {"SELECT 1 LIMIT 1, 2", "42601 LIMIT #,# syntax is not supported"},
        {"SELECT * FROM (SELECT 1)", "42601 subquery in FROM must have an alias"},
        {"SELECT old.a FROM t", "42601 OLD used in query that is not in a rule"},
        {"SELECT * FROM new", "42601 NEW used in query that is not in a rule"},
        {"SELECT * FROM a.b.c.d", "42601 improper qualified name (too many dotted names): a.b.c.d"},
        {"SELECT * FROM a.b[1]", "42601 syntax error at end of input @21"},
        {"SELECT * FROM a.*", "42601 syntax error at end of input @18"},
        {"SELECT a.*(1)", "42601 syntax error at or near \"(\" @11"},
        {"SELECT * FROM a UNION JOIN", "42601 syntax error at end of input @27"},
    };
    expect_errors(cases, std::size(cases));

    ErrorData *e = zq_catch_error([] { raw_parser("SELECT 1 LIMIT 1, 2"); });
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->hint, "Use separate LIMIT and OFFSET clauses.");
    FreeErrorData(e);
    e = zq_catch_error([] { raw_parser("SELECT * FROM (SELECT 1)"); });
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->hint, "For example, FROM (SELECT ...) [AS] foo.");
    FreeErrorData(e);
}

// OLD and NEW name the rule's pseudo-relations only inside CREATE RULE;
// every parse starts outside a rule, whatever a failed parse left behind.
TEST(Grammar, RuleFlagResetByEachParse)
{
    QueryIsRule = true;
    EXPECT_EQ(parse_error("SELECT old.a"), "42601 OLD used in query that is not in a rule");
    EXPECT_FALSE(QueryIsRule);
}

// Where a keyword may stand for a name depends on its category.
TEST(Grammar, KeywordsAsNames)
{
    static const Case cases[] = {
        // unreserved: any name
        {"SELECT abort, abort(1), abort 'x' FROM abort AS cycle",
         "{SELECT abort, abort(1), 'x'::abort FROM abort AS cycle}"},
        // column-name keywords: columns and relations, not functions or types
        {"SELECT varchar, coalesce FROM national", "{SELECT varchar, coalesce FROM national}"},
        {"SELECT nullif.x FROM t nullif", "{SELECT nullif.x FROM t AS nullif}"},
        {"SELECT trim(x) FROM t", "{SELECT zq_catalog.btrim(x) FROM t}"},
        // type-and-function-name keywords: functions, not columns
        {"SELECT left(x, 1), similar()", "{SELECT left(x, 1), similar()}"},
        // reserved: only as labels and after a dot
        {"SELECT t.select, t.from AS where FROM t", "{SELECT t.select, t.from AS where FROM t}"},
    };
    expect_trees(cases, std::size(cases));

    static const Case errors[] = {
        {"SELECT between FROM t", "42601 syntax error at or near \"FROM\" @16"},
        {"SELECT * FROM left", "42601 syntax error at end of input @19"},
        {"SELECT select FROM t", "42601 syntax error at or near \"select\" @8"},
        {"SELECT * FROM t AS join", "42601 syntax error at or near \"join\" @20"},
        {"SELECT int(1)", "42601 syntax error at or near \"(\" @11"},
        {"SELECT x::coalesce", "42601 syntax error at or near \"coalesce\" @11"},
    };
    expect_errors(errors, std::size(errors));
}

// Equivalent spellings give equal trees.
TEST(Grammar, EqualTrees)
{
    static const struct {
        const char *a;
        const char *b;
    } pairs[] = {
        {"SELECT a BETWEEN 1 AND 2", "SELECT a >= 1 AND a <= 2"},
        {"SELECT a NOT BETWEEN 1 AND 2", "SELECT a < 1 OR a > 2"},
        {"SELECT 1 OFFSET 5 LIMIT 10", "SELECT 1 LIMIT 10 OFFSET 5"},
        {"SELECT a != b", "SELECT a <> b"},
        {"SELECT x IN (1, 2)", "SELECT x = 1 OR x = 2"},
        {"select A from T", "SELECT a FROM t"},
    };
    for (const auto &p : pairs)
        EXPECT_TRUE(equal(raw_parser(p.a), raw_parser(p.b))) << p.a << " vs " << p.b;
    EXPECT_FALSE(
        equal(raw_parser("SELECT a UNION SELECT b"), raw_parser("SELECT a UNION ALL SELECT b")));
}

// In the comparisons made for BETWEEN and IN the left operand is shared.
TEST(Grammar, SharedLeftOperand)
{
    List *stmts = raw_parser("SELECT f(x) IN (1, 2)");
    SelectStmt *s = (SelectStmt *)linitial(stmts);
    A_Expr *orexpr = (A_Expr *)((ResTarget *)linitial(s->targetList))->val;
    ASSERT_EQ(orexpr->kind, AEXPR_OR);
    EXPECT_EQ(((A_Expr *)orexpr->lexpr)->lexpr, ((A_Expr *)orexpr->rexpr)->lexpr);
}

// Each level of parentheses holds one parser stack entry: the stack grows
// from 200 entries up to 10000 and then overflows.
TEST(Grammar, DeepNesting)
{
    auto nested = [](int depth) {
        return "SELECT " + std::string(depth, '(') + "1" + std::string(depth, ')');
    };
    EXPECT_EQ(parse_dump(nested(9000).c_str()), "{SELECT 1}");
    std::string deep = nested(10000);
    std::string err = parse_error(deep.c_str());
    EXPECT_EQ(err.substr(0, err.find(" @")), "42601 parser stack overflow at or near \"(\"");
}

} // namespace
