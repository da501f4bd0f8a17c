/*
 * Client authentication (see auth.h).
 *
 * The method comes from the first matching access rule.  Password methods
 * send an AuthenticationRequest and read one password message; the answer
 * is checked against the role's line in the flat role file, whose stored
 * password is clear text or "md5" followed by the hex MD5 of password and
 * role name.  Every refusal is FATAL 28000 naming the role, never the
 * password; a client that goes away instead of answering ends the backend
 * quietly (it may be asking its user for the password).
 */
#include "server/process/auth.h"

#include <crypt.h>
#include <cstring>
#include <netdb.h>

#include "port/md5.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/foundation/stringinfo.h"
#include "server/nodes/list.h"
#include "server/process/hba.h"
#include "server/process/ip.h"
#include "server/process/libzq_be.h"
#include "server/process/wire.h"
#include "server/foundation/wzformat.h"
#include "server/storage/ipc.h"
#include "server/types/timestamp.h"

namespace
{
int md5_crypt_verify(const struct Port *port, const char *role, const char *client_pass);
} // namespace

/* Settings, with their built-in defaults. */
bool Db_user_namespace = false;
bool zq_krb_caseins_users = false;
char *zq_krb_server_keyfile = nullptr;
char *zq_krb_srvnam = nullptr;
char *zq_krb_server_hostname = nullptr;

namespace
{

/* Longest password message (its length word counts itself). */
constexpr int MAX_PASSWORD_PACKET = 1000;
/* What the password exchange gives back besides ok (0) and wrong (-1). */
constexpr int STATUS_EOF = -2;

void sendAuthRequest(Port *port, int areq)
{
    StringInfoData buf;
    wz_beginmessage(&buf, 'R');
    wz_sendint(&buf, areq, 4);
    if (areq == AUTH_REQ_CRYPT)
        wz_sendbytes(&buf, port->crypt_salt, 2);
    else if (areq == AUTH_REQ_MD5)
        wz_sendbytes(&buf, port->md5_salt, 4);
    wz_endmessage(&buf);
    /* The OK stays buffered: the backend's start-up messages follow it. */
    if (areq != AUTH_REQ_OK)
        wz_flush();
}

/* The password the client sent, or null when it sent nothing usable. */
char *recv_password_packet(Port *port)
{
    if (ZQ_PROTOCOL_MAJOR(port->protocol) >= 3) {
        int mtype = wz_getbyte();
        if (mtype != 'p') {
            if (mtype != EOF)
                ereport(COMMERROR,
                        (errcode(ERRCODE_PROTOCOL_VIOLATION),
                         errmsg("expected password response, got message type %d", mtype)));
            return nullptr;
        }
    } else if (wz_peekbyte() == EOF) {
        /* The client hung up: not worth a report. */
        return nullptr;
    }

    StringInfoData buf;
    initStringInfo(&buf);
    if (wz_getmessage(&buf, MAX_PASSWORD_PACKET) == EOF) {
        pfree(buf.data);
        return nullptr;
    }
    if (strlen(buf.data) + 1 != (size_t)buf.len)
        ereport(COMMERROR,
                (errcode(ERRCODE_PROTOCOL_VIOLATION), errmsg("invalid password packet size")));
    ereport(DEBUG5, (errmsg("received password packet")));
    return buf.data;
}

int recv_and_check_password_packet(Port *port)
{
    char *passwd = recv_password_packet(port);
    if (passwd == nullptr)
        return STATUS_EOF;
    int result = md5_crypt_verify(port, port->user_name, passwd);
    /* The text is a secret: wipe it before it goes back to the pool. */
    explicit_bzero(passwd, strlen(passwd));
    pfree(passwd);
    return result;
}

int zq_krb5_recvauth(Port *)
{
    ereport(LOG, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                  errmsg("Kerberos 5 not implemented on this server")));
    return -1;
}

[[noreturn]] void auth_failed(Port *port, int status)
{
    /* The client went away without answering: end quietly. */
    if (status == STATUS_EOF)
        proc_exit(0);

    const char *errstr;
    switch (port->auth_method) {
    case uaReject:
        errstr = "authentication failed for user \"%s\": host rejected";
        break;
    case uaKrb5:
        errstr = "Kerberos 5 authentication failed for user \"%s\"";
        break;
    case uaTrust:
        errstr = "\"trust\" authentication failed for user \"%s\"";
        break;
    case uaIdent:
        errstr = "Ident authentication failed for user \"%s\"";
        break;
    case uaMD5:
    case uaCrypt:
    case uaPassword:
        errstr = "password authentication failed for user \"%s\"";
        break;
    default:
        errstr = "authentication failed for user \"%s\": invalid authentication method";
        break;
    }
    ereport(FATAL, (errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                    errmsg(errstr, port->user_name)));
    /* not reached: FATAL ends the process */
    proc_exit(1);
}

/* Whether a stored password is in the md5 form. */
bool isMD5(const char *passwd)
{
    return strncmp(passwd, "md5", 3) == 0 && strlen(passwd) == MD5_PASSWD_LEN;
}

/* Whether the expiry text of a role line lies strictly in the past. */
bool role_expired(const char *valuntil)
{
    if (valuntil == nullptr || valuntil[0] == '\0')
        return false;
    TimestampTz expiry =
        DatumGetTimestampTz(DirectFunctionCall3(timestamptz_in, CStringGetDatum(valuntil),
                                                ObjectIdGetDatum(InvalidOid), Int32GetDatum(-1)));
    return expiry < GetCurrentTimestamp();
}

/* The value the client must have sent, or null when none can match
 * (allocated with palloc). */
char *expected_answer(const Port *port, const char *role, const char *shadow_pass)
{
    switch (port->auth_method) {
    case uaMD5: {
        char *crypt_pwd = static_cast<char *>(palloc(MD5_PASSWD_LEN + 1));
        if (isMD5(shadow_pass)) {
            if (!zq_md5_encrypt(shadow_pass + strlen("md5"), port->md5_salt, 4, crypt_pwd)) {
                pfree(crypt_pwd);
                return nullptr;
            }
            return crypt_pwd;
        }
        char crypt_pwd2[MD5_PASSWD_LEN + 1];
        bool ok = zq_md5_encrypt(shadow_pass, role, strlen(role), crypt_pwd2) &&
                  zq_md5_encrypt(crypt_pwd2 + strlen("md5"), port->md5_salt, 4, crypt_pwd);
        explicit_bzero(crypt_pwd2, sizeof(crypt_pwd2));
        if (!ok) {
            pfree(crypt_pwd);
            return nullptr;
        }
        return crypt_pwd;
    }
    case uaCrypt: {
        char salt[3] = {port->crypt_salt[0], port->crypt_salt[1], '\0'};
        struct crypt_data data;
        memset(&data, 0, sizeof(data));
        const char *hashed = crypt_r(shadow_pass, salt, &data);
        char *result = hashed != nullptr ? pstrdup(hashed) : nullptr;
        explicit_bzero(&data, sizeof(data));
        return result;
    }
    default:
        return pstrdup(shadow_pass);
    }
}

} // namespace

namespace
{

/* 0 if the client's password answer for the role is right (for the port's
 * method and salts) and the role has not expired, else -1. */
int md5_crypt_verify(const Port *port, const char *role, const char *client_pass)
{
    List *line = get_role_line(role);
    if (line == nullptr)
        return -1;
    const char *shadow_pass =
        list_length(line) >= 2 ? static_cast<const char *>(lsecond(line)) : "";
    const char *valuntil =
        list_length(line) >= 3 ? static_cast<const char *>(list_nth(line, 2)) : nullptr;
    /* A role without a password cannot log in with a password method. */
    if (shadow_pass[0] == '\0')
        return -1;

    if (port->auth_method == uaCrypt && isMD5(shadow_pass)) {
        ereport(LOG, (errmsg("cannot use authentication method \"crypt\" because password is "
                             "MD5-encrypted")));
        return -1;
    }

    char *crypt_pwd = expected_answer(port, role, shadow_pass);
    if (crypt_pwd == nullptr)
        return -1;

    /* The password method with an md5 password: the clear answer is hashed
     * the way the stored one was. */
    char *crypt_client_pass = nullptr;
    if (port->auth_method == uaPassword && isMD5(shadow_pass)) {
        crypt_client_pass = static_cast<char *>(palloc(MD5_PASSWD_LEN + 1));
        if (!zq_md5_encrypt(client_pass, role, strlen(role), crypt_client_pass)) {
            pfree(crypt_client_pass);
            explicit_bzero(crypt_pwd, strlen(crypt_pwd));
            pfree(crypt_pwd);
            return -1;
        }
        client_pass = crypt_client_pass;
    }

    int retval = (strcmp(client_pass, crypt_pwd) == 0 && !role_expired(valuntil)) ? 0 : -1;

    explicit_bzero(crypt_pwd, strlen(crypt_pwd));
    pfree(crypt_pwd);
    if (crypt_client_pass != nullptr) {
        explicit_bzero(crypt_client_pass, strlen(crypt_client_pass));
        pfree(crypt_client_pass);
    }
    return retval;
}

} // namespace

void ClientAuthentication(Port *port)
{
    if (hba_getauthmethod(port) < 0)
        ereport(FATAL, (errcode(ERRCODE_CONFIG_FILE_ERROR),
                        errmsg("missing or erroneous zq_hba.conf file"),
                        errhint("See server log for details.")));

    int status = -1;
    switch (port->auth_method) {
    case uaReject: {
        char hostinfo[NI_MAXHOST];
        zq_getnameinfo_all(&port->remote_addr.addr, (int)port->remote_addr.salen, hostinfo,
                           sizeof(hostinfo), nullptr, 0, NI_NUMERICHOST);
        ereport(FATAL, (errcode(ERRCODE_INVALID_AUTHORIZATION_SPECIFICATION),
                        errmsg("no zq_hba.conf entry for host \"%s\", user \"%s\", database "
                               "\"%s\", %s",
                               hostinfo, port->user_name, port->database_name,
                               port->ssl_connection != nullptr ? "SSL on" : "SSL off")));
        break;
    }
    case uaKrb5:
        sendAuthRequest(port, AUTH_REQ_KRB5);
        status = zq_krb5_recvauth(port);
        break;
    case uaTrust:
        status = 0;
        break;
    case uaIdent:
        status = authident(port);
        break;
    case uaPassword:
        sendAuthRequest(port, AUTH_REQ_PASSWORD);
        status = recv_and_check_password_packet(port);
        break;
    case uaCrypt:
        sendAuthRequest(port, AUTH_REQ_CRYPT);
        status = recv_and_check_password_packet(port);
        break;
    case uaMD5:
        sendAuthRequest(port, AUTH_REQ_MD5);
        status = recv_and_check_password_packet(port);
        break;
    }

    if (status == 0)
        sendAuthRequest(port, AUTH_REQ_OK);
    else
        auth_failed(port, status);
}
