// The built-in catalog data: fmgr_builtins, the compiled-in descriptors, the
// catalog-loading script, and the generator's refusal of bad data.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "server/catalog/catalog_oids.h"
#include "server/catalog/catalog_schema.h"
#include "server/foundation/fmgrtab.h"
#include "tests/support/zq_test.h"

// Checks the built-in catalog data from two sides: what is compiled in or generated, and what the
// Python generator does with small hand-made inputs. The first tests walk the function table and
// the column descriptors directly. The script test splits the loading script into tokens and then
// walks them as statements, tracking the open relation and the column count of the latest create.
// The generator tests write .dat fixtures into a fresh temporary directory, run the generator as a
// child process, compare its exit status and messages or its output files, and then remove the
// directory. Most bad inputs are made by one or two text edits to a good fixture, so the fixtures'
// exact spelling matters to the tests that edit them.
TEST(FmgrBuiltins, SortedUniqueAndTerminated)
{
    // A fatal check, because an empty or negative count would let both loops pass without looking
    // at a single entry.
    ASSERT_GT(fmgr_nbuiltins, 0);
    // A strict comparison of neighbours proves order and uniqueness together: two entries with the
    // same OID would fail just as a pair in the wrong order does.
    for (int i = 1; i < fmgr_nbuiltins; i++)
        EXPECT_LT(fmgr_builtins[i - 1].foid, fmgr_builtins[i].foid) << fmgr_builtins[i].funcName;
    for (int i = 0; i < fmgr_nbuiltins; i++) {
        EXPECT_NE(fmgr_builtins[i].func, nullptr);
        // The bound is exclusive and is the same one the generator enforces; see the "OID of
        // 10000" case further down.
        EXPECT_LT(fmgr_builtins[i].foid, 10000u);
    }
    // The array holds one element more than fmgr_nbuiltins counts. Reading at that index relies on
    // this end marker being there, with OID 0 and null pointers.
    const FmgrBuiltin &end = fmgr_builtins[fmgr_nbuiltins];
    EXPECT_EQ(end.foid, 0u);
    EXPECT_EQ(end.funcName, nullptr);
    EXPECT_EQ(end.func, nullptr);
}

TEST(CatalogLayout, FixedPartsAndDescriptors)
{
    // Sizes and offsets are pinned as numbers, so adding, retyping or reordering a field in a way
    // that moves the layout fails here instead of showing up as misread rows.
    EXPECT_EQ(sizeof(FormData_zq_class), 124u);
    EXPECT_EQ(sizeof(FormData_zq_attribute), 104u);
    EXPECT_EQ(sizeof(FormData_zq_type), 124u);
    EXPECT_EQ(sizeof(FormData_zq_am), 124u);
    EXPECT_EQ(offsetof(FormData_zq_proc, proargtypes), 88u);

    // Pairs each compiled-in descriptor with its column count and relation OID, so one loop can
    // apply the same rules to all five catalogs.
    struct {
        const FormData_zq_attribute *schema;
        int natts;
        Oid relid;
    } cats[] = {
        {Desc_zq_class, Natts_zq_class, ZQ_CLASS_RELATION_ID},
        {Desc_zq_attribute, Natts_zq_attribute, ZQ_ATTRIBUTE_RELATION_ID},
        {Desc_zq_proc, Natts_zq_proc, ZQ_PROC_RELATION_ID},
        {Desc_zq_type, Natts_zq_type, ZQ_TYPE_RELATION_ID},
        {Desc_zq_index, Natts_zq_index, ZQ_INDEX_RELATION_ID},
    };
    for (const auto &c : cats) {
        // Set at the first nullable column and never cleared within a catalog. With columns not
        // null, nullable, not null, the third one fails because the flag is already set.
        bool seen_nullable = false;
        for (int i = 0; i < c.natts; i++) {
            const FormData_zq_attribute &a = c.schema[i];
            EXPECT_EQ(a.attrelid, c.relid);
            // Attribute numbers start at 1 while the array starts at 0, so element 0 must carry
            // attnum 1.
            EXPECT_EQ(a.attnum, i + 1);
            EXPECT_EQ(a.attcacheoff, -1);
            // Not-null columns form a prefix.
            if (!a.attnotnull)
                seen_nullable = true;
            else
                EXPECT_FALSE(seen_nullable) << NameStr(a.attname);
        }
    }
    EXPECT_STREQ(NameStr(Desc_zq_class[0].attname), "relname");
    // Spot checks by array index, which is attnum minus one: index 8 is the ninth column.
    // Inserting a column before one of these shifts the index and needs these lines changed.
    EXPECT_EQ(Desc_zq_class[8].atttypid, 700u); // reltuples float4
    EXPECT_FALSE(Desc_zq_class[24].attnotnull); // relacl
    EXPECT_TRUE(Desc_zq_proc[11].attnotnull);   // proargtypes oidvector
}

namespace
{

/* Tokens of the catalog-loading language, by its scanner's rules. */
struct Token {
    // Ident also covers quoted strings and whole numbers; a number with a decimal point becomes
    // Const. Because a quoted word is Ident, it can never be taken for a keyword or a separator
    // later.
    enum Kind { Keyword, Punct, Ident, Const } kind;
    std::string text;
    int line;
};

// The minus sign counts as part of a word, so "-1" and a lone "-" each come out as one token. The
// cast is needed because isalnum is undefined for negative char values.
bool is_ident_char(char c)
{
    return isalnum((unsigned char)c) || c == '_' || c == '-';
}

/* Tokenizes text; on an unexpected character returns false with a message. */
bool tokenize(const std::string &text, std::vector<Token> &out, std::string &error)
{
    // Matching is by exact case: "OID" is a keyword, while "oid" remains an ordinary identifier
    // and can be used as a column type.
    static const char *keywords[] = {"open",      "close",           "create",       "OID",
                                     "bootstrap", "shared_relation", "without_oids", "_null_",
                                     "insert",    "declare",         "build",        "indices",
                                     "unique",    "index",           "on",           "using"};
    int line = 1;
    // True until the first blank or token of a line. A "#" starts a comment in the first column
    // alone; after a leading space it falls through to the syntax error at the end.
    bool at_line_start = true;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n') {
            line++;
            at_line_start = true;
            i++;
            continue;
        }
        if (c == ' ' || c == '\t') {
            i++;
            at_line_start = false;
            continue;
        }
        if (c == '#' && at_line_start) {
            // Stops on the newline rather than after it, so the newline branch above still counts
            // the line and sets at_line_start again.
            while (i < text.size() && text[i] != '\n')
                i++;
            continue;
        }
        at_line_start = false;
        if (c == ',' || c == '=' || c == '(' || c == ')') {
            out.push_back({Token::Punct, std::string(1, c), line});
            i++;
            continue;
        }
        if (c == '"') {
            // The string runs to the next double quote, with no escape handling, and the quotes
            // themselves are dropped from the token. An empty string "" therefore gives an Ident
            // with empty text.
            size_t j = text.find('"', i + 1);
            if (j == std::string::npos) {
                error = "unterminated string at line " + std::to_string(line);
                return false;
            }
            out.push_back({Token::Ident, text.substr(i + 1, j - i - 1), line});
            i = j + 1;
            continue;
        }
        if (is_ident_char(c)) {
            size_t j = i;
            while (j < text.size() && is_ident_char(text[j]))
                j++;
            // A number with a decimal point is a constant token.
            if (j < text.size() && text[j] == '.') {
                // Takes the point and the digits after it, so "0.25" is one Const: j stops at the
                // point and k ends after the 5. Without this branch the point would be an
                // unexpected character.
                size_t k = j + 1;
                while (k < text.size() && isdigit((unsigned char)text[k]))
                    k++;
                out.push_back({Token::Const, text.substr(i, k - i), line});
                i = k;
                continue;
            }
            std::string word = text.substr(i, j - i);
            // An array type is rewritten to its underscore name, so "int4[]" becomes the Ident
            // "_int4". This comes before the keyword lookup, so a word followed by [] is never a
            // keyword.
            if (j + 1 < text.size() && text[j] == '[' && text[j + 1] == ']') {
                out.push_back({Token::Ident, "_" + word, line});
                i = j + 2;
                continue;
            }
            Token::Kind kind = Token::Ident;
            for (const char *k : keywords)
                if (word == k)
                    kind = Token::Keyword;
            out.push_back({kind, word, line});
            i = j;
            continue;
        }
        // Reached when no branch above accepted the character. Tokens found before it stay in out,
        // so a caller must look at the return value before using them.
        error = "syntax error at line " + std::to_string(line) + ": unexpected character \"" +
                std::string(1, c) + "\"";
        return false;
    }
    return true;
}

std::string read_file(const char *path)
{
    // A file that cannot be opened gives an empty string and no error, which is why the script
    // test asserts that the text is not empty.
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

} // namespace

TEST(CatalogScript, TokenizesAndEveryRowFitsItsRelation)
{
    std::string text = read_file(ZQ_BKI_FILE);
    ASSERT_FALSE(text.empty());
    // The newline is part of the comparison, so the first line must match in full. If the text
    // held no newline, npos + 1 would wrap to 0 and the comparison would fail against an empty
    // string.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "# ZequantoDB 8.1\n");

    std::vector<Token> toks;
    std::string error;
    ASSERT_TRUE(tokenize(text, toks, error)) << error;

    // Walk the statements: create (counting columns), insert (counting
    // values), close, declare index, build indices.
    int columns = -1;
    std::string open_rel; // the relation inserts go to, as bootstrap mode tracks it
    int rows = 0, relations = 0, indexes = 0;
    size_t i = 0;
    // Keywords and punctuation only: a quoted "," is a value, not a separator.
    auto is = [&](size_t k, const char *s) {
        return k < toks.size() && toks[k].kind != Token::Ident && toks[k].text == s;
    };
    while (i < toks.size()) {
        // Stays bound to the statement's first token while i moves on, so messages can still name
        // the line where the statement began. This works because toks does not change during the
        // walk.
        const Token &t = toks[i];
        ASSERT_EQ(t.kind, Token::Keyword) << "line " << t.line << ": " << t.text;
        if (t.text == "create") {
            i++;
            // The three option words may come in any order; afterwards i stands on the relation
            // name.
            while (is(i, "bootstrap") || is(i, "shared_relation") || is(i, "without_oids"))
                i++;
            ASSERT_TRUE(i + 2 < toks.size());
            bool bootstrap = toks[i - 1].text == "bootstrap" || toks[i - 2].text == "bootstrap" ||
                             toks[i - 3].text == "bootstrap";
            EXPECT_TRUE(open_rel.empty()) << "create with " << open_rel << " open";
            // A bootstrap relation counts as open from its create onward, so its rows follow
            // without an open statement. Other relations need an explicit open before their first
            // insert.
            if (bootstrap)
                open_rel = toks[i].text;
            EXPECT_EQ(toks[i].kind, Token::Ident);
            EXPECT_EQ(toks[i + 1].kind, Token::Ident); // the OID
            ASSERT_TRUE(is(i + 2, "(")) << "line " << toks[i].line;
            i += 3;
            columns = 0;
            // Each column is three tokens, name = type, with a comma between columns. For "( a =
            // oid , b = name )" i moves by 3 and 1, then by 3, and columns ends at 2. The
            // assertion inside ends the walk if the list is cut off.
            while (!is(i, ")")) {
                ASSERT_TRUE(i + 2 < toks.size());
                EXPECT_EQ(toks[i].kind, Token::Ident);
                EXPECT_TRUE(is(i + 1, "="));
                EXPECT_EQ(toks[i + 2].kind, Token::Ident);
                columns++;
                i += 3;
                if (is(i, ","))
                    i++;
            }
            i++;
            relations++;
        } else if (t.text == "insert") {
            i++;
            // The OID clause is optional, since relations without OIDs have rows that begin
            // directly with the parenthesis. When present it is exactly three tokens: OID, = and
            // the number.
            if (is(i, "OID")) {
                ASSERT_TRUE(is(i + 1, "="));
                EXPECT_TRUE(isdigit((unsigned char)toks[i + 2].text[0]));
                i += 3;
            }
            ASSERT_TRUE(is(i, "(")) << "line " << t.line;
            i++;
            int values = 0;
            // Values may be separated by blanks alone, because the comma is skipped just if it is
            // there. "( 1976 23 3 f 96 )" therefore counts five values.
            while (!is(i, ")")) {
                ASSERT_LT(i, toks.size());
                // _null_ is the one keyword allowed as a value. Any other bare keyword here means
                // that a closing parenthesis is missing or that a value should have been quoted.
                EXPECT_TRUE(toks[i].kind != Token::Keyword || toks[i].text == "_null_")
                    << "line " << toks[i].line << ": " << toks[i].text;
                values++;
                i++;
                if (is(i, ","))
                    i++;
            }
            i++;
            // The central check of the walk: a row must supply exactly as many values as the
            // latest create had columns, with _null_ counted like any other value.
            EXPECT_EQ(values, columns) << "row at line " << t.line;
            EXPECT_FALSE(open_rel.empty()) << "row at line " << t.line << " with no open relation";
            rows++;
        } else if (t.text == "open") {
            // One relation is open at a time, so the previous one must have been closed before the
            // next open.
            EXPECT_TRUE(open_rel.empty()) << "line " << t.line;
            open_rel = toks[i + 1].text;
            i += 2;
        } else if (t.text == "close") {
            // The close must name the relation that is open. Clearing the name afterwards makes a
            // stray insert, or a second close, fail.
            EXPECT_EQ(open_rel, toks[i + 1].text) << "line " << t.line;
            open_rel.clear();
            i += 2;
        } else if (t.text == "declare") {
            i++;
            if (is(i, "unique"))
                i++;
            ASSERT_TRUE(is(i, "index"));
            // Positions are counted from "index": two tokens, then "on", one token, "using", one
            // token, and the opening parenthesis at offset 7. The key list thus starts at offset
            // 8.
            ASSERT_TRUE(is(i + 3, "on") && is(i + 5, "using") && is(i + 7, "("))
                << "line " << toks[i].line;
            i += 8;
            while (!is(i, ")"))
                i++;
            i++;
            indexes++;
        } else if (t.text == "build") {
            ASSERT_TRUE(is(i + 1, "indices"));
            i += 2;
        } else {
            FAIL() << "unexpected statement " << t.text << " at line " << t.line;
        }
    }
    // The number of relations is exact, so adding or dropping a catalog means changing it here.
    // Rows and indexes have just a lower bound and can grow freely.
    EXPECT_EQ(relations, 32);
    EXPECT_GT(rows, 100);
    EXPECT_GT(indexes, 40);

    // setupbase replaces the first ZEQUANTO and ENCODING of a line.
    size_t z = 0, e = 0;
    // Counts every occurrence in the whole script, not per line. Exactly one of each means the
    // substitution has a single target and cannot touch an unrelated row or leave a second one
    // behind.
    for (size_t p = text.find("ZEQUANTO"); p != std::string::npos; p = text.find("ZEQUANTO", p + 1))
        z++;
    for (size_t p = text.find("ENCODING"); p != std::string::npos; p = text.find("ENCODING", p + 1))
        e++;
    EXPECT_EQ(z, 1u);
    EXPECT_EQ(e, 1u);
}

namespace
{

/* Runs the generator on a fixture directory (checking the C sources under
 * sources when given); returns its exit status and standard error. */
int run_generator(const std::string &dir, std::string &err, const std::string &sources = "")
{
    // With --check-only the run is used for its verdict alone. Standard output is merged into
    // standard error, so err receives both streams.
    std::string cmd = std::string(ZQ_PYTHON) + " " + ZQ_CATALOG_GEN + " --check-only --data " +
                      dir + " --out " + dir + "/out" +
                      (sources.empty() ? "" : " --sources " + sources) + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    char buf[512];
    err.clear();
    // The output is read to its end before pclose, so the child can neither block on a full pipe
    // nor lose its reader while still writing.
    while (fgets(buf, sizeof(buf), p))
        err += buf;
    int status = pclose(p);
    // A child killed by a signal gives -1, which matches neither the accepted status 0 nor the
    // refused status 1, so both kinds of case fail.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* Runs the generator on a fixture directory and removes it: the data is
 * accepted when message is null, else refused with that message. */
void expect_verdict(const std::string &dir, const char *what, const char *message,
                    const std::string &sources = "")
{
    std::string err;
    int rc = run_generator(dir, err, sources);
    if (message == nullptr) {
        EXPECT_EQ(rc, 0) << what << ": " << err;
    } else {
        EXPECT_EQ(rc, 1) << what;
        EXPECT_NE(err.find(message), std::string::npos) << what << ": " << err;
        // Python also exits with 1 on an uncaught exception, so the status alone does not prove a
        // proper refusal. The traceback check tells a reported error from a crash.
        EXPECT_EQ(err.find("Traceback"), std::string::npos) << what << ": " << err;
    }
    // The checks above are non-fatal, so the directory is removed whatever the verdict. Callers
    // must not use dir after this call.
    std::string rm = "rm -rf " + dir;
    EXPECT_EQ(system(rm.c_str()), 0);
}

// The rows for name and cstring give no typinput and take the default '-'. The int4 row names
// int4in, which ties this file to the function rows of fixture_procs.
const char *fixture_types = R"({
'catalog': 'zq_type', 'relid': 1247,
'columns': [('typname', 'name'), ('typlen', 'int2'), ('typinput', 'regproc')],
'defaults': {'typinput': '-'},
'rows': [
    {'oid': 19, 'typname': 'name', 'typlen': 64},
    {'oid': 23, 'typname': 'int4', 'typlen': 4, 'typinput': 'int4in'},
    {'oid': 2275, 'typname': 'cstring', 'typlen': -2},
]})";

// A printf format with two gaps: the return type of row 42 and the OID of the second row. Any
// other percent sign added to this text would have to be doubled.
const char *fixture_procs = R"({
'catalog': 'zq_proc', 'relid': 1255,
'columns': [('proname', 'name'), ('prorettype', 'oid', 'type'), ('proargtypes', 'oidvector', 'type'), ('prosrc', 'text')],
'rows': [
    {'oid': 42, 'proname': 'int4in', 'prorettype': '%s', 'proargtypes': 'cstring', 'prosrc': 'int4in'},
    {'oid': %s, 'proname': 'other', 'prorettype': 'int4', 'proargtypes': 'int4', 'prosrc': 'other'},
]})";

// Creates the directory and hands it to the caller, who must remove it; expect_verdict does so for
// the cases that use it.
std::string make_fixture(const char *rettype, const char *other_oid, const char *types)
{
    // A writable array, because mkdtemp overwrites the six X characters with the name it chose.
    // Returning it as std::string copies that name out before the array goes away.
    char dir[] = "/tmp/zqcatgenXXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    // The stream is a temporary that is flushed and closed at the end of the statement, so the
    // file is complete before the generator starts.
    std::ofstream(std::string(dir) + "/zq_type.dat") << types;
    char procs[2048];
    // A text longer than the buffer would be cut off silently, so fixture_procs must stay well
    // under 2048 bytes once its gaps are filled.
    snprintf(procs, sizeof(procs), fixture_procs, rettype, other_oid);
    std::ofstream(std::string(dir) + "/zq_proc.dat") << procs;
    return dir;
}

} // namespace

TEST(CatalogGenerator, RefusesBadData)
{
    std::string types = fixture_types;
    std::string unknown_proc = types;
    // The pattern 'int4in'} is 9 characters with its quotes and brace. The edit makes the int4 row
    // name a function that no zq_proc row defines.
    unknown_proc.replace(unknown_proc.find("'int4in'}"), 9, "'int4inn'}");
    // Each bad case differs from the good one in a single value. OID 23 belongs to the type int4,
    // so that case shows that OIDs must be unique across catalogs, not just within one. OID 10000
    // is refused because the limit is exclusive.
    struct {
        const char *what;
        const char *rettype;
        const char *other_oid;
        std::string types;
        const char *message; // null: accepted
    } cases[] = {
        {"good data", "int4", "43", types, nullptr},
        {"duplicate OID", "int4", "42", types, "duplicate OID 42"},
        {"duplicate of a type OID", "int4", "23", types, "duplicate OID 23"},
        {"OID of 10000", "int4", "10000", types, "OID 10000 is not below 10000"},
        {"unknown type", "int44", "43", types, "unknown type \"int44\""},
        {"unknown function", "int4", "43", unknown_proc, "unknown function \"int4inn\""},
    };
    for (const auto &c : cases) {
        std::string dir = make_fixture(c.rettype, c.other_oid, c.types.c_str());
        expect_verdict(dir, c.what, c.message);
    }
}

TEST(CatalogGenerator, InternalFunctionsAreNamedInTheSources)
{
    // int4in is defined plainly in every case; "other" in the way the case
    // shows.
    const char *int4in = "Datum int4in(ZQ_FUNCTION_ARGS)\n{\n    return 0;\n}\n";
    // The expected text ends at "under " because the check is a substring search; whatever the
    // generator prints after that is not compared.
    const char *refused = "zq_proc row 43 (other(int4)): internal function other is neither "
                          "defined as \"Datum other(ZQ_FUNCTION_ARGS)\" nor named in a macro "
                          "argument under ";
    // The refused sources all lack the function's name where it would define something. Pasting
    // "oth" and "er" never spells out the name, a declaration has no body, and in
    // ZQ_RETURN_DATUM(call(other)) the macro's argument is call(other) rather than other itself.
    struct {
        const char *what;
        const char *source;
        const char *message; // null: accepted
    } cases[] = {
        {"defined", "Datum other(ZQ_FUNCTION_ARGS) { return 0; }\n", nullptr},
        {"named in a macro argument",
         "#define ONE_FN(T, fn) Datum fn(ZQ_FUNCTION_ARGS) { return (T)0; }\n"
         "ONE_FN(int, other)\n",
         nullptr},
        {"made by token pasting",
         "#define ONE_FN(prefix) Datum prefix##er(ZQ_FUNCTION_ARGS) { return 0; }\n"
         "ONE_FN(oth)\n",
         refused},
        {"only declared", "Datum other(ZQ_FUNCTION_ARGS);\n", refused},
        {"only in a comment", "/* Datum other(ZQ_FUNCTION_ARGS) { } */\n// MAKE(other)\n", refused},
        {"only in a string", "const char *s = \"Datum other(ZQ_FUNCTION_ARGS) {\";\n", refused},
        {"only a macro's parameter", "#define MAKE(other) other\n", refused},
        {"passed inside a call, not as an argument",
         "Datum f(ZQ_FUNCTION_ARGS) { ZQ_RETURN_DATUM(call(other)); }\n", refused},
    };
    for (const auto &c : cases) {
        std::string dir = make_fixture("int4", "43", fixture_types);
        // Placed inside the fixture directory, so the cleanup in expect_verdict removes the
        // sources too. make_fixture has to run first, since mkdir needs the parent directory.
        std::string sources = dir + "/server";
        ASSERT_EQ(mkdir(sources.c_str(), 0700), 0);
        std::ofstream(sources + "/int.cpp") << int4in;
        // Goes into a header while int4in goes into a .cpp file, so the accepted cases also show
        // that both kinds of file are searched.
        std::ofstream(sources + "/other.h") << c.source;
        expect_verdict(dir, c.what, c.message, sources);
    }
}

#include "server/catalog/catalog_ids.h"

TEST(CatalogIdentifiers, SystemSchemasAndReservedNames)
{
    // Namespace 99 is expected to be both system and toast, while 11 is system without being
    // toast. 2200 and the zero OID are neither.
    struct {
        Oid nsp;
        bool system;
        bool toast;
    } rels[] = {{11, true, false}, {99, true, true}, {2200, false, false}, {0, false, false}};
    for (const auto &r : rels) {
        // Value-initialized, so every field except relnamespace is zero and the two answers can
        // differ between cases through the namespace alone.
        FormData_zq_class c{};
        c.relnamespace = r.nsp;
        EXPECT_EQ(IsSystemClass(&c), r.system) << r.nsp;
        EXPECT_EQ(IsToastClass(&c), r.toast) << r.nsp;
    }
    // The reserved prefix is the three characters "zq_" at the very start, in lower case. "zq" is
    // one character short, "a_zq_x" has the prefix in the wrong place, and the empty name must be
    // handled as not reserved.
    struct {
        const char *name;
        bool reserved;
    } names[] = {{"zq_", true},   {"zq_class", true}, {"zq", false}, {"Zq_x", false},
                 {"ZQ_x", false}, {"a_zq_x", false},  {"", false}};
    for (const auto &n : names)
        EXPECT_EQ(IsReservedName(n.name), n.reserved) << n.name;
    EXPECT_EQ(ZQ_CATALOG_NAMESPACE, 11);
    EXPECT_EQ(ZQ_TOAST_NAMESPACE, 99);
    EXPECT_EQ(BOOTSTRAP_SUPERUSERID, 10);
    EXPECT_EQ(TemplateDbOid, 1);
    EXPECT_EQ(DEFAULTTABLESPACE_OID, 1663);
    EXPECT_EQ(GLOBALTABLESPACE_OID, 1664);
}

TEST(CatalogGenerator, SharedCFunctionGetsOneConstant)
{
    std::string dir = make_fixture("int4", "43", fixture_types);
    // A second SQL function implemented by the same C function.
    std::ofstream(dir + "/zq_proc.dat") << R"({
'catalog': 'zq_proc', 'relid': 1255,
'columns': [('proname', 'name'), ('prorettype', 'oid', 'type'), ('proargtypes', 'oidvector', 'type'), ('prosrc', 'text')],
'rows': [
    {'oid': 42, 'proname': 'int4in', 'prorettype': 'int4', 'proargtypes': 'cstring', 'prosrc': 'int4in'},
    {'oid': 44, 'proname': 'int4in_alias', 'prorettype': 'int4', 'proargtypes': '', 'prosrc': 'int4in'},
]})";
    // Run without --check-only, because this test reads the generated files.
    std::string cmd = std::string(ZQ_PYTHON) + " " + ZQ_CATALOG_GEN + " --data " + dir +
                      " --out " + dir + "/out 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::ifstream h(dir + "/out/server/catalog/catalog_oids.h");
    std::stringstream ss;
    ss << h.rdbuf();
    // The newline in the pattern makes 42 the whole value; without it, 420 would match as well.
    // The constant takes its name from the C function and its value from row 42, not from the
    // alias in row 44.
    EXPECT_NE(ss.str().find("#define F_INT4IN 42\n"), std::string::npos) << ss.str();
    std::ifstream t(dir + "/out/server/foundation/fmgrtab.cpp");
    std::stringstream tab;
    tab << t.rdbuf();
    // The alias still has a table entry of its own under OID 44, and that entry names and points
    // to int4in, the function in its prosrc.
    EXPECT_NE(tab.str().find("{44, \"int4in\", 0, true, false, int4in}"), std::string::npos);
    std::string rm = "rm -rf " + dir;
    EXPECT_EQ(system(rm.c_str()), 0);
}

namespace
{

/* Integer types, their equality functions and operators (each its own
 * commutator, the cross-type pair commuting with each other) and casts.
 * Rows name each other; the <> row keeps raw OIDs, as rows may. */
const char *links_types = R"({
'catalog': 'zq_type', 'relid': 1247,
'columns': [('typname', 'name'), ('typlen', 'int2'), ('typbyval', 'bool'), ('typalign', 'char'), ('typsend', 'regproc')],
'defaults': {'typsend': '-'},
'rows': [
    {'oid': 16, 'typname': 'bool', 'typlen': 1, 'typbyval': True, 'typalign': 'c'},
    {'oid': 17, 'typname': 'bytea', 'typlen': -1, 'typbyval': False, 'typalign': 'i'},
    {'oid': 20, 'typname': 'int8', 'typlen': 8, 'typbyval': False, 'typalign': 'd'},
    {'oid': 23, 'typname': 'int4', 'typlen': 4, 'typbyval': True, 'typalign': 'i'},
    {'oid': 26, 'typname': 'oid', 'typlen': 4, 'typbyval': True, 'typalign': 'i'},
]})";

// Two functions are called int8, rows 69 and 71, differing in their argument type. A bare "int8"
// is therefore ambiguous and a reference must be written int8(int4). Rows 67 and 68 take the same
// types in opposite order, which lets a test swap them.
const char *links_procs = R"({
'catalog': 'zq_proc', 'relid': 1255,
'columns': [('proname', 'name'), ('prorettype', 'oid', 'type'), ('proargtypes', 'oidvector', 'type'), ('prosrc', 'text')],
'rows': [
    {'oid': 65, 'proname': 'int4eq', 'prorettype': 'bool', 'proargtypes': 'int4 int4', 'prosrc': 'int4eq'},
    {'oid': 66, 'proname': 'int4ne', 'prorettype': 'bool', 'proargtypes': 'int4 int4', 'prosrc': 'int4ne'},
    {'oid': 67, 'proname': 'int48eq', 'prorettype': 'bool', 'proargtypes': 'int4 int8', 'prosrc': 'int48eq'},
    {'oid': 68, 'proname': 'int84eq', 'prorettype': 'bool', 'proargtypes': 'int8 int4', 'prosrc': 'int84eq'},
    {'oid': 69, 'proname': 'int8', 'prorettype': 'int8', 'proargtypes': 'int4', 'prosrc': 'int48'},
    {'oid': 70, 'proname': 'int4um', 'prorettype': 'int4', 'proargtypes': 'int4', 'prosrc': 'int4um'},
    {'oid': 71, 'proname': 'int8', 'prorettype': 'int8', 'proargtypes': 'oid', 'prosrc': 'oidtoi8'},
]})";

// Rows 15 and 416 name no negator and take the default '-'. Row 558 is a prefix operator, so its
// left operand is '-' as well. The index entry is what makes name, left type and right type a
// unique key for the duplicate case.
const char *links_operators = R"({
'catalog': 'zq_operator', 'relid': 2617,
'columns': [('oprname', 'name'), ('oprkind', 'char'), ('oprleft', 'oid', 'type'), ('oprright', 'oid', 'type'),
            ('oprresult', 'oid', 'type'), ('oprcom', 'oid', 'oper'), ('oprnegate', 'oid', 'oper'), ('oprcode', 'regproc')],
'defaults': {'oprkind': 'b', 'oprcom': '-', 'oprnegate': '-'},
'indexes': [{'name': 'zq_operator_oprname_l_r_index', 'oid': 2689,
             'columns': [('oprname', 'name_ops'), ('oprleft', 'oid_ops'), ('oprright', 'oid_ops')]}],
'rows': [
    {'oid': 96, 'oprname': '=', 'oprleft': 'int4', 'oprright': 'int4', 'oprresult': 'bool', 'oprcom': '=(int4,int4)', 'oprnegate': '<>(int4,int4)', 'oprcode': 'int4eq'},
    {'oid': 518, 'oprname': '<>', 'oprkind': 'b', 'oprleft': 23, 'oprright': '23', 'oprresult': 'bool', 'oprcom': 518, 'oprnegate': 96, 'oprcode': 66},
    {'oid': 15, 'oprname': '=', 'oprleft': 'int4', 'oprright': 'int8', 'oprresult': 'bool', 'oprcom': '=(int8,int4)', 'oprcode': 'int48eq'},
    {'oid': 416, 'oprname': '=', 'oprleft': 'int8', 'oprright': 'int4', 'oprresult': 'bool', 'oprcom': '=(int4,int8)', 'oprcode': 'int84eq'},
    {'oid': 558, 'oprname': '-', 'oprkind': 'l', 'oprleft': '-', 'oprright': 'int4', 'oprresult': 'int4', 'oprcode': 'int4um'},
]})";

// Row 5801 has no cast function. It is valid because int4 and oid agree in length 4, pass by value
// and alignment 'i'; pointing it at int8 breaks that.
const char *links_casts = R"({
'catalog': 'zq_cast', 'relid': 2605,
'columns': [('castsource', 'oid', 'type'), ('casttarget', 'oid', 'type'), ('castfunc', 'oid', 'proc'), ('castcontext', 'char')],
'rows': [
    {'oid': 5800, 'castsource': 'int4', 'casttarget': 'int8', 'castfunc': 'int8(int4)', 'castcontext': 'i'},
    {'oid': 5801, 'castsource': 'int4', 'casttarget': 'oid', 'castfunc': '-', 'castcontext': 'i'},
]})";

// Edits the first occurrence alone. If the pattern is gone, say after a fixture was reworded, the
// check reports it instead of letting a case run unnoticed on unedited data.
std::string replaced(const char *text, const char *from, const char *to)
{
    std::string s = text;
    size_t p = s.find(from);
    EXPECT_NE(p, std::string::npos) << from;
    if (p != std::string::npos)
        s.replace(p, strlen(from), to);
    return s;
}

/* links_operators with estimator columns, every comparison operator
 * naming one (any function will do for the generator). */
std::string with_estimators()
{
    std::string s = replaced(links_operators, "('oprcode', 'regproc')]",
                             "('oprcode', 'regproc'), ('oprrest', 'regproc'), ('oprjoin', 'regproc')]");
    s = replaced(s.c_str(), "'oprnegate': '-'}", "'oprnegate': '-', 'oprrest': '-', 'oprjoin': '-'}");
    // The pattern is 20 characters long, so p + 20 is the point just after its comma, and the step
    // of 20 resumes the search beyond the match. The four operators returning bool each get
    // estimators; row 558 returns int4 and keeps the defaults.
    for (size_t p = 0; (p = s.find("'oprresult': 'bool',", p)) != std::string::npos; p += 20)
        s.insert(p + 20, " 'oprrest': 65, 'oprjoin': 65,");
    return s;
}

} // namespace

TEST(CatalogGenerator, RefusesInconsistentRows)
{
    // The edited texts are held as std::string because replaced returns temporaries. Each case
    // alters one catalog and leaves the others consistent, so the expected message can be traced
    // to that edit.
    struct {
        const char *what;
        std::string types;
        // Some edits need care. For the operand order case, row 15 and row 518 are made to name
        // each other, so mutual naming holds and the swapped operands are what is left to fail.
        // For the missing join estimator, a second 'oprjoin' key is added later in the row, and in
        // a Python dict literal the later key wins over the inserted 65.
        std::string operators;
        std::string casts;
        const char *message; // null: accepted
    } cases[] = {
        {"consistent rows", links_types, links_operators, links_casts, nullptr},
        {"commutator not naming it back", links_types,
         replaced(links_operators, "'oprcom': '=(int4,int8)'", "'oprcom': '=(int8,int4)'"),
         links_casts,
         "zq_operator row 15 =(int4,int8): commutator =(int8,int4) names =(int8,int4) as its "
         "commutator, not =(int4,int8)"},
        {"commutator with the same operand order", links_types,
         replaced(replaced(links_operators, "'oprcom': '=(int8,int4)'", "'oprcom': 518").c_str(),
                  "'oprcom': 518, 'oprnegate': 96", "'oprcom': '=(int4,int8)', 'oprnegate': 96"),
         links_casts,
         "zq_operator row 15 =(int4,int8): commutator <>(int4,int4) does not take the operands "
         "swapped"},
        {"negator not naming it back", links_types,
         replaced(links_operators, "'oprnegate': 96,", "'oprnegate': '-',"), links_casts,
         "zq_operator row 96 =(int4,int4): negator <>(int4,int4) names none as its negator, not "
         "=(int4,int4)"},
        {"own negator", links_types,
         replaced(links_operators, "'oprnegate': '<>(int4,int4)'", "'oprnegate': '=(int4,int4)'"),
         links_casts, "zq_operator row 96 =(int4,int4): an operator cannot be its own negator"},
        {"unknown operator", links_types,
         replaced(links_operators, "'oprnegate': '<>(int4,int4)'", "'oprnegate': '<>(int4,int8)'"),
         links_casts, "zq_operator row 96 (=): unknown operator \"<>(int4,int8)\""},
        {"operator of an unknown type", links_types,
         replaced(links_operators, "'oprnegate': '<>(int4,int4)'", "'oprnegate': '<>(int4,int44)'"),
         links_casts, "zq_operator row 96 (=): unknown type \"int44\""},
        {"operator without its operand types", links_types,
         replaced(links_operators, "'oprnegate': '<>(int4,int4)'", "'oprnegate': '<>'"),
         links_casts, "zq_operator row 96 (=): operator \"<>\" is not written as name(left,right)"},
        {"function of the swapped operands", links_types,
         replaced(links_operators, "'oprcode': 'int48eq'", "'oprcode': 'int84eq'"), links_casts,
         "zq_operator row 15 =(int4,int8): oprcode int84eq(int8,int4) does not take the operands "
         "(int4, int8)"},
        {"function of another result", links_types,
         replaced(links_operators, "'oprresult': 'bool', 'oprcom': '=(int4,int4)'",
                  "'oprresult': 'int4', 'oprcom': '=(int4,int4)'"),
         links_casts,
         "zq_operator row 96 =(int4,int4): oprcode int4eq(int4,int4) returns bool, the operator "
         "int4"},
        {"overloaded function named without its argument types", links_types, links_operators,
         replaced(links_casts, "'castfunc': 'int8(int4)'", "'castfunc': 'int8'"),
         "zq_cast row 5800 (int4): function name \"int8\" is ambiguous; write it with its "
         "argument types"},
        {"cast function of another source", links_types, links_operators,
         replaced(links_casts, "'castsource': 'int4', 'casttarget': 'int8'",
                  "'castsource': 'oid', 'casttarget': 'int8'"),
         "zq_cast row 5800 (oid to int8): cast function int8(int4) does not take the source type"},
        {"cast function of another target", links_types, links_operators,
         replaced(links_casts, "'casttarget': 'int8'", "'casttarget': 'int4'"),
         "zq_cast row 5800 (int4 to int4): cast function int8(int4) returns int8"},
        {"binary cast of types of other sizes", links_types, links_operators,
         replaced(links_casts, "'casttarget': 'oid'", "'casttarget': 'int8'"),
         "zq_cast row 5801 (int4 to int8): without a function the types must be physically "
         "compatible"},
        {"prefix operator with a commutator", links_types,
         replaced(links_operators, "'oprkind': 'l',", "'oprkind': 'l', 'oprcom': '-(none,int4)',"),
         links_casts, "zq_operator row 558 -(none,int4): only infix operators have a commutator"},
        {"invalid operator name", links_types,
         replaced(links_operators, "'oprname': '-'", "'oprname': '!='"), links_casts,
         "zq_operator row 558 !=(none,int4): not a valid operator name"},
        {"send function of another result",
         replaced(links_types, "'typname': 'int4',", "'typname': 'int4', 'typsend': 'int4um',"),
         links_operators, links_casts,
         "zq_type row 23 (int4): typsend int4um(int4) returns int4, not bytea"},
        {"two operators of one name and operands", links_types,
         replaced(links_operators, "'oprname': '<>'", "'oprname': '='"), links_casts,
         "zq_operator row 518: same oprname, oprleft, oprright as zq_operator row 96 (unique "
         "index zq_operator_oprname_l_r_index)"},
        {"comparison operators with their estimators", links_types, with_estimators(), links_casts,
         nullptr},
        {"comparison operator without a join estimator", links_types,
         replaced(with_estimators().c_str(), "'oprcode': 'int48eq'",
                  "'oprcode': 'int48eq', 'oprjoin': '-'"),
         links_casts,
         "zq_operator row 15 =(int4,int8): a comparison operator names its estimators (oprjoin "
         "missing)"},
        {"unknown cast context", links_types, links_operators,
         replaced(links_casts, "'castcontext': 'i'}", "'castcontext': 'x'}"),
         "castcontext 'x' is not e, a or i"},
    };
    for (const auto &c : cases) {
        // Declared inside the loop so that every case starts from a fresh template; mkdtemp needs
        // the X characters back for each call.
        char dir[] = "/tmp/zqcatgenXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        std::string d = dir;
        std::ofstream(d + "/zq_type.dat") << c.types;
        std::ofstream(d + "/zq_proc.dat") << links_procs;
        std::ofstream(d + "/zq_operator.dat") << c.operators;
        std::ofstream(d + "/zq_cast.dat") << c.casts;
        // Removes the directory as well, so no files from one case can reach the next.
        expect_verdict(d, c.what, c.message);
    }
}

TEST(CatalogGenerator, ResolvesNamesToOids)
{
    char tmpl[] = "/tmp/zqcatgenXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string d = tmpl;
    std::ofstream(d + "/zq_type.dat") << links_types;
    std::ofstream(d + "/zq_proc.dat") << links_procs;
    std::ofstream(d + "/zq_operator.dat") << links_operators;
    std::ofstream(d + "/zq_cast.dat") << links_casts;
    // Two operator classes of one name, told apart by their access method.
    std::ofstream(d + "/zq_am.dat") << R"({
'catalog': 'zq_am', 'relid': 2601, 'columns': [('amname', 'name')],
'rows': [{'oid': 403, 'amname': 'btree'}, {'oid': 405, 'amname': 'hash'}]})";
    // Both classes are called int4_ops, so the name alone does not identify one. References are
    // written as access method, slash, class name: 'btree/int4_ops' is 1976 and 'hash/int4_ops' is
    // 1977.
    std::ofstream(d + "/zq_opclass.dat") << R"({
'catalog': 'zq_opclass', 'relid': 2616,
'columns': [('opcamid', 'oid', 'am'), ('opcname', 'name'), ('opcintype', 'oid', 'type')],
'rows': [
    {'oid': 1976, 'opcamid': 'btree', 'opcname': 'int4_ops', 'opcintype': 'int4'},
    {'oid': 1977, 'opcamid': 'hash', 'opcname': 'int4_ops', 'opcintype': 'int4'},
]})";
    // With 'oids' set to False the rows have no OID of their own and are written as a plain
    // "insert (". amopreqcheck is left out of the rows and must come out as the default, f.
    std::ofstream(d + "/zq_amop.dat") << R"({
'catalog': 'zq_amop', 'relid': 2602, 'oids': False,
'columns': [('amopclaid', 'oid', 'opclass'), ('amopargtype', 'oid', 'type'), ('amopstrategy', 'int2'),
            ('amopreqcheck', 'bool'), ('amopopr', 'oid', 'oper')],
'defaults': {'amopreqcheck': False},
'rows': [
    {'amopclaid': 'btree/int4_ops', 'amopargtype': 'int4', 'amopstrategy': 3, 'amopopr': '=(int4,int4)'},
    {'amopclaid': 'hash/int4_ops', 'amopargtype': 'int4', 'amopstrategy': 1, 'amopopr': '=(int4,int4)'},
]})";
    std::string cmd = std::string(ZQ_PYTHON) + " " + ZQ_CATALOG_GEN + " --data " + d + " --out " +
                      d + "/out 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::string bki = read_file((d + "/out/zequanto.bki").c_str());
    // Values follow the column order. For row 96: =, kind b, left 23, right 23, result 16,
    // commutator 96, negator 518, function 65. A '-' reference becomes 0, as in row 558. The names
    // = and <> are quoted, while - stands bare, which agrees with the tokenizer above: it reads -
    // as a word but = as punctuation.
    const char *lines[] = {
        // Named and raw references alike; the defaults filled in.
        "insert OID = 96 ( \"=\" b 23 23 16 96 518 65 )\n",
        "insert OID = 518 ( \"<>\" b 23 23 16 518 96 66 )\n",
        "insert OID = 15 ( \"=\" b 23 20 16 416 0 67 )\n",
        "insert OID = 558 ( - l 0 23 23 0 0 70 )\n",
        // An overloaded function by its argument types.
        "insert OID = 5800 ( 23 20 69 i )\n",
        "insert ( 1976 23 3 f 96 )\n",
        "insert ( 1977 23 1 f 96 )\n",
        "insert OID = 1977 ( 405 int4_ops 23 )\n",
    };
    // On failure the whole script is printed after the wanted line, so the row that was really
    // written can be compared.
    for (const char *line : lines)
        EXPECT_NE(bki.find(line), std::string::npos) << line << bki;
    std::string rm = "rm -rf " + d;
    EXPECT_EQ(system(rm.c_str()), 0);
}

// A hashable operator must be in a hash operator class: hash joins find
// the hash function through it.
TEST(CatalogGenerator, RefusesHashableOperatorsOutsideHashClasses)
{
    const char *am = R"({
'catalog': 'zq_am', 'relid': 2601,
'columns': [('amname', 'name'), ('aminsert', 'regproc')],
'rows': [{'oid': 405, 'amname': 'hash', 'aminsert': '-'}, {'oid': 403, 'amname': 'btree', 'aminsert': '-'}],
})";
    const char *opclass = R"({
'catalog': 'zq_opclass', 'relid': 2616,
'columns': [('opcamid', 'oid', 'am'), ('opcname', 'name'), ('opcintype', 'oid', 'type')],
'rows': [{'oid': 5004, 'opcamid': 'hash', 'opcname': 'int4_ops', 'opcintype': 'int4'},
         {'oid': 4983, 'opcamid': 'btree', 'opcname': 'int4_ops', 'opcintype': 'int4'}],
})";
    // Both rows put the same operator, =(int4,int4), into a class called int4_ops; the access
    // method decides whether the hashable mark is justified.
    const char *in_hash_class = "{'amopclaid': 'hash/int4_ops', 'amopargtype': '-', "
                                "'amopstrategy': 1, 'amopopr': '=(int4,int4)'}";
    const char *in_btree_class = "{'amopclaid': 'btree/int4_ops', 'amopargtype': '-', "
                                 "'amopstrategy': 3, 'amopopr': '=(int4,int4)'}";
    // Works from the inside out: adds the oprcanhash column, gives it the default False, then sets
    // it to True for one row. The closing brace in the last pattern ties it to row 96, where
    // oprcode ends the row. Each c_str() stays valid because the temporaries live to the end of
    // the full expression.
    std::string hashable =
        replaced(replaced(replaced(links_operators, "('oprcode', 'regproc')",
                                   "('oprcode', 'regproc'), ('oprcanhash', 'bool')")
                              .c_str(),
                          "'oprnegate': '-'}", "'oprnegate': '-', 'oprcanhash': False}")
                     .c_str(),
                 "'oprcode': 'int4eq'}", "'oprcode': 'int4eq', 'oprcanhash': True}");
    struct {
        const char *what;
        const char *amop;
        const char *message; // null: accepted
    } cases[] = {
        {"in a hash class", in_hash_class, nullptr},
        {"in a B-tree class only", in_btree_class,
         "zq_operator row 96 =(int4,int4): hashable, but no hash operator class contains it"},
    };
    for (const auto &c : cases) {
        char dir[] = "/tmp/zqcatgenXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        std::string d = dir;
        std::ofstream(d + "/zq_type.dat") << links_types;
        std::ofstream(d + "/zq_proc.dat") << links_procs;
        std::ofstream(d + "/zq_operator.dat") << hashable;
        std::ofstream(d + "/zq_am.dat") << am;
        std::ofstream(d + "/zq_opclass.dat") << opclass;
        // Assembled by stream because the single row differs per case; the columns around it stay
        // fixed.
        std::ofstream(d + "/zq_amop.dat")
            << "{\n'catalog': 'zq_amop', 'relid': 2602, 'oids': False,\n"
               "'columns': [('amopclaid', 'oid', 'opclass'), ('amopargtype', 'oid', 'type'), "
               "('amopstrategy', 'int2'), ('amopopr', 'oid', 'oper')],\n'rows': ["
            << c.amop << "],\n}";
        expect_verdict(d, c.what, c.message);
    }
}
