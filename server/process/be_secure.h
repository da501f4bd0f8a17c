/*
 * The SSL layer and the raw reads and writes of a client connection.
 *
 * The supervisor builds one SSL context at start when ssl is on
 * (secure_initialize): certificate and key from the data directory, TLS 1.2
 * or later, OpenSSL's default ciphers without anonymous ones, and client
 * certificates required when "root.crt" exists.  A backend starts SSL when
 * its client asks (secure_open_server).  Every read and write of the wire
 * layer goes through secure_read and secure_write, which use SSL when the
 * port has a connection and plain socket calls otherwise.
 *
 * The client socket of a backend is non-blocking: a read or write that
 * would block waits in wz_wait_socket, which is where a backend idles and
 * where signals reach it (see there).
 */
#ifndef ZQ_PROCESS_BE_SECURE_H
#define ZQ_PROCESS_BE_SECURE_H

#include <sys/types.h>

struct Port;

/* Traffic after which a TLS 1.3 session gets new keys. */
#define RENEGOTIATION_LIMIT (512UL * 1024UL * 1024UL)

int secure_initialize(void);
void secure_destroy(void);
/* Runs the server side of the handshake; 0, or -1 after a COMMERROR. */
int secure_open_server(struct Port *port);
void secure_close(struct Port *port);
/* Like recv and send: a byte count, 0 at end of stream (reading), or -1
 * with errno set. */
ssize_t secure_read(struct Port *port, void *ptr, size_t len);
ssize_t secure_write(struct Port *port, void *ptr, size_t len);

#endif
