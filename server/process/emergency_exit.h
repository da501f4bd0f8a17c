/*
 * Messages for emergency exits.  A signal handler that ends a backend at
 * once (the authentication timeout, a shutdown or crash of another process)
 * can build nothing: its message to the client is prepared in advance, in
 * the session's protocol, and the handler sends it with one non-blocking
 * write before it calls _exit.
 */
#ifndef ZQ_PROCESS_EMERGENCY_EXIT_H
#define ZQ_PROCESS_EMERGENCY_EXIT_H

#include <cstddef>

typedef struct PreparedMessage {
    char bytes[1024];
    size_t len; /* 0: nothing prepared */
} PreparedMessage;

/* Lays out the report as an ErrorResponse (ERROR and above) or a
 * NoticeResponse, framed for FrontendProtocol; detail and hint may be
 * null.  A message too long for the buffer is left empty. */
void PrepareEmergencyMessage(PreparedMessage *msg, int elevel, int sqlerrcode, const char *message,
                             const char *detail, const char *hint);

/* Async-signal-safe: sends the message on the client socket without
 * waiting, unless there is no socket or it carries SSL (raw bytes would
 * break the encrypted stream). */
void SendEmergencyMessage(const PreparedMessage *msg);

#endif
