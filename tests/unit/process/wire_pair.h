// A socket pair whose backend end is MyProcPort (protocol 3 unless a test
// changes FrontendProtocol); the test plays the client on the other end.
#ifndef ZQ_TESTS_UNIT_PROCESS_WIRE_PAIR_H
#define ZQ_TESTS_UNIT_PROCESS_WIRE_PAIR_H

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "port/zq_noblock.h"
#include "server/process/libzq_be.h"
#include "server/process/wire.h"

/* The backend's end of a socket pair is MyProcPort; the test plays the
 * client on the other end. */
class WirePair : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
        ASSERT_TRUE(zq_set_noblock(sv_[0]));
        memset(&port_, 0, sizeof(port_));
        port_.sock = sv_[0];
        port_.local_addr.addr.ss_family = AF_UNIX;
        MyProcPort = &port_;
        saved_protocol_ = FrontendProtocol;
        FrontendProtocol = ZQ_PROTOCOL(3, 0);
        wz_init();
    }
    void TearDown() override
    {
        MyProcPort = nullptr;
        FrontendProtocol = saved_protocol_;
        close(sv_[0]);
        if (sv_[1] >= 0)
            close(sv_[1]);
    }
    void ClientSends(const std::string &bytes)
    {
        ASSERT_EQ(write(sv_[1], bytes.data(), bytes.size()), (ssize_t)bytes.size());
    }
    void ClientCloses()
    {
        close(sv_[1]);
        sv_[1] = -1;
    }
    /* Exactly n bytes the backend sent. */
    std::string ClientReads(size_t n)
    {
        std::string out;
        char buf[4096];
        while (out.size() < n) {
            ssize_t r = read(sv_[1], buf, std::min(sizeof(buf), n - out.size()));
            if (r <= 0)
                break;
            out.append(buf, (size_t)r);
        }
        return out;
    }
    static std::string Length(uint32 n)
    {
        return std::string{(char)(n >> 24), (char)(n >> 16), (char)(n >> 8), (char)n};
    }

    int sv_[2];
    Port port_;
    ProtocolVersion saved_protocol_;
};

#endif
