/*
 * Raw parser: scanning and parsing a mix of SELECT statements, reported in
 * bytes of query text per second.  The parse trees are allocated in a
 * context that is reset after every round.
 */
#include <benchmark/benchmark.h>
#include <string>

#include "bench/bench_util.h"
#include "server/foundation/memutils.h"
#include "server/nodes/list.h"
#include "server/parser/parser.h"

namespace
{

const char *const kStatements[] = {
    "SELECT 1",
    "SELECT a, b, c FROM t WHERE a = 1 AND b < 'abc' ORDER BY c DESC LIMIT 10",
    "SELECT t1.id, t2.name, count(*) AS n FROM orders t1 JOIN customers t2 ON t1.cust = t2.id "
    "WHERE t1.placed >= '2020-01-01' AND t2.country IN ('DE', 'FR', 'IT') "
    "GROUP BY t1.id, t2.name HAVING count(*) > 3 ORDER BY n DESC, t2.name",
    "SELECT DISTINCT x.a + x.b * 2 - (x.c / 3) AS v, CASE WHEN x.d IS NULL THEN 0 ELSE x.d END "
    "FROM (SELECT a, b, c, d FROM big WHERE e BETWEEN 10 AND 20) AS x",
    "SELECT * FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.k = a.k) "
    "AND a.v NOT IN (SELECT v FROM c) UNION ALL SELECT * FROM d",
    "SELECT name, coalesce(nick, 'none'), upper(substr(title, 1, 20)), "
    "price::numeric(10,2) FROM items LEFT OUTER JOIN tags USING (item_id) "
    "WHERE name LIKE 'abc%' OR price > 100.5 OFFSET 5",
};

/* Every statement of the mix, joined by semicolons, parsed as one string. */
void BM_RawParserMix(benchmark::State &state)
{
    std::string text;
    for (const char *s : kStatements) {
        text += s;
        text += ";\n";
    }
    BenchContext cxt("bench parser");
    for (auto _ : state) {
        List *stmts = raw_parser(text.c_str());
        benchmark::DoNotOptimize(stmts);
        cxt.reset();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
    state.SetItemsProcessed(state.iterations() * (int64_t)std::size(kStatements));
}
BENCHMARK(BM_RawParserMix);

/* One SELECT of n columns and as many conditions. */
std::string long_select(int64_t n)
{
    std::string text = "SELECT ";
    for (int64_t i = 0; i < n; i++)
        text += (i ? ", c" : "c") + std::to_string(i) + " + " + std::to_string(i);
    text += " FROM t WHERE ";
    for (int64_t i = 0; i < n; i++)
        text += (i ? " AND c" : "c") + std::to_string(i) + " <> 'v" + std::to_string(i) + "'";
    return text;
}

void parse_rounds(benchmark::State &state, const std::string &text)
{
    BenchContext cxt("bench parser");
    for (auto _ : state) {
        benchmark::DoNotOptimize(raw_parser(text.c_str()));
        cxt.reset();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
}

/* One long SELECT (range(0) columns and as many conditions), for the cost of
 * long inputs and deep parser stacks. */
void BM_RawParserLongSelect(benchmark::State &state)
{
    parse_rounds(state, long_select(state.range(0)));
}

/* Its reference: as many bytes of 10-column SELECTs, one after another.  The
 * cost per byte of the long statement over this one is 1 when parsing is
 * linear in the statement's length. */
void BM_RawParserLongSelectRef(benchmark::State &state)
{
    std::string one = long_select(10) + ";\n";
    std::string text;
    size_t target = long_select(state.range(0)).size();
    while (text.size() < target)
        text += one;
    parse_rounds(state, text);
}

#define LONG_SELECT_SIZES Arg(10)->Arg(100)->Arg(1000)->Arg(3000)
BENCHMARK(BM_RawParserLongSelect)->LONG_SELECT_SIZES;
BENCHMARK(BM_RawParserLongSelectRef)->LONG_SELECT_SIZES;

} // namespace
