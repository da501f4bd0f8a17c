/*
 * inet and cidr: text and binary forms, the total order that comparison
 * operators and B-tree and hash indexes use, containment, the addresses
 * derived from a value, and the client and server addresses of the
 * backend's connection.
 *
 * One stored form serves both types (see network.h); the type flag tells a
 * cidr (a network: no bit set right of the prefix) from an inet (a host
 * address that may carry a netmask).  The flag takes no part in ordering,
 * equality or hashing, so an inet and a cidr of the same address and
 * prefix are equal.  Values are stored plain, so they are read in place
 * without detoasting.
 */
#include "server/types/network.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "server/access/hash/hashfunc.h"
#include "server/foundation/elog.h"
#include "server/foundation/fmgr.h"
#include "server/foundation/fmgrprotos.h"
#include "server/foundation/palloc.h"
#include "server/foundation/palloc_typed.h"
#include "server/process/libzq_be.h"
#include "server/foundation/wzformat.h"
#include "server/types/numutils.h"
#include "server/types/varlena.h"

/* Room for the longest address text with its prefix. */
static constexpr int INET_TEXT_LEN = 50;

/* ---- Accessors ---- */

static inline const inet *inet_arg(FunctionCallInfo fcinfo, int n)
{
    const inet *ip = (const inet *)ZQ_GETARG_POINTER(n);
    Assert(!VARATT_IS_EXTENDED(ip));
    return ip;
}

#define ZQ_GETARG_INET_P(n) inet_arg(fcinfo, n)

static inline int ip_family(const inet *ip)
{
    return ip->inet_data.family;
}

static inline int ip_bits(const inet *ip)
{
    return ip->inet_data.bits;
}

static inline const unsigned char *ip_addr(const inet *ip)
{
    return ip->inet_data.ipaddr;
}

static inline int ip_addrsize(const inet *ip)
{
    return ip_family_addrsize(ip_family(ip));
}

static inline int ip_maxbits(const inet *ip)
{
    return ip_family_maxbits(ip_family(ip));
}

/* A new value with the family and size set, the rest zero. */
static inet *inet_alloc(int family)
{
    inet *dst = palloc0_object(inet);
    SET_VARSIZE(dst, VARHDRSZ + (int32)offsetof(inet_struct, ipaddr) + ip_family_addrsize(family));
    dst->inet_data.family = (unsigned char)family;
    return dst;
}

/* ---- Bit strings of addresses ---- */

/* Compares the first n bits of two addresses: <0, 0 or >0. */
static int bitncmp(const unsigned char *l, const unsigned char *r, int n)
{
    int b = n / 8;
    int x = memcmp(l, r, b);
    if (x != 0 || n % 8 == 0)
        return x;
    unsigned int lb = l[b], rb = r[b];
    for (b = n % 8; b > 0; b--) {
        if ((lb & 0x80) != (rb & 0x80))
            return (lb & 0x80) ? 1 : -1;
        lb <<= 1;
        rb <<= 1;
    }
    return 0;
}

/* The mask of byte byteno that a prefix of bits covers. */
static unsigned char prefix_mask_byte(int bits, int byteno)
{
    int n = bits - 8 * byteno;
    if (n >= 8)
        return 0xff;
    if (n <= 0)
        return 0;
    return (unsigned char)(0xff00 >> n);
}

/* Whether no bit right of the prefix is set. */
static bool addressOK(const unsigned char *a, int bits, int family)
{
    int maxbits = ip_family_maxbits(family);
    if (bits == maxbits)
        return true;
    for (int byte = bits / 8; byte < maxbits / 8; byte++)
        if (a[byte] & ~prefix_mask_byte(bits, byte))
            return false;
    return true;
}

/* ---- Text forms ---- */

static inet *network_in(const char *src, bool is_cidr)
{
    int family = strchr(src, ':') != nullptr ? ZQ_AF_INET6 : ZQ_AF_INET;
    inet *dst = inet_alloc(family);
    unsigned char *addr = dst->inet_data.ipaddr;

    int bits = inet_net_pton(family, src, addr, is_cidr ? ip_family_addrsize(family) : -1);
    if (bits < 0 || bits > ip_family_maxbits(family))
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid input syntax for type %s: \"%s\"",
                               is_cidr ? "cidr" : "inet", src)));
    if (is_cidr && !addressOK(addr, bits, family))
        ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
                        errmsg("invalid cidr value: \"%s\"", src),
                        errdetail("Value has bits set to right of mask.")));
    dst->inet_data.bits = (unsigned char)bits;
    dst->inet_data.type = is_cidr ? 1 : 0;
    return dst;
}

Datum inet_in(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_POINTER(network_in(ZQ_GETARG_CSTRING(0), false));
}

Datum cidr_in(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_POINTER(network_in(ZQ_GETARG_CSTRING(0), true));
}

Datum text_inet(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_POINTER(network_in(numtext_to_cstring(ZQ_GETARG_DATUM(0)), false));
}

Datum text_cidr(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_POINTER(network_in(numtext_to_cstring(ZQ_GETARG_DATUM(0)), true));
}

[[noreturn]] static void format_failed(void)
{
    ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                    errmsg("could not format inet value: %m")));
}

/* The whole address with bits as its prefix (no "/n" at the family's
 * maximum), into a buffer of INET_TEXT_LEN. */
static void address_text(const inet *ip, int bits, char *buf)
{
    if (inet_net_ntop(ip_family(ip), ip_addr(ip), bits, buf, INET_TEXT_LEN) == nullptr)
        format_failed();
}

/* Appends "/bits" unless the text has a prefix already. */
static void ensure_prefix(char *buf, int bits)
{
    if (strchr(buf, '/') == nullptr) {
        size_t len = strlen(buf);
        snprintf(buf + len, INET_TEXT_LEN - len, "/%u", (unsigned int)bits);
    }
}

/* The text of a value: a cidr always shows its prefix. */
Datum inet_out(ZQ_FUNCTION_ARGS)
{
    const inet *ip = ZQ_GETARG_INET_P(0);
    char buf[INET_TEXT_LEN];
    address_text(ip, ip_bits(ip), buf);
    if (ip->inet_data.type)
        ensure_prefix(buf, ip_bits(ip));
    ZQ_RETURN_CSTRING(pstrdup(buf));
}

Datum network_host(ZQ_FUNCTION_ARGS)
{
    const inet *ip = ZQ_GETARG_INET_P(0);
    char buf[INET_TEXT_LEN];
    address_text(ip, ip_maxbits(ip), buf);
    char *slash = strchr(buf, '/');
    if (slash != nullptr)
        *slash = '\0';
    ZQ_RETURN_TEXT_P(text_from_bytes(buf, (int)strlen(buf)));
}

Datum network_show(ZQ_FUNCTION_ARGS)
{
    const inet *ip = ZQ_GETARG_INET_P(0);
    char buf[INET_TEXT_LEN];
    address_text(ip, ip_maxbits(ip), buf);
    ensure_prefix(buf, ip_bits(ip));
    ZQ_RETURN_TEXT_P(text_from_bytes(buf, (int)strlen(buf)));
}

/* A cidr writes only the part of the network its prefix covers. */
Datum network_abbrev(ZQ_FUNCTION_ARGS)
{
    const inet *ip = ZQ_GETARG_INET_P(0);
    char buf[INET_TEXT_LEN];
    if (ip->inet_data.type) {
        if (inet_cidr_ntop(ip_family(ip), ip_addr(ip), ip_bits(ip), buf, sizeof(buf)) == nullptr)
            format_failed();
    } else {
        address_text(ip, ip_bits(ip), buf);
    }
    ZQ_RETURN_TEXT_P(text_from_bytes(buf, (int)strlen(buf)));
}

/* ---- Binary forms: family, bits, type, address length, address ---- */

Datum inet_recv(ZQ_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo)ZQ_GETARG_POINTER(0);
    int family = wz_getmsgbyte(buf);
    if (family != ZQ_AF_INET && family != ZQ_AF_INET6)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid address family in external \"inet\" value")));
    inet *addr = inet_alloc(family);
    int bits = wz_getmsgbyte(buf);
    if (bits > ip_family_maxbits(family))
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid bits in external \"inet\" value")));
    int type = wz_getmsgbyte(buf);
    if (type != 0 && type != 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid type in external \"inet\" value")));
    int nb = wz_getmsgbyte(buf);
    if (nb != ip_family_addrsize(family))
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid length in external \"inet\" value")));
    wz_copymsgbytes(buf, (char *)addr->inet_data.ipaddr, nb);
    if (type == 1 && !addressOK(addr->inet_data.ipaddr, bits, family))
        ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
                        errmsg("invalid external \"cidr\" value"),
                        errdetail("Value has bits set to right of mask.")));
    addr->inet_data.bits = (unsigned char)bits;
    addr->inet_data.type = (unsigned char)type;
    ZQ_RETURN_POINTER(addr);
}

Datum inet_send(ZQ_FUNCTION_ARGS)
{
    const inet *ip = ZQ_GETARG_INET_P(0);
    StringInfoData buf;
    wz_begintypsend(&buf);
    wz_sendint(&buf, ip_family(ip), 1);
    wz_sendint(&buf, ip_bits(ip), 1);
    wz_sendint(&buf, ip->inet_data.type, 1);
    int nb = ip_addrsize(ip);
    wz_sendint(&buf, nb, 1);
    wz_sendbytes(&buf, (const char *)ip_addr(ip), nb);
    ZQ_RETURN_BYTEA_P(wz_endtypsend(&buf));
}

/* ---- Order ---- */

/* Family first (IPv4 before IPv6), then the common prefix, then the
 * shorter prefix, then the whole address. */
static int network_cmp_internal(const inet *a1, const inet *a2)
{
    if (ip_family(a1) != ip_family(a2))
        return ip_family(a1) - ip_family(a2);
    int order = bitncmp(ip_addr(a1), ip_addr(a2), Min(ip_bits(a1), ip_bits(a2)));
    if (order != 0)
        return order;
    order = ip_bits(a1) - ip_bits(a2);
    if (order != 0)
        return order;
    return bitncmp(ip_addr(a1), ip_addr(a2), ip_maxbits(a1));
}

Datum network_cmp(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(network_cmp_internal(ZQ_GETARG_INET_P(0), ZQ_GETARG_INET_P(1)));
}

#define NETWORK_CMP(name, op)                                                                      \
    Datum name(ZQ_FUNCTION_ARGS)                                                                   \
    {                                                                                              \
        ZQ_RETURN_BOOL(network_cmp_internal(ZQ_GETARG_INET_P(0), ZQ_GETARG_INET_P(1)) op 0);       \
    }

NETWORK_CMP(network_eq, ==)
NETWORK_CMP(network_lt, <)
NETWORK_CMP(network_le, <=)
NETWORK_CMP(network_gt, >)
NETWORK_CMP(network_ge, >=)
NETWORK_CMP(network_ne, !=)

/* Over family, bits and address: not the type flag, so that equal values
 * hash alike. */
Datum hashinet(ZQ_FUNCTION_ARGS)
{
    const inet *ip = ZQ_GETARG_INET_P(0);
    unsigned char key[2 + 16];
    int nb = ip_addrsize(ip);
    key[0] = (unsigned char)ip_family(ip);
    key[1] = (unsigned char)ip_bits(ip);
    memcpy(key + 2, ip_addr(ip), nb);
    ZQ_RETURN_UINT32(hash_any(key, nb + 2));
}

/* ---- Containment ---- */

/* Whether a lies within b: same family, a prefix at least as long as b's
 * (strictly longer with strict), and b's prefix bits equal. */
static bool network_within(const inet *a, const inet *b, bool strict)
{
    if (ip_family(a) != ip_family(b))
        return false;
    if (strict ? !(ip_bits(b) < ip_bits(a)) : !(ip_bits(b) <= ip_bits(a)))
        return false;
    return bitncmp(ip_addr(a), ip_addr(b), ip_bits(b)) == 0;
}

Datum network_sub(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(network_within(ZQ_GETARG_INET_P(0), ZQ_GETARG_INET_P(1), true));
}

Datum network_subeq(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(network_within(ZQ_GETARG_INET_P(0), ZQ_GETARG_INET_P(1), false));
}

Datum network_sup(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(network_within(ZQ_GETARG_INET_P(1), ZQ_GETARG_INET_P(0), true));
}

Datum network_supeq(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_BOOL(network_within(ZQ_GETARG_INET_P(1), ZQ_GETARG_INET_P(0), false));
}

/* ---- Derived addresses ---- */

Datum network_masklen(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_INT32(ip_bits(ZQ_GETARG_INET_P(0)));
}

Datum network_family(ZQ_FUNCTION_ARGS)
{
    switch (ip_family(ZQ_GETARG_INET_P(0))) {
    case ZQ_AF_INET:
        ZQ_RETURN_INT32(4);
    case ZQ_AF_INET6:
        ZQ_RETURN_INT32(6);
    default:
        ZQ_RETURN_INT32(0);
    }
}

enum class Derived { broadcast, network, netmask, hostmask };

/* One of the four addresses made from a value's prefix: the address with
 * every host bit set or cleared, or the prefix mask or host mask alone. */
static inet *derive_address(const inet *ip, Derived kind)
{
    inet *dst = inet_alloc(ip_family(ip));
    int bits = ip_bits(ip);
    for (int byte = 0; byte < ip_addrsize(ip); byte++) {
        unsigned char mask = prefix_mask_byte(bits, byte);
        unsigned char a = ip_addr(ip)[byte];
        switch (kind) {
        case Derived::broadcast:
            dst->inet_data.ipaddr[byte] = a | (unsigned char)~mask;
            break;
        case Derived::network:
            dst->inet_data.ipaddr[byte] = a & mask;
            break;
        case Derived::netmask:
            dst->inet_data.ipaddr[byte] = mask;
            break;
        case Derived::hostmask:
            dst->inet_data.ipaddr[byte] = (unsigned char)~mask;
            break;
        }
    }
    bool masks = kind == Derived::netmask || kind == Derived::hostmask;
    dst->inet_data.bits = (unsigned char)(masks ? ip_maxbits(ip) : bits);
    dst->inet_data.type = kind == Derived::network ? 1 : 0;
    return dst;
}

Datum network_broadcast(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_POINTER(derive_address(ZQ_GETARG_INET_P(0), Derived::broadcast));
}

Datum network_network(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_POINTER(derive_address(ZQ_GETARG_INET_P(0), Derived::network));
}

Datum network_netmask(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_POINTER(derive_address(ZQ_GETARG_INET_P(0), Derived::netmask));
}

Datum network_hostmask(ZQ_FUNCTION_ARGS)
{
    ZQ_RETURN_POINTER(derive_address(ZQ_GETARG_INET_P(0), Derived::hostmask));
}

/* A copy with only the prefix length replaced (-1: the family's maximum). */
Datum inet_set_masklen(ZQ_FUNCTION_ARGS)
{
    const inet *src = ZQ_GETARG_INET_P(0);
    int bits = ZQ_GETARG_INT32(1);
    if (bits == -1)
        bits = ip_maxbits(src);
    if (bits < 0 || bits > ip_maxbits(src))
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid mask length: %d", bits)));
    inet *dst = palloc_sized<inet>(VARSIZE(src));
    memcpy(dst, src, VARSIZE(src));
    dst->inet_data.bits = (unsigned char)bits;
    ZQ_RETURN_POINTER(dst);
}

Datum network_scan_first(Datum in)
{
    return DirectFunctionCall1(network_network, in);
}

Datum network_scan_last(Datum in)
{
    return DirectFunctionCall2(inet_set_masklen, DirectFunctionCall1(network_broadcast, in),
                               Int32GetDatum(-1));
}

/* ---- The connection's addresses ---- */

/*
 * The numeric host and port of the client's (remote) or the server's
 * (local) end of this backend's connection.  False without a connection
 * (the single-user backend), for a Unix-domain socket, or when the lookup
 * fails.
 */
static bool connection_address(bool remote, char *host, size_t hostlen, char *port, size_t portlen)
{
    if (MyProcPort == nullptr)
        return false;
    struct sockaddr_storage addr;
    socklen_t len = sizeof(addr);
    int rc = remote ? getpeername(MyProcPort->sock, (struct sockaddr *)&addr, &len)
                    : getsockname(MyProcPort->sock, (struct sockaddr *)&addr, &len);
    if (rc != 0 || (addr.ss_family != AF_INET && addr.ss_family != AF_INET6))
        return false;
    if (getnameinfo((struct sockaddr *)&addr, len, host, hostlen, port, portlen,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return false;
    /* A link-local IPv6 address carries its zone ("%eth0"), which is no
     * part of an inet value. */
    char *zone = strchr(host, '%');
    if (zone != nullptr)
        *zone = '\0';
    return true;
}

static constexpr size_t HOST_TEXT_LEN = 1025;
static constexpr size_t PORT_TEXT_LEN = 32;

static Datum connection_inet(FunctionCallInfo fcinfo, bool remote)
{
    char host[HOST_TEXT_LEN], port[PORT_TEXT_LEN];
    if (!connection_address(remote, host, sizeof(host), port, sizeof(port)))
        ZQ_RETURN_NULL();
    ZQ_RETURN_POINTER(network_in(host, false));
}

static Datum connection_port(FunctionCallInfo fcinfo, bool remote)
{
    char host[HOST_TEXT_LEN], port[PORT_TEXT_LEN];
    if (!connection_address(remote, host, sizeof(host), port, sizeof(port)))
        ZQ_RETURN_NULL();
    return DirectFunctionCall1(int4in, CStringGetDatum(port));
}

Datum inet_client_addr(ZQ_FUNCTION_ARGS)
{
    return connection_inet(fcinfo, true);
}

Datum inet_client_port(ZQ_FUNCTION_ARGS)
{
    return connection_port(fcinfo, true);
}

Datum inet_server_addr(ZQ_FUNCTION_ARGS)
{
    return connection_inet(fcinfo, false);
}

Datum inet_server_port(ZQ_FUNCTION_ARGS)
{
    return connection_port(fcinfo, false);
}
