/*
 * The scripted fake server as a program, for tests that run zqsh as a
 * separate process (the golden-output runner and the terminal tests).
 *
 *   zqsh_fake_server SCRIPT
 *
 * It reads the script, starts the server on a fresh Unix-domain socket,
 * prints "SOCKET_DIR PORT" on a line of its own, and runs the script.
 * Each line of standard input releases one "wait" step; at the end of
 * standard input it waits for the script to finish and exits 0 when every
 * step went as scripted, else prints what differed on standard error and
 * exits 1.
 *
 * Script lines (texts take the escapes \n \t \r \\ \xHH; "#" starts a
 * comment line):
 *   connect [user=U] [db=D] [NAME=VALUE...]
 *                          accept, the startup packet of U and D, trust
 *                          authentication, the parameters (client_encoding
 *                          SQL_ASCII and server_version 8.1.3 unless
 *                          given), backend key (4242, 777), ready
 *   accept                 the next connection becomes current
 *   use N                  switch to connection N (from 0)
 *   expect-startup U D     the startup packet of user U, database D
 *   auth N                 send an authentication request of code N
 *   expect-password TEXT   a password message
 *   startup-done [NAME=VALUE...]   what connect sends after the packet
 *   Q SQL                  expect this simple query
 *   Q <<                   the same, with the query on the following lines
 *                          (taken as they are, joined by newlines) up to a
 *                          line "<<"
 *   T NAME:TYPEOID|...     row description
 *   D VALUE|...            data row (\N is null)
 *   C TAG                  command complete
 *   E F=TEXT|F=TEXT...     error response with these fields
 *   N F=TEXT|...           notice response
 *   A PID NAME             notification
 *   S NAME VALUE           parameter status
 *   empty                  empty query response
 *   Z I|T|E                ready for query
 *   copy-out N | copy-in N | copy-data TEXT | copy-done
 *   expect-copy-data TEXT | expect-copy-done
 *   cancel                 accept a connection, expect the cancel request
 *                          of (4242, 777), close it, go back
 *   close                  close the current connection
 *   eof                    expect Terminate and the end of the stream
 *   wait                   wait for a line on standard input
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fake_server.h"

namespace
{

[[noreturn]] void scriptError(int lineNo, const std::string &what)
{
    std::cerr << "zqsh_fake_server: line " << lineNo << ": " << what << "\n";
    exit(2);
}

std::string unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'x':
            out += (char)std::stoi(s.substr(i + 1, 2), nullptr, 16);
            i += 2;
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t pos = s.find(sep, start);
        parts.push_back(s.substr(start, pos - start));
        if (pos == std::string::npos)
            return parts;
        start = pos + 1;
    }
}

std::vector<std::pair<char, std::string>> fields(const std::string &rest, int lineNo)
{
    std::vector<std::pair<char, std::string>> result;
    for (const std::string &f : split(rest, '|')) {
        if (f.size() < 2 || f[1] != '=')
            scriptError(lineNo, "a field is a letter, '=' and a text: " + f);
        result.push_back({f[0], unescape(f.substr(2))});
    }
    return result;
}

/* NAME=VALUE words; user= and db= go to the startup packet. */
struct StartupWords {
    std::string user = "alice";
    std::string db = "shop";
    std::vector<std::pair<std::string, std::string>> params = {{"client_encoding", "SQL_ASCII"},
                                                               {"server_version", "8.1.3"}};
};

StartupWords startupWords(std::istringstream &in)
{
    StartupWords w;
    std::string word;
    while (in >> word) {
        size_t eq = word.find('=');
        std::string name = word.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : unescape(word.substr(eq + 1));
        if (name == "user") {
            w.user = value;
        } else if (name == "db") {
            w.db = value;
        } else {
            bool replaced = false;
            for (auto &p : w.params)
                if (p.first == name) {
                    p.second = value;
                    replaced = true;
                }
            if (!replaced)
                w.params.push_back({name, value});
        }
    }
    return w;
}

std::string startupDone(const StartupWords &w)
{
    std::string bytes = wire::authOk();
    for (const auto &p : w.params)
        bytes += wire::parameterStatus(p.first, p.second);
    return bytes + wire::backendKey(4242, 777) + wire::ready('I');
}

struct Builder {
    FakeServer &fake;
    int connections = 0; /* accepted so far */
    int current = -1;

    void accept()
    {
        fake.accept();
        current = connections++;
    }

    void line(const std::string &text, int lineNo)
    {
        std::istringstream in(text);
        std::string op;
        in >> op;
        std::string rest;
        std::getline(in >> std::ws, rest);
        std::istringstream words(rest);
        if (op == "connect") {
            StartupWords w = startupWords(words);
            accept();
            fake.expect(wire::startup({{"user", w.user}, {"database", w.db}})).send(startupDone(w));
        } else if (op == "accept") {
            accept();
        } else if (op == "use") {
            current = std::stoi(rest);
            fake.use(current);
        } else if (op == "expect-startup") {
            std::string user, db;
            words >> user >> db;
            fake.expect(wire::startup({{"user", user}, {"database", db}}));
        } else if (op == "auth") {
            fake.send(wire::authRequest(std::stoi(rest)));
        } else if (op == "expect-password") {
            fake.expect(wire::msg('p', wire::str(unescape(rest))));
        } else if (op == "startup-done") {
            fake.send(startupDone(startupWords(words)));
        } else if (op == "Q") {
            fake.expect(wire::query(unescape(rest)));
        } else if (op == "T") {
            std::vector<wire::Column> cols;
            for (const std::string &c : split(rest, '|')) {
                size_t colon = c.rfind(':');
                if (colon == std::string::npos)
                    scriptError(lineNo, "a column is NAME:TYPEOID");
                cols.push_back({unescape(c.substr(0, colon)), std::stoi(c.substr(colon + 1))});
            }
            fake.send(wire::rowDescription(cols));
        } else if (op == "D") {
            std::vector<std::optional<std::string>> values;
            for (const std::string &v : split(rest, '|'))
                values.push_back(v == "\\N" ? std::nullopt
                                            : std::optional<std::string>(unescape(v)));
            fake.send(wire::dataRow(values));
        } else if (op == "C") {
            fake.send(wire::commandComplete(unescape(rest)));
        } else if (op == "E") {
            fake.send(wire::error(fields(rest, lineNo)));
        } else if (op == "N") {
            fake.send(wire::notice(fields(rest, lineNo)));
        } else if (op == "A") {
            int pid;
            std::string name;
            words >> pid >> name;
            fake.send(wire::notification(pid, name, ""));
        } else if (op == "S") {
            std::string name, value;
            words >> name;
            std::getline(words >> std::ws, value);
            fake.send(wire::parameterStatus(name, unescape(value)));
        } else if (op == "empty") {
            fake.send(wire::msg('I', ""));
        } else if (op == "Z") {
            fake.send(wire::ready(rest.empty() ? 'I' : rest[0]));
        } else if (op == "copy-out") {
            fake.send(wire::copyOutResponse((int16_t)std::stoi(rest)));
        } else if (op == "copy-in") {
            fake.send(wire::copyInResponse((int16_t)std::stoi(rest)));
        } else if (op == "copy-data") {
            fake.send(wire::copyData(unescape(rest)));
        } else if (op == "copy-done") {
            fake.send(wire::copyDone());
        } else if (op == "expect-copy-data") {
            fake.expect(wire::copyData(unescape(rest)));
        } else if (op == "expect-copy-done") {
            fake.expect(wire::copyDone());
        } else if (op == "cancel") {
            int back = current;
            accept();
            fake.expect(wire::cancelRequest(4242, 777)).close().use(back);
            current = back;
        } else if (op == "close") {
            fake.close();
        } else if (op == "eof") {
            fake.expect(wire::terminate()).expectEof();
        } else if (op == "wait") {
            fake.waitRelease();
        } else {
            scriptError(lineNo, "unknown step \"" + op + "\"");
        }
    }
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::cerr << "usage: zqsh_fake_server SCRIPT\n";
        return 2;
    }
    std::ifstream script(argv[1]);
    if (!script) {
        std::cerr << "zqsh_fake_server: cannot read " << argv[1] << "\n";
        return 2;
    }
    FakeServer fake;
    Builder builder{fake};
    std::string text;
    for (int lineNo = 1; std::getline(script, text); lineNo++) {
        if (text == "Q <<") {
            std::string query, queryLine;
            int start = lineNo;
            bool first = true;
            for (;;) {
                if (!std::getline(script, queryLine))
                    scriptError(start, "the query has no line \"<<\" after it");
                lineNo++;
                if (queryLine == "<<")
                    break;
                query += (first ? "" : "\n") + queryLine;
                first = false;
            }
            fake.expect(wire::query(query));
            continue;
        }
        if (text.empty() || text[0] == '#')
            continue;
        builder.line(text, lineNo);
    }
    fake.start();
    std::cout << fake.host() << " " << fake.port() << std::endl;

    std::string input;
    while (std::getline(std::cin, input))
        fake.release();
    std::string report = fake.finish();
    if (!report.empty()) {
        std::cerr << report << "\n";
        return 1;
    }
    return 0;
}
