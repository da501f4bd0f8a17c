/*
 * Least version of client authentication: its settings with their
 * built-in defaults.
 */
#include "server/process/auth.h"

bool Db_user_namespace = false;
bool zq_krb_caseins_users = false;
char *zq_krb_server_keyfile = nullptr;
char *zq_krb_srvnam = nullptr;
char *zq_krb_server_hostname = nullptr;
