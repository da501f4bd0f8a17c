// zqpc in step with the server's grammar: every statement of the parser's
// case files (tests/unit/parser/cases) that the server's raw parser accepts
// is translated by zqpc inside EXEC SQL ...; zqpc must accept it, and the
// text it writes into the runtime call, read back from its C string, must
// parse to the tree of the original.
//
// Statements to which embedded SQL gives a meaning of its own (EXECUTE of a
// prepared name, DEALLOCATE, SET CONNECTION, SET AUTOCOMMIT) become other
// runtime calls: for them only the acceptance is checked.  A DECLARE is
// followed by an OPEN, which carries the declaration's text; FETCH, MOVE and
// CLOSE of cursors this file never declares are reported by zqpc as such
// and still translated.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "server/foundation/elog.h"
#include "server/nodes/list.h"
#include "server/nodes/nodes.h"
#include "server/nodes/parsenodes.h"
#include "server/parser/parser.h"
#include "tests/support/sql_blocks.h"
#include "tests/support/tree_dump.h"
#include "tests/support/zq_test.h"

namespace
{

/* The statements of a block: split at ";" outside quotes, dollar quotes,
 * comments and parentheses. */
std::vector<std::string> split_statements(const std::string &sql)
{
    std::vector<std::string> out;
    std::string cur;
    size_t i = 0, n = sql.size();
    int depth = 0;
    auto flush = [&] {
        size_t b = cur.find_first_not_of(" \t\n");
        if (b != std::string::npos)
            out.push_back(cur.substr(b));
        cur.clear();
    };
    while (i < n) {
        char c = sql[i];
        if (c == '\'' || c == '"') {
            size_t j = i + 1;
            while (j < n && sql[j] != c) {
                if (c == '\'' && sql[j] == '\\')
                    j++;
                j++;
            }
            cur += sql.substr(i, j + 1 - i);
            i = j + 1;
            continue;
        }
        if (c == '$') {
            size_t j = i + 1;
            while (j < n && (isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_'))
                j++;
            if (j < n && sql[j] == '$' &&
                !(i + 1 < n && isdigit(static_cast<unsigned char>(sql[i + 1])))) {
                std::string delim = sql.substr(i, j + 1 - i);
                size_t close = sql.find(delim, j + 1);
                size_t end = close == std::string::npos ? n : close + delim.size();
                cur += sql.substr(i, end - i);
                i = end;
                continue;
            }
        }
        if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            size_t j = sql.find('\n', i);
            j = j == std::string::npos ? n : j;
            cur += sql.substr(i, j - i);
            i = j;
            continue;
        }
        if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            size_t j = sql.find("*/", i + 2);
            j = j == std::string::npos ? n : j + 2;
            cur += sql.substr(i, j - i);
            i = j;
            continue;
        }
        if (c == '(')
            depth++;
        else if (c == ')')
            depth--;
        if (c == ';' && depth == 0) {
            flush();
            i++;
            continue;
        }
        cur += c;
        i++;
    }
    flush();
    return out;
}

/* The one statement text parses to, or null (an error, or not one). */
Node *parse_one(const std::string &sql)
{
    Node *tree = nullptr;
    ErrorData *e = zq_catch_error([&] {
        List *stmts = raw_parser(sql.c_str());
        if (list_length(stmts) == 1)
            tree = static_cast<Node *>(linitial(stmts));
    });
    if (e != nullptr) {
        FreeErrorData(e);
        return nullptr;
    }
    return tree;
}

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

/* The C string literal starting at text[pos] ('"'), unescaped. */
bool read_c_string(const std::string &text, size_t pos, std::string &out)
{
    if (pos >= text.size() || text[pos] != '"')
        return false;
    out.clear();
    for (size_t i = pos + 1; i < text.size(); i++) {
        char c = text[i];
        if (c == '"')
            return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        char e = text[++i];
        switch (e) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            if (e >= '0' && e <= '7') {
                int v = 0, k = 0;
                while (k < 3 && text[i] >= '0' && text[i] <= '7')
                    v = v * 8 + (text[i++] - '0'), k++;
                i--;
                out += static_cast<char>(v);
            } else {
                out += e; /* \\ \" \? */
            }
        }
    }
    return false;
}

/* The statement text of the first ZQPCdo or ZQPCtrans call of output. */
bool call_text(const std::string &output, std::string &text)
{
    size_t p = output.find("ZQPCdo(__LINE__, ");
    if (p != std::string::npos) {
        for (int commas = 0; commas < 4; p++)
            if (output[p] == ',')
                commas++;
        return read_c_string(output, output.find('"', p), text);
    }
    p = output.find("ZQPCtrans(__LINE__, ");
    if (p != std::string::npos) {
        p = output.find(',', p + 18);
        return read_c_string(output, output.find('"', p + 1), text);
    }
    return false;
}

bool embedded_meaning(const std::string &output, const std::string &text)
{
    for (const char *call : {"ZQPCsetconn(", "ZQPCsetcommit(", "ZQPCdeallocate(", "ZQPCprepare("})
        if (output.find(call) != std::string::npos)
            return true;
    return text == "?";
}

/* Reports zqpc makes about a statement that are not faults of the
 * translation: cursors this file never declares. */
bool unexpected_report(const std::string &stderr_text)
{
    std::istringstream lines(stderr_text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line.find("ERROR: ") == std::string::npos)
            continue;
        if (line.find("trying to access an undeclared cursor") != std::string::npos ||
            line.find("already defined") != std::string::npos)
            continue;
        return true;
    }
    return false;
}

struct Candidate {
    std::string where;  /* file:line of the block */
    std::string stmt;   /* the statement's text */
    Node *tree;         /* what the raw parser makes of it */
    std::string source; /* the embedded statement(s) given to zqpc */
};

/* Runs zqpc on source; its output, its reports, and whether it accepted
 * the input (status 0, or 3 with nothing but expected reports). */
bool run_zqpc(const std::string &dir, const std::string &source, std::string &output,
              std::string &reports)
{
    std::string in = dir + "/s.zqc", out = dir + "/s.c", err = dir + "/s.err";
    {
        std::ofstream f(in, std::ios::binary);
        f << source;
    }
    std::string cmd = std::string(ZQPC_PROGRAM) + " -o " + out + " " + in + " 2>" + err;
    int status = std::system(cmd.c_str());
    output = read_file(out);
    reports = read_file(err);
    unlink(in.c_str());
    unlink(out.c_str());
    unlink(err.c_str());
    return status != -1 && WIFEXITED(status) &&
           (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3) && !unexpected_report(reports);
}

std::string marker(size_t i)
{
    return "/*@@" + std::to_string(i) + "@@*/";
}

/* Checks the output of one statement; its failure text, or "". */
std::string check_output(const Candidate &c, const std::string &output)
{
    std::string text;
    bool has_call = call_text(output, text);
    if (embedded_meaning(output, text))
        return "";
    if (!has_call)
        return c.where + ": no statement call for: " + c.stmt + "\n";
    Node *again = parse_one(text);
    if (again != nullptr && equal(c.tree, again))
        return "";
    return c.where + ": " + c.stmt + "\n  became: " + text + "\n  tree:   " + dump_node(c.tree) +
           "\n  now:    " + (again ? dump_node(again) : "(error)") + "\n";
}

TEST(ZqpcInStep, ParserCasesTranslateToTheSameTrees)
{
    std::vector<Candidate> candidates;
    for (const std::string &file : sql_block_files(ZQ_PARSER_CASES, ".test")) {
        for (const SqlBlock &block : read_sql_blocks(file)) {
            for (const std::string &stmt : split_statements(block.sql)) {
                Node *tree = parse_one(stmt);
                if (tree == nullptr)
                    continue;
                Candidate c;
                c.where = file.substr(file.rfind('/') + 1) + ":" + std::to_string(block.line);
                c.stmt = stmt;
                c.tree = tree;
                c.source = "EXEC SQL " + stmt + ";\n";
                if (IsA(tree, DeclareCursorStmt))
                    c.source +=
                        "EXEC SQL OPEN " +
                        std::string(reinterpret_cast<DeclareCursorStmt *>(tree)->portalname) +
                        ";\n";
                candidates.push_back(c);
            }
        }
    }
    ASSERT_GT(candidates.size(), 100u);

    char dir_template[] = "/tmp/zqpc-instep-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    std::string dir = dir_template;

    /* all statements in one input, each behind a marker comment */
    std::string batch;
    for (size_t i = 0; i < candidates.size(); i++)
        batch += marker(i) + "\n" + candidates[i].source;
    batch += marker(candidates.size()) + "\n";
    std::string output, reports, failures;
    if (run_zqpc(dir, batch, output, reports)) {
        for (size_t i = 0; i < candidates.size(); i++) {
            size_t from = output.find(marker(i)), to = output.find(marker(i + 1));
            if (from == std::string::npos || to == std::string::npos) {
                failures += candidates[i].where + ": output lost for: " + candidates[i].stmt + "\n";
                continue;
            }
            failures += check_output(candidates[i], output.substr(from, to - from));
        }
    } else {
        /* one at a time, to tell which statements zqpc does not accept */
        for (const Candidate &c : candidates) {
            if (!run_zqpc(dir, c.source, output, reports))
                failures += c.where + ": zqpc does not accept: " + c.stmt + "\n" + reports;
            else
                failures += check_output(c, output);
        }
    }
    rmdir(dir.c_str());
    EXPECT_EQ(failures, "");
}

} // namespace
