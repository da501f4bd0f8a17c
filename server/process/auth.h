/*
 * Client authentication: the Kerberos settings and per-database user
 * names.  Least versions in auth_stub.cpp until authentication exists.
 */
#ifndef ZQ_PROCESS_AUTH_H
#define ZQ_PROCESS_AUTH_H

extern bool Db_user_namespace, zq_krb_caseins_users;
extern char *zq_krb_server_keyfile, *zq_krb_srvnam, *zq_krb_server_hostname;

#endif
