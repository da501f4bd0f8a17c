/*
 * The supervisor's settings: listening, connection limits, client
 * authentication timing and what it logs about connections.  Its entry
 * point is in modes.h.
 */
#ifndef ZQ_PROCESS_ZEQUHUB_H
#define ZQ_PROCESS_ZEQUHUB_H

extern bool EnableSSL, SilentMode, Log_connections, Log_disconnections, log_hostname;
extern int ReservedBackends, PostPortNumber, Unix_socket_permissions, AuthenticationTimeout,
    PreAuthDelay;
extern char *Unix_socket_group, *UnixSocketDir, *ListenAddresses, *preload_libraries_string,
    *bonjour_name;

#endif
