/*
 * Address helpers: the C library's resolver extended to Unix-domain socket
 * addresses (which it does not handle), the range test and the CIDR mask of
 * the access file.  TCP addresses are IPv4 only.
 */
#ifndef ZQ_PROCESS_IP_H
#define ZQ_PROCESS_IP_H

#include <netdb.h>
#include <sys/socket.h>

/* Like getaddrinfo; hints asking for AF_UNIX make one entry for the path
 * given as service.  An empty host name counts as none.  *result is set to
 * null first; returns the resolver status (0 = success). */
int zq_getaddrinfo_all(const char *hostname, const char *servname, const struct addrinfo *hintp,
                       struct addrinfo **result);
/* Frees a result of zq_getaddrinfo_all made for hint_ai_family. */
void zq_freeaddrinfo_all(int hint_ai_family, struct addrinfo *ai);

/* Like getnameinfo; a Unix-domain address gives host "[local]" and its
 * path as service, and needs the numeric flags for what it asks.  On
 * failure both outputs read "???". */
int zq_getnameinfo_all(const struct sockaddr_storage *addr, int salen, char *node, int nodelen,
                       char *service, int servicelen, int flags);

/* True if the IPv4 address lies in the network under the mask. */
bool zq_range_sockaddr(const struct sockaddr_storage *addr, const struct sockaddr_storage *netaddr,
                       const struct sockaddr_storage *netmask);
/* Builds the IPv4 mask of a bit count given as text; 0, or -1 for a count
 * that is empty, not a whole number, outside 0..32, or for another family. */
int zq_sockaddr_cidr_mask(struct sockaddr_storage *mask, const char *numbits, int family);

#endif
