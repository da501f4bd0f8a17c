/*
 * Messages for emergency exits (see emergency_exit.h).  The body comes from
 * the error reporter's own message builder, so it is exactly what a normal
 * report of the same level would send.
 */
#include "server/process/emergency_exit.h"

#include <sys/socket.h>

#include "server/foundation/elog.h"
#include "server/foundation/palloc.h"
#include "server/foundation/stringinfo.h"
#include "server/process/libzq_be.h"

// The ErrorData lives on the stack and only borrows the strings, which is why their const is cast
// away. The finished bytes are copied into msg, so nothing allocated here is needed later.
void PrepareEmergencyMessage(PreparedMessage *msg, int elevel, int sqlerrcode, const char *message,
                             const char *detail, const char *hint)
{
    ErrorData edata;
    memset(&edata, 0, sizeof(edata));
    edata.elevel = elevel;
    edata.sqlerrcode = sqlerrcode;
    edata.message = const_cast<char *>(message);
    edata.detail = const_cast<char *>(detail);
    edata.hint = const_cast<char *>(hint);

    StringInfoData body;
    build_client_error_message(&edata, &body);
    // The builder leaves the message type in the body's cursor field.
    char msgtype = (char)body.cursor;

    // Type byte plus a four-byte length from protocol 3 on, else the type alone. In 1024 bytes
    // that leaves room for a body of 1019 or 1023.
    size_t framing = ZQ_PROTOCOL_MAJOR(FrontendProtocol) >= 3 ? 5 : 1;
    msg->len = 0;
    if (framing + (size_t)body.len <= sizeof(msg->bytes)) {
        char *p = msg->bytes;
        *p++ = msgtype;
        if (framing == 5) {
            // The length counts itself but not the type: a body of 100 gives 104, and msg->len
            // becomes 105.
            uint32 n = (uint32)body.len + 4;
            *p++ = (char)(n >> 24);
            *p++ = (char)(n >> 16);
            *p++ = (char)(n >> 8);
            *p++ = (char)n;
        }
        memcpy(p, body.data, (size_t)body.len);
        msg->len = framing + (size_t)body.len;
    }
    pfree(body.data);
}

// The result of send is ignored: with a full socket buffer the message is lost rather than the
// exit delayed, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void SendEmergencyMessage(const PreparedMessage *msg)
{
    if (msg->len == 0 || MyProcPort == nullptr || MyProcPort->sock < 0 ||
        MyProcPort->ssl_connection != nullptr)
        return;
    (void)send(MyProcPort->sock, msg->bytes, msg->len, MSG_DONTWAIT | MSG_NOSIGNAL);
}
