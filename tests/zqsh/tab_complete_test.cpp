/*
 * Tab completion: the words before the cursor, which rule answers a line
 * and what it offers, the catalog queries with the typed text escaped in
 * them, and when a query is sent at all.  The line editor itself is
 * driven in terminal_test.py.
 */
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <readline/readline.h>

#include "clients/zqsh/settings.h"
#include "clients/zqsh/tab_complete.h"
#include "port/zq_encnames.h"
#include "tests/support/fake_server.h"
#include "tests/zqsh/zqsh_test.h"

namespace
{

using namespace zq_complete;

class CompletionTest : public ZqshTest
{
  protected:
    void SetUp() override
    {
        ZqshTest::SetUp();
        // Needed by the queries, whose prefix length counts characters and not bytes.
        pset.encoding = ZQ_UTF8;
    }

    /* What completing the end of line offers: the candidates (a single
     * one as it stands) and the character the line editor appends. */
    struct Offer {
        std::vector<std::string> candidates;
        char append;
    };

    // Completes with the cursor at the end of the line, as the line editor would ask for it. The
    // word being completed starts after the last blank or opening parenthesis, or at 0 when there
    // is neither: for "INSERT INTO t (a" it is "a" at 15.
    static Offer offer(const std::string &line)
    {
        size_t start =
            line.find_last_of(" (") == std::string::npos ? 0 : line.find_last_of(" (") + 1;
        std::string text = line.substr(start);
        char **matches = complete_line(line.c_str(), text.c_str(), (int)start, (int)line.size());
        // The append character is a readline global set during the call above, so it is read after
        // it.
        Offer result{{}, (char)rl_completion_append_character};
        if (matches != nullptr) {
            // readline's convention: with a single match the array holds just that entry; with
            // several, entry 0 is their common prefix and the candidates start at 1.
            if (matches[1] == nullptr)
                result.candidates.push_back(matches[0]);
            for (int i = 1; matches[i] != nullptr; i++)
                result.candidates.push_back(matches[i]);
            // The strings and the array are separate heap blocks, and the prefix in entry 0 has to
            // be freed as well.
            for (int i = 0; matches[i] != nullptr; i++)
                free(matches[i]);
            free(matches);
        }
        return result;
    }

    // Builds the input of find_completion and completion_query without the line editor. text must
    // be the end of line, since its start is computed from the two lengths. The words are heap
    // strings, to be given back with release.
    static Request request(const char *line, const char *text)
    {
        Request r{text, {}, '\0'};
        int start = (int)(strlen(line) - strlen(text));
        // words[0] is the word just before the text, which the test tables call W1, and words[4]
        // the fifth one back.
        for (int i = 0; i < 5; i++)
            r.words[i] = previous_word(line, start, i);
        // At the start of the line there is no character before the text, which is recorded as a
        // zero byte.
        r.before = start > 0 ? line[start - 1] : '\0';
        return r;
    }

    // Frees the words but not the text, which the request borrows from its caller. A null word is
    // fine for free.
    static void release(Request &r)
    {
        for (const char *w : r.words)
            free(const_cast<char *>(w));
    }
};

TEST_F(CompletionTest, PreviousWords)
{
    // Going back further than the line has words repeats the first word: "SELECT * FROM " gives
    // FROM, *, SELECT, and SELECT twice more. Only a line without a word gives null. An opening
    // parenthesis separates words like a blank, so for "INSERT INTO t (" the nearest word is t.
    const struct {
        const char *line;
        int point;
        std::vector<const char *> words; /* W1 to W5; null: none */
    } cases[] = {
        {"", 0, {nullptr, nullptr, nullptr, nullptr, nullptr}},
        {"ALTER ", 6, {"ALTER", "ALTER", "ALTER", "ALTER", "ALTER"}},
        {"SELECT * FROM ", 14, {"FROM", "*", "SELECT", "SELECT", "SELECT"}},
        /* the rest of the word at the point is skipped */
        {"SELECT ab", 9, {"SELECT", "SELECT", "SELECT", "SELECT", "SELECT"}},
        {"INSERT INTO t (", 15, {"t", "INTO", "INSERT", "INSERT", "INSERT"}},
        /* a blank inside double quotes does not end a word */
        {"UPDATE \"my table\" SET ", 22, {"SET", "\"my table\"", "UPDATE", "UPDATE", "UPDATE"}},
        /* only the words before the point count */
        {"DROP TABLE t", 5, {"DROP", "DROP", "DROP", "DROP", "DROP"}},
        {"a  b\tc ", 7, {"c", "b", "a", "a", "a"}},
    };
    for (const auto &c : cases) {
        for (int skip = 0; skip < 5; skip++) {
            // The result is a new heap string for each call, or null, and is freed below in both
            // cases.
            char *word = previous_word(c.line, c.point, skip);
            if (c.words[skip] == nullptr) {
                EXPECT_EQ(word, nullptr) << c.line << " " << skip;
            } else {
                EXPECT_STREQ(word, c.words[skip]) << c.line << " " << skip;
            }
            free(word);
        }
    }
}

TEST_F(CompletionTest, KeywordsConstantsAndKinds)
{
    using V = std::vector<std::string>;
    // The candidates are compared in order, so the lists stand in the order in which the
    // completion offers them, which is not alphabetical for keywords. Typed lower case still
    // yields the upper case keyword. "\dT" shows why case comes first: it gets itself alone.
    const struct {
        const char *line;
        V candidates;
    } cases[] = {
        /* the start of a line: SQL commands; case first, then without */
        {"SEL", {"SELECT"}},
        {"sel", {"SELECT"}},
        {"de", {"DEALLOCATE", "DECLARE", "DELETE FROM"}},
        {"\\enc", {"\\encoding"}},
        {"\\dT", {"\\dT"}},
        {"CREATE T", {"TABLE", "TABLESPACE", "TEMP", "TRIGGER", "TYPE"}},
        {"drop ro", {"ROLE"}},
        {"ALTER TABLE t DROP ", {"COLUMN", "CONSTRAINT"}},
        {"ALTER TABLE t ALTER COLUMN c ",
         {"TYPE", "SET DEFAULT", "DROP DEFAULT", "SET NOT NULL", "DROP NOT NULL", "SET STATISTICS",
          "SET STORAGE"}},
        {"ALTER TABLE t SET WITHOUT ", {"CLUSTER", "OIDS"}},
        {"alter user bob ENCRYPTED ", {"PASSWORD"}},
        {"SET datestyle TO I", {"ISO"}},
        {"SET geqo = ", {"ON", "OFF", "DEFAULT"}},
        {"SET search_path TO ", {"DEFAULT"}},
        {"BEGIN ", {"WORK", "TRANSACTION"}},
        {"SET TRANSACTION ISOLATION LEVEL READ ", {"UNCOMMITTED", "COMMITTED"}},
        {"LOCK t IN ROW", {"ROW SHARE MODE", "ROW EXCLUSIVE MODE"}},
        {"CREATE RULE r AS ON SELECT ", {"TO"}},
        {"CREATE RULE r AS ON INSERT ", {"TO"}},
        {"GRANT SELECT ON t ", {"TO"}},
        {"REVOKE SELECT ON t ", {"FROM"}},
        {"INSERT INTO t (a) ", {"SELECT", "VALUES"}},
        {"\\pset t", {"tuples_only", "title", "tableattr"}},
        {"\\h UNL", {"UNLISTEN"}},
        {"DROP AGGREGATE myagg ", {"("}},
        {"EXPLAIN ANALYZE ", {"SELECT", "INSERT", "DELETE", "UPDATE", "DECLARE", "VERBOSE"}},
    };
    for (const auto &c : cases) {
        Offer o = offer(c.line);
        EXPECT_EQ(o.candidates, c.candidates) << c.line;
        // With a candidate found the line editor adds a blank, so that the next word can be typed
        // at once.
        EXPECT_EQ(o.append, ' ') << c.line;
    }
}

TEST_F(CompletionTest, NothingOfferedAndNoFileNames)
{
    /* No rule, a rule without candidates, or a query without a
     * connection: the empty candidate and nothing appended, so that the
     * line editor neither completes file names nor adds a blank. */
    for (const char *line : {"SELECT ", "ALTER TABLE t ADD ", "REINDEX nonsense ", "CREATE CAST ",
                             "SELECT * FROM ", "\\c ", "SHOW "}) {
        Offer o = offer(line);
        EXPECT_EQ(o.candidates, std::vector<std::string>{""}) << line;
        EXPECT_EQ(o.append, '\0') << line;
    }
}

TEST_F(CompletionTest, RulesPickQueriesAndFiles)
{
    // The text is kept apart from the line, because a rule is chosen from the words before it. A
    // null info means that the template's word is not checked for that line.
    const struct {
        const char *line;
        const char *text;
        Source source;
        const char *info; /* the template's word */
    } cases[] = {
        {"SELECT * FROM ", "", Source::SCHEMA_QUERY, nullptr},
        {"\\c ", "", Source::QUERY, nullptr},
        {"\\dt ", "", Source::SCHEMA_QUERY, nullptr},
        {"\\i ", "", Source::FILES, nullptr},
        {"COPY t FROM ", "", Source::FILES, nullptr},
        {"\\copy t to ", "'o", Source::FILES, nullptr},
        {"INSERT INTO orders (", "", Source::QUERY, "orders"},
        {"ALTER TABLE orders RENAME ", "", Source::QUERY, "orders"},
        {"ALTER TABLE t DROP COLUMN ", "", Source::QUERY, "t"},
        {"ALTER TRIGGER trg ON ", "", Source::QUERY, "trg"},
        {"CLUSTER idx ON ", "", Source::QUERY, "idx"},
        {"UPDATE t SET ", "", Source::QUERY, "t"},
        {"SELECT a FROM t WHERE ", "", Source::QUERY, "t"},
        {"GRANT ALL ON DATABASE ", "", Source::QUERY, nullptr},
        {"GRANT ALL ON FUNCTION ", "", Source::SCHEMA_QUERY, nullptr},
        {"VACUUM FULL ", "", Source::SCHEMA_QUERY, nullptr},
        {"DROP VIEW ", "", Source::SCHEMA_QUERY, nullptr},
        {"drop cast ", "", Source::NOTHING, nullptr},
    };
    for (const auto &c : cases) {
        std::string line = std::string(c.line) + c.text;
        // The request points into c.text and holds its own copies of the words, so it must be
        // released in each round.
        Request r = request(line.c_str(), c.text);
        const Completion *completion = find_completion(r);
        // Even "drop cast " must find a rule: one whose source is NOTHING differs from no rule at
        // all.
        ASSERT_NE(completion, nullptr) << c.line;
        EXPECT_EQ(completion->source, c.source) << c.line;
        if (c.info != nullptr) {
            // info_word counts from 1, so it is checked before 1 is taken off to index the words.
            // For "ALTER TABLE orders RENAME " the word is the second one back, index 1.
            ASSERT_GT(completion->info_word, 0) << c.line;
            EXPECT_STREQ(r.words[completion->info_word - 1], c.info) << c.line;
        }
        release(r);
    }
}

TEST_F(CompletionTest, QueriesCarryTheTypedTextEscaped)
{
    Request r = request("SELECT * FROM ", "");
    const Completion *tables = find_completion(r);
    char *query = completion_query(*tables, r);
    // Nothing is typed, so each prefix test compares 0 characters with ''. The query joins three
    // parts: relations visible without a schema, schema names if more than one schema matches, and
    // qualified relation names if exactly one does. The two counts exclude each other, so a lone
    // matching schema is replaced by its contents.
    EXPECT_STREQ(
        query,
        "SELECT zq_catalog.quote_ident(c.relname) FROM zq_catalog.zq_class c WHERE c.relkind IN "
        "('r', 'S', 'v') AND substring(zq_catalog.quote_ident(c.relname),1,0)='' AND "
        "zq_catalog.zq_table_is_visible(c.oid) AND c.relnamespace <> (SELECT oid FROM "
        "zq_catalog.zq_namespace WHERE nspname = 'zq_catalog')\n"
        "UNION\n"
        "SELECT zq_catalog.quote_ident(n.nspname) || '.' FROM zq_catalog.zq_namespace n WHERE "
        "substring(zq_catalog.quote_ident(n.nspname) || '.',1,0)='' AND (SELECT "
        "zq_catalog.count(*) FROM zq_catalog.zq_namespace WHERE "
        "substring(zq_catalog.quote_ident(nspname) || '.',1,0) = "
        "substring('',1,zq_catalog.length(zq_catalog.quote_ident(nspname))+1)) > 1\n"
        "UNION\n"
        "SELECT zq_catalog.quote_ident(n.nspname) || '.' || zq_catalog.quote_ident(c.relname) "
        "FROM zq_catalog.zq_class c, zq_catalog.zq_namespace n WHERE c.relnamespace = n.oid AND "
        "c.relkind IN ('r', 'S', 'v') AND substring(zq_catalog.quote_ident(n.nspname) || '.' || "
        "zq_catalog.quote_ident(c.relname),1,0)='' AND substring(zq_catalog.quote_ident(n.nspname) "
        "|| '.',1,0) = substring('',1,zq_catalog.length(zq_catalog.quote_ident(n.nspname))+1) AND "
        "(SELECT zq_catalog.count(*) FROM zq_catalog.zq_namespace WHERE "
        "substring(zq_catalog.quote_ident(nspname) || '.',1,0) = "
        "substring('',1,zq_catalog.length(zq_catalog.quote_ident(nspname))+1)) = 1\n"
        "LIMIT 1000");
    free(query);
    release(r);

    /* Catalog tables once "zq_" is typed; the length counts characters. */
    r = request("SELECT * FROM zq_\xc3\xa9", "zq_\xc3\xa9");
    // The typed text is 5 bytes but 4 characters in UTF-8, so the length in the query has to be 4;
    // with 5, substring would take one character too many and match only names exactly that long.
    query = completion_query(*find_completion(r), r);
    EXPECT_EQ(strstr(query, "<> (SELECT oid"), nullptr);
    EXPECT_NE(strstr(query, "substring(zq_catalog.quote_ident(c.relname),1,4)='zq_\xc3\xa9'"),
              nullptr);
    free(query);
    release(r);

    /* Typed text and the info word stay inside their literals. */
    r = request("UPDATE \"it's\" SET x'\\", "x'\\");
    query = completion_query(*find_completion(r), r);
    // Three characters are typed, x, a quote and a backslash. The length is 3 although the literal
    // grows to five characters, since quote and backslash are doubled for the literal only.
    EXPECT_NE(strstr(query, "substring(zq_catalog.quote_ident(attname),1,3)='x''\\\\'"), nullptr)
        << query;
    // The table name keeps its double quotes, because it is compared with the output of
    // quote_ident, which has them too; the single quote inside is doubled.
    EXPECT_NE(strstr(query, "zq_catalog.quote_ident(relname)='\"it''s\"'"), nullptr) << query;
    EXPECT_NE(strstr(query, "\nLIMIT 1000"), nullptr);
    free(query);
    release(r);
}

/* Completion against the fake server, in a child that owns the
 * connection. */
class CompletionQueryTest : public CompletionTest
{
  protected:
    static bool connect(const FakeServer &fake)
    {
        // The login is repeated here for this fixture; the names must match those given to the
        // script's handshake.
        pset.conn = WZsetdbLogin(fake.host().c_str(), fake.port().c_str(), nullptr, nullptr, "shop",
                                 "alice", nullptr);
        return WZstatus(pset.conn) == CONNECTION_OK;
    }
};

TEST_F(CompletionQueryTest, RowsAreFilteredByTheTextAndAFailedTransactionGetsNoQuery)
{
    // The full text expected for "\c t": one typed character, so a length of 1. The script
    // compares the whole query, which makes any change of the template show up here.
    const std::string databases = "SELECT zq_catalog.quote_ident(datname) FROM "
                                  "zq_catalog.zq_database  WHERE "
                                  "substring(zq_catalog.quote_ident(datname),1,1)='t'\nLIMIT 1000";
    FakeServer fake;
    // The server deliberately returns rows that don't fit the typed text, so that the filtering
    // seen is the client's own. The catalog query stands in the script once, although completion
    // is requested twice.
    fake.handshake("alice", "shop")
        .expect(wire::query(databases))
        .send(wire::rowDescription({{"quote_ident", 25}}) + wire::dataRow({"template1"}) +
              wire::dataRow({"shop"}) + wire::dataRow({"\"Tea\""}) + wire::dataRow({"Toys"}) +
              wire::commandComplete("SELECT 4") + wire::ready('I'))
        .expect(wire::query("select broken;"))
        .send(wire::error({{'S', "ERROR"}, {'C', "42703"}, {'M', "no"}}) + wire::ready('E'))
        .expect(wire::terminate())
        .expectEof();
    fake.start();
    ChildResult r = runInChild([&fake] {
        if (!connect(fake))
            return 3;
        Offer found = offer("\\c t");
        // The prefix is compared without case, which admits Toys. shop doesn't start with t, and
        // the quoted name starts with a double quote, so both are left out.
        if (found.candidates != std::vector<std::string>{"template1", "Toys"})
            return 1;
        // The reply's ready message carries 'E', which marks the transaction as failed on the
        // client's side. The result itself is of no interest and is cleared at once.
        WZclear(WZexec(pset.conn, "select broken;"));
        /* in the failed transaction nothing is sent, nothing offered */
        Offer none = offer("\\c t");
        // The outcome is the same as without a connection: one empty candidate and nothing
        // appended, which keeps the line editor from offering file names.
        if (none.candidates != std::vector<std::string>{""} || none.append != '\0')
            return 2;
        WZfinish(pset.conn);
        return 0;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    // A second catalog query would have arrived where the script expects the terminate message,
    // and the result here would not be empty.
    EXPECT_EQ(fake.finish(), "");
}

} // namespace
