// The access file's tokenizer and rules, the ident map and reply parser,
// and the address helpers they use.
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "server/foundation/guc.h"
#include "server/foundation/memutils.h"
#include "server/foundation/palloc.h"
#include "server/nodes/list.h"
#include "server/process/hba.h"
#include "server/process/ip.h"
#include "server/process/libzq_be.h"
#include "tests/support/zq_test.h"

namespace
{

/* The lines of a text as the tokenizer makes them: fields joined by "|",
 * each line prefixed with its number. */
std::vector<std::string> tokenize(const std::string &text)
{
    // Mode "r" only reads the buffer, which is why the const_cast does no harm.
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    List *lines, *nums;
    // The path need not exist: the text comes from f, and no case includes another file.
    zq_hba::tokenize_file("/nonexistent/zq_hba.conf", f, &lines, &nums);
    fclose(f);
    std::vector<std::string> out;
    ListCell *line, *num;
    // The two lists run in parallel, one number for each line, so they are advanced together and
    // one end test serves both.
    for (line = list_head(lines), num = list_head(nums); line != nullptr;
         line = lnext(line), num = lnext(num)) {
        // The separator follows every field, which keeps an empty one visible: a line of "" and x
        // becomes "1:|x|".
        std::string s = std::to_string(lfirst_int(num)) + ":";
        ListCell *field;
        foreach (field, static_cast<List *>(lfirst(line)))
            s += std::string(static_cast<char *>(lfirst(field))) + "|";
        out.push_back(s);
    }
    return out;
}

TEST(HbaTokenizer, FieldsQuotesCommentsAndKeywords)
{
    struct Case {
        const char *text;
        // A newline after a field is the tokenizer's mark for an unquoted keyword, so local all
        // gives "all\n" while local "all" gives a plain "all". The numbers count skipped lines
        // too, hence 3 and 5 in the comment case.
        std::vector<std::string> lines;
    } cases[] = {
        {"local all all trust\n", {"1:local|all\n|all\n|trust|"}},
        // Quoting keeps a keyword a plain name; "" inside quotes is one quote.
        {"local \"all\" \"a\"\"b\" trust\n", {"1:local|all|a\"b|trust|"}},
        // A trailing comma continues the field past blanks; a blank before
        // the comma ends it.
        {"host db1, db2,db3 u trust\n", {"1:host|db1,db2,db3|u|trust|"}},
        {"host db1 ,db2 u trust\n", {"1:host|db1|db2|u|trust|"}},
        // A keyword directly followed by a comma is not marked.
        {"local all,x u trust\n", {"1:local|all,x|u|trust|"}},
        // Comments: whole lines, line ends, and blank lines make no line.
        {"# comment\n\nlocal a b trust # tail\n\t\nlocal c d reject",
         {"3:local|a|b|trust|", "5:local|c|d|reject|"}},
        // An empty quoted token is a token.
        {"\"\" x\n", {"1:|x|"}},
        {"local \"a b\"\r\n", {"1:local|a b|"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tokenize(c.text), c.lines) << c.text;
}

TEST(HbaTokenizer, OverlongTokenEndsItsLine)
{
    // Of the 300 characters 254 are kept, and the rest of that line is dropped with them. The next
    // line must still be read whole and numbered 2.
    std::string text = "local " + std::string(300, 'x') + " rest of line\nlocal b c trust\n";
    std::vector<std::string> lines = tokenize(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "1:local|" + std::string(254, 'x') + "|");
    EXPECT_EQ(lines[1], "2:local|b|c|trust|");
}

/* A directory with files, and the access file's settings pointing there. */
class HbaFiles : public testing::Test
{
  protected:
    void SetUp() override
    {
        // A writable array, since mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/zq_hba_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        saved_hba_ = HbaFileName;
        saved_ident_ = IdentFileName;
        hba_path_ = dir_ + "/zq_hba.conf";
        ident_path_ = dir_ + "/zq_ident.conf";
        // The global points into the string's own buffer, so hba_path_ and ident_path_ must not
        // change until TearDown has put the old pointers back.
        HbaFileName = const_cast<char *>(hba_path_.c_str());
        IdentFileName = const_cast<char *>(ident_path_.c_str());
    }
    void TearDown() override
    {
        HbaFileName = saved_hba_;
        IdentFileName = saved_ident_;
        std::string cmd = "rm -rf " + dir_;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // Replaces the whole file, so a test can write one set of rules after another under the same
    // name. A failed ASSERT here leaves only this helper, not the calling test.
    void Write(const std::string &name, const std::string &text)
    {
        FILE *f = fopen((dir_ + "/" + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    }
    // Reads the access file again and tells whether its rules were taken; after a false the
    // earlier rules still answer Method. The load runs in zq_process_lifetime because the rules
    // are used long after this call returns.
    bool Load()
    {
        bool ok = false;
        zq_process_lifetime([&] { ok = load_hba(true); });
        return ok;
    }
    /* The method chosen for a connection, or -1. */
    int Method(const char *addr, const char *db, const char *user, bool ssl = false)
    {
        Port port;
        memset(&port, 0, sizeof(port));
        // No address stands for a Unix socket connection, the kind that "local" lines match.
        if (addr == nullptr)
            port.remote_addr.addr.ss_family = AF_UNIX;
        else {
            struct sockaddr_in *sin =
                reinterpret_cast<struct sockaddr_in *>(&port.remote_addr.addr);
            sin->sin_family = AF_INET;
            inet_pton(AF_INET, addr, &sin->sin_addr);
        }
        port.database_name = const_cast<char *>(db);
        port.user_name = const_cast<char *>(user);
        // Only makes the pointer non-null to mark the connection as SSL. There is no SSL object
        // behind it, so this works only while the rule lookup does not follow the pointer.
        port.ssl_connection = ssl ? reinterpret_cast<struct ssl_st *>(&port) : nullptr;
        // -1 means the lookup itself failed. A connection that no rule matches is not such a
        // failure: it comes back as uaReject.
        if (hba_getauthmethod(&port) != 0)
            return -1;
        return port.auth_method;
    }

    std::string dir_, hba_path_, ident_path_;
    char *saved_hba_, *saved_ident_;
};

TEST_F(HbaFiles, FirstMatchingRuleWins)
{
    Write("zq_hba.conf", "local all all trust\n"
                         "host all all 127.0.0.1 255.255.255.255 md5\n"
                         "hostssl all all 10.0.0.0/8 password\n"
                         "host sameuser all 10.0.0.0/8 ident sameuser\n"
                         "host all +staff,@names 10.1.0.0/16 crypt\n"
                         "host all all 0.0.0.0/0 reject\n");
    // A quoted name in an included file counts like a plain one, so dave matches as carol does.
    Write("names", "carol\n\"dave\"\n");
    ASSERT_TRUE(Load());
    struct Case {
        const char *addr, *db, *user;
        bool ssl;
        int method;
    } cases[] = {
        {nullptr, "d", "u", false, uaTrust},         {"127.0.0.1", "d", "u", false, uaMD5},
        {"127.0.0.2", "d", "u", false, uaReject},    {"10.9.9.9", "d", "u", true, uaPassword},
        {"10.9.9.9", "u", "u", false, uaIdent},      {"10.1.2.3", "d", "carol", false, uaCrypt},
        {"10.1.2.3", "d", "dave", false, uaCrypt},   {"10.1.2.3", "d", "erin", false, uaReject},
        {"10.2.2.3", "d", "carol", false, uaReject},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Method(c.addr, c.db, c.user, c.ssl), c.method)
            << (c.addr ? c.addr : "local") << " " << c.db << " " << c.user;
}

TEST_F(HbaFiles, ErroneousFilesAreNotTaken)
{
    // A good file goes first, so that there are rules in force for the failed loads to leave
    // alone.
    Write("zq_hba.conf", "local all all trust\n");
    ASSERT_TRUE(Load());
    // One fault in each text: a mask over 32 bits, a method unfit for local connections, too many
    // fields, an address without a mask, an unknown connection type, missing fields and an unknown
    // method.
    const char *bad[] = {
        "host all all 10.0.0.0/33 trust\n",
        "local all all krb5\n", // Kerberos only over TCP
        "local all all trust extra more\n",
        "host all all 10.0.0.0\n",
        "hostx all all trust\n",
        "local all\n",
        "local all all nosuchmethod\n",
    };
    for (const char *text : bad) {
        Write("zq_hba.conf", text);
        EXPECT_FALSE(Load()) << text;
        // The rules in force stay.
        EXPECT_EQ(Method(nullptr, "d", "u"), uaTrust) << text;
    }
}

TEST_F(HbaFiles, IncludesNestOnlySoDeep)
{
    // a includes itself: the expansion stops, and what could not be read
    // is a blank, which matches nothing.
    Write("a", "@a\n");
    Write("zq_hba.conf", "local all @a trust\n");
    // Unlike a malformed line, an include that cannot be expanded does not fail the load. The line
    // stays, but its user field matches nobody, so the connection ends in uaReject instead of
    // trust.
    ASSERT_TRUE(Load());
    EXPECT_EQ(Method(nullptr, "d", "u"), uaReject);
    Write("zq_hba.conf", "local all @missing trust\n");
    ASSERT_TRUE(Load());
    EXPECT_EQ(Method(nullptr, "d", "u"), uaReject);
}

TEST_F(HbaFiles, IdentMap)
{
    // A line holds the map, the ident user and the role, so map1 lets ident user alice in as anna.
    // check_ident_usermap takes the role before the ident user, the other way round.
    Write("zq_ident.conf", "map1 alice anna\nshort line\nmap2 bob bert\n");
    zq_process_lifetime([] { load_ident(); });
    // With the newline this is the keyword as the tokenizer marks it, which compares the two names
    // without reading any map.
    const char *sameuser = "sameuser\n";
    // A named map allows just the pairs it lists: alice may be anna under map1, but not alice. An
    // empty map name refuses even equal names.
    struct Case {
        const char *map, *role, *ident_user;
        bool allowed;
    } cases[] = {
        {sameuser, "x", "x", true},      {sameuser, "x", "y", false},
        {"sameuser", "x", "x", false}, // a map of that name, not the keyword
        {"map1", "anna", "alice", true}, {"map1", "alice", "alice", false},
        {"map2", "bert", "bob", false}, // the short line before it is an error
        {"", "x", "x", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(check_ident_usermap(c.map, c.role, c.ident_user), c.allowed)
            << c.map << " " << c.role << " " << c.ident_user;
}

TEST(IdentReply, UserNameOfWellFormedReplies)
{
    struct Case {
        // Blanks around the separators are skipped but those within the name stay, as in "x y".
        // The reply must end in \r\n: the first reply's form with a bare \n is refused.
        const char *reply;
        const char *user; /* null: malformed */
    } cases[] = {
        {"6193, 23 : USERID : UNIX :  stjohns\r\n", "stjohns"},
        {"6193,23:USERID:OTHER:x y\r\n", "x y"},
        {"6193, 23 : USERID : UNIX : stjohns\n", nullptr},
        {"6193, 23 : ERROR : NO-USER\r\n", nullptr},
        {"6193, 23 USERID : UNIX : x\r\n", nullptr},
        {"6193, 23 : USERID : UNIX\r\n", nullptr},
        {"\r", nullptr},
    };
    for (const Case &c : cases) {
        // The parser is given no size, so the buffer has to be large enough for the longest name
        // it can store.
        char user[600];
        bool ok = zq_hba::interpret_ident_response(c.reply, user);
        EXPECT_EQ(ok, c.user != nullptr) << c.reply;
        // user is read only after success; the second test keeps a null expectation out of
        // EXPECT_STREQ when a malformed reply is wrongly accepted.
        if (ok && c.user != nullptr) {
            EXPECT_STREQ(user, c.user) << c.reply;
        }
    }
}

TEST(AddressHelpers, CidrMasks)
{
    // The bit count is text and must be a whole number from 0 to 32; an empty string or trailing
    // letters are refused. 17 bits fill two bytes and the top bit of the third, 128.
    struct Case {
        const char *bits;
        const char *mask; /* null: refused */
    } cases[] = {
        {"0", "0.0.0.0"}, {"8", "255.0.0.0"}, {"17", "255.255.128.0"}, {"32", "255.255.255.255"},
        {"33", nullptr},  {"-1", nullptr},    {"", nullptr},           {"8x", nullptr},
    };
    for (const Case &c : cases) {
        struct sockaddr_storage mask;
        int rc = zq_sockaddr_cidr_mask(&mask, c.bits, AF_INET);
        EXPECT_EQ(rc, c.mask ? 0 : -1) << c.bits;
        if (rc == 0 && c.mask) {
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in *>(&mask)->sin_addr, text,
                      sizeof(text));
            EXPECT_STREQ(text, c.mask) << c.bits;
        }
    }
    struct sockaddr_storage mask;
    // 8 bits are fine for IPv4, so this refusal is due to the address family alone.
    EXPECT_EQ(zq_sockaddr_cidr_mask(&mask, "8", AF_INET6), -1);
}

// Builds an IPv4 address in a zeroed sockaddr_storage, for use as address, network or mask alike.
struct sockaddr_storage inet_addr_of(const char *text)
{
    struct sockaddr_storage ss;
    memset(&ss, 0, sizeof(ss));
    struct sockaddr_in *sin = reinterpret_cast<struct sockaddr_in *>(&ss);
    sin->sin_family = AF_INET;
    inet_pton(AF_INET, text, &sin->sin_addr);
    return ss;
}

TEST(AddressHelpers, RangeTest)
{
    struct sockaddr_storage mask = inet_addr_of("255.0.0.0");
    struct sockaddr_storage addr = inet_addr_of("10.1.2.3");
    struct sockaddr_storage net10 = inet_addr_of("10.0.0.0");
    struct sockaddr_storage net11 = inet_addr_of("11.0.0.0");
    EXPECT_TRUE(zq_range_sockaddr(&addr, &net10, &mask));
    EXPECT_FALSE(zq_range_sockaddr(&addr, &net11, &mask));
    struct sockaddr_storage unix_addr;
    memset(&unix_addr, 0, sizeof(unix_addr));
    unix_addr.ss_family = AF_UNIX;
    // Addresses of different families never match, whatever the mask.
    EXPECT_FALSE(zq_range_sockaddr(&unix_addr, &addr, &mask));
}

TEST(AddressHelpers, UnixDomainAddresses)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNIX;
    struct addrinfo *res;
    // On Linux sun_path has 108 bytes including the closing zero, so 107 characters are the
    // longest path that fits.
    std::string path107(107, 'p'), path108(108, 'p');
    ASSERT_EQ(zq_getaddrinfo_all(nullptr, path107.c_str(), &hints, &res), 0);
    EXPECT_EQ(res->ai_socktype, SOCK_STREAM);
    EXPECT_STREQ(reinterpret_cast<struct sockaddr_un *>(res->ai_addr)->sun_path, path107.c_str());
    zq_freeaddrinfo_all(AF_UNIX, res);
    EXPECT_EQ(zq_getaddrinfo_all(nullptr, path108.c_str(), &hints, &res), EAI_FAIL);
    // res still held the list freed above, so null here shows that the failing call cleared it and
    // left no stale pointer.
    EXPECT_EQ(res, nullptr);

    struct sockaddr_storage ss;
    memset(&ss, 0, sizeof(ss));
    struct sockaddr_un *sun = reinterpret_cast<struct sockaddr_un *>(&ss);
    sun->sun_family = AF_UNIX;
    strcpy(sun->sun_path, "/tmp/.s.ZQSQL.5432");
    char host[64], serv[64];
    ASSERT_EQ(zq_getnameinfo_all(&ss, sizeof(struct sockaddr_un), host, sizeof(host), serv,
                                 sizeof(serv), NI_NUMERICHOST | NI_NUMERICSERV),
              0);
    // A Unix socket has no host to name: the host reads [local] and the socket path takes the
    // place of the service.
    EXPECT_STREQ(host, "[local]");
    EXPECT_STREQ(serv, "/tmp/.s.ZQSQL.5432");
    // Without the numeric flags there is nothing to look up: both read ???.
    EXPECT_NE(zq_getnameinfo_all(&ss, sizeof(struct sockaddr_un), host, sizeof(host), serv,
                                 sizeof(serv), 0),
              0);
    // Both buffers are filled even though the call failed, so a caller can still print them.
    EXPECT_STREQ(host, "???");
    EXPECT_STREQ(serv, "???");
}

} // namespace
