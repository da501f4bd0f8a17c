/*
 * Client authentication: the exchange of each method over the wire and the
 * password checks against the flat role file, and the authentication
 * settings (Kerberos, per-database user names).
 */
#ifndef ZQ_PROCESS_AUTH_H
#define ZQ_PROCESS_AUTH_H

struct Port;

extern bool Db_user_namespace, zq_krb_caseins_users;
extern char *zq_krb_server_keyfile, *zq_krb_srvnam, *zq_krb_server_hostname;

/* AuthenticationRequest codes ('R' messages). */
#define AUTH_REQ_OK 0
#define AUTH_REQ_KRB5 2
#define AUTH_REQ_PASSWORD 3
#define AUTH_REQ_CRYPT 4
#define AUTH_REQ_MD5 5

/* Returns only when the client is authenticated (after queueing the OK
 * message); any failure ends the process. */
void ClientAuthentication(struct Port *port);

#endif
