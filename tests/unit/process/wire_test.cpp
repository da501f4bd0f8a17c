// The backend's wire layer over a socket pair: framing of both protocol
// generations, the limits of message lengths, and messages larger than the
// 8 KB buffers in both directions.
#include <cerrno>
#include <cstdio>
#include <string>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "port/zq_noblock.h"
#include "server/foundation/palloc.h"
#include "server/foundation/stringinfo.h"
#include "server/process/libzq_be.h"
#include "server/process/wire.h"
#include "tests/support/zq_test.h"
#include "tests/unit/process/wire_pair.h"

namespace
{

using Wire = WirePair;

TEST_F(Wire, MessageLengthWords)
{
    struct Case {
        std::string bytes;
        int maxlen;
        int result;
        std::string body;
    } cases[] = {
        {Length(4), 0, 0, ""},
        {Length(7) + "abc", 0, 0, "abc"},
        {Length(7) + "abc", 7, 0, "abc"},
        {Length(8) + "abcd", 7, EOF, ""},
        {Length(3), 0, EOF, ""},
        {Length(0x7fffffff), 0, EOF, ""},
    };
    for (const Case &c : cases) {
        /* Each case on a connection of its own. */
        TearDown();
        SetUp();
        ClientSends(c.bytes);
        StringInfoData buf;
        initStringInfo(&buf);
        EXPECT_EQ(wz_getmessage(&buf, c.maxlen), c.result) << c.bytes.size();
        if (c.result == 0) {
            EXPECT_EQ(std::string(buf.data, buf.len), c.body);
            EXPECT_EQ(buf.data[buf.len], '\0');
        }
        pfree(buf.data);
    }
}

TEST_F(Wire, ClientClosing)
{
    StringInfoData buf;
    initStringInfo(&buf);
    // Inside a message: the rest of the body never comes.
    ClientSends(Length(10) + "abc");
    ClientCloses();
    EXPECT_EQ(wz_getmessage(&buf, 0), EOF);
    // Between messages: plain end of input.
    EXPECT_EQ(wz_getbyte(), EOF);
    EXPECT_EQ(wz_peekbyte(), EOF);
    pfree(buf.data);
}

TEST_F(Wire, LargeMessagesCrossTheBuffers)
{
    std::string body(20 * 1024, '\0');
    for (size_t i = 0; i < body.size(); i++)
        body[i] = (char)('a' + i % 26);

    ClientSends("Q" + Length((uint32)body.size() + 4) + body);
    EXPECT_EQ(wz_getbyte(), 'Q');
    StringInfoData buf;
    initStringInfo(&buf);
    ASSERT_EQ(wz_getmessage(&buf, 0), 0);
    EXPECT_EQ(std::string(buf.data, buf.len), body);
    pfree(buf.data);

    ASSERT_EQ(wz_putmessage('D', body.data(), body.size()), 0);
    ASSERT_EQ(wz_flush(), 0);
    EXPECT_EQ(ClientReads(5 + body.size()), "D" + Length((uint32)body.size() + 4) + body);
}

TEST_F(Wire, OldProtocolFramingAndStrings)
{
    FrontendProtocol = ZQ_PROTOCOL(2, 0);
    ASSERT_EQ(wz_putmessage('Z', nullptr, 0), 0);
    ASSERT_EQ(wz_putmessage('C', "SELECT\0", 7), 0);
    wz_flush();
    EXPECT_EQ(ClientReads(9), std::string("ZCSELECT\0", 9));

    ClientSends(std::string("first\0sec", 9));
    ClientSends(std::string("ond\0", 4));
    StringInfoData buf;
    initStringInfo(&buf);
    ASSERT_EQ(wz_getstring(&buf), 0);
    EXPECT_EQ(std::string(buf.data, buf.len), std::string("first\0", 6));
    ASSERT_EQ(wz_getstring(&buf), 0);
    EXPECT_EQ(std::string(buf.data, buf.len), std::string("second\0", 7));
    pfree(buf.data);
}

TEST_F(Wire, CopyOutEnd)
{
    // Not in a COPY: nothing is sent.
    wz_endcopyout(true);
    wz_putmessage('Z', "I", 1);
    // During a COPY framed messages are held back; an error ends it with
    // the marker line.
    wz_startcopyout();
    wz_putbytes("row\n", 4);
    wz_putmessage('N', "x", 1);
    wz_endcopyout(true);
    wz_flush();
    EXPECT_EQ(ClientReads(6 + 4 + 5), std::string("Z\0\0\0\5Irow\n\n\n\\.\n", 15));
}

TEST(WireKeepalive, TcpSocketsTakeIdleAndIntervalButNoCount)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ASSERT_EQ(bind(listener, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<struct sockaddr *>(&addr), &len), 0);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)), 0);

    Port port;
    memset(&port, 0, sizeof(port));
    port.sock = accept(listener, nullptr, nullptr);
    ASSERT_GE(port.sock, 0);
    port.local_addr.salen = sizeof(port.local_addr.addr);
    getsockname(port.sock, reinterpret_cast<struct sockaddr *>(&port.local_addr.addr),
                &port.local_addr.salen);

    int deflt = wz_getkeepalivesidle(&port);
    EXPECT_GT(deflt, 0);
    EXPECT_EQ(wz_setkeepalivesidle(30, &port), 0);
    EXPECT_EQ(wz_setkeepalivesinterval(7, &port), 0);
    int value = 0;
    socklen_t size = sizeof(value);
    getsockopt(port.sock, IPPROTO_TCP, TCP_KEEPIDLE, &value, &size);
    EXPECT_EQ(value, 30);
    EXPECT_EQ(wz_getkeepalivesidle(&port), 30);
    EXPECT_EQ(wz_getkeepalivesinterval(&port), 7);
    // 0 stands for the socket's own value.
    EXPECT_EQ(wz_setkeepalivesidle(0, &port), 0);
    EXPECT_EQ(wz_getkeepalivesidle(&port), deflt);
    // The probe count cannot be set per socket: only 0 is taken.
    EXPECT_EQ(wz_setkeepalivescount(5, &port), -1);
    EXPECT_EQ(wz_setkeepalivescount(0, &port), 0);
    EXPECT_EQ(wz_getkeepalivescount(&port), 0);

    // A Unix-domain socket takes any value and shows 0.
    Port local;
    memset(&local, 0, sizeof(local));
    local.local_addr.addr.ss_family = AF_UNIX;
    EXPECT_EQ(wz_setkeepalivescount(5, &local), 0);
    EXPECT_EQ(wz_setkeepalivesidle(30, &local), 0);
    EXPECT_EQ(wz_getkeepalivesidle(&local), 0);

    close(port.sock);
    close(client);
    close(listener);
}

} // namespace
