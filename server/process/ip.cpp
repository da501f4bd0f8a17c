/*
 * Address helpers (see ip.h).
 *
 * A Unix-domain result of zq_getaddrinfo_all is made here with the C
 * allocator (the entry and its address), so it must be freed with
 * zq_freeaddrinfo_all and the same family, never with freeaddrinfo.
 */
#include "server/process/ip.h"

#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/un.h>

namespace
{

/* Longest Unix-domain path, without its NUL. */
constexpr size_t UNIXSOCK_PATH_MAX = sizeof(((struct sockaddr_un *)nullptr)->sun_path) - 1;

// Makes a list of exactly one entry from two separate calloc blocks, the entry and its address,
// which zq_freeaddrinfo_all later frees one by one. The path must not be null, since its length is
// taken at once.
int getaddrinfo_unix(const char *path, const struct addrinfo *hintsp, struct addrinfo **result)
{
    *result = nullptr;
    // This bound is what lets the strcpy below run without a check of its own: where sun_path has
    // 108 bytes, as on Linux, 107 characters pass and 108 fail.
    if (strlen(path) > UNIXSOCK_PATH_MAX)
        return EAI_FAIL;

    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    if (hintsp == nullptr) {
        hints.ai_family = AF_UNIX;
        hints.ai_socktype = SOCK_STREAM;
    } else
        memcpy(&hints, hintsp, sizeof(hints));
    // Zero in a hint means any type, but the result has to name one that can be passed to
    // socket().
    if (hints.ai_socktype == 0)
        hints.ai_socktype = SOCK_STREAM;
    if (hints.ai_family != AF_UNIX)
        return EAI_FAIL;

    struct addrinfo *aip = static_cast<struct addrinfo *>(calloc(1, sizeof(struct addrinfo)));
    if (aip == nullptr)
        return EAI_MEMORY;
    struct sockaddr_un *unp = static_cast<struct sockaddr_un *>(calloc(1, sizeof(*unp)));
    if (unp == nullptr) {
        free(aip);
        return EAI_MEMORY;
    }
    aip->ai_family = AF_UNIX;
    aip->ai_socktype = hints.ai_socktype;
    aip->ai_protocol = hints.ai_protocol;
    aip->ai_next = nullptr;
    aip->ai_canonname = nullptr;
    aip->ai_addr = reinterpret_cast<struct sockaddr *>(unp);
    // The length covers the whole structure, not just the path; calloc has zeroed the bytes after
    // the path's NUL.
    aip->ai_addrlen = sizeof(struct sockaddr_un);
    unp->sun_family = AF_UNIX;
    strcpy(unp->sun_path, path);
    *result = aip;
    return 0;
}

/* Copies text into an output buffer; false when it does not fit with its
 * NUL. */
bool copy_out(char *out, int outlen, const char *text)
{
    size_t len = strlen(text);
    // The sign is tested before the cast, which would turn a negative size into a huge one.
    // "[local]" has 7 characters, so it needs a buffer of at least 8.
    if (outlen <= 0 || len >= (size_t)outlen)
        return false;
    memcpy(out, text, len + 1);
    return true;
}

int getnameinfo_unix(const struct sockaddr_un *sa, int salen, char *node, int nodelen,
                     char *service, int servicelen, int flags)
{
    if (sa == nullptr || sa->sun_family != AF_UNIX || (node == nullptr && service == nullptr))
        return EAI_FAIL;
    // There is no name lookup for Unix-domain addresses, so a caller that does not ask for the
    // numeric form is refused.
    if (node != nullptr && !(flags & NI_NUMERICHOST))
        return EAI_FAIL;
    if (service != nullptr && !(flags & NI_NUMERICSERV))
        return EAI_FAIL;
    if (node != nullptr && !copy_out(node, nodelen, "[local]"))
        return EAI_MEMORY;
    if (service != nullptr) {
        /* The peer's path need not be NUL-terminated within the address. */
        char path[sizeof(sa->sun_path) + 1];
        size_t pathlen = 0;
        const size_t pathoff = offsetof(sockaddr_un, sun_path);
        // An address that ends before the path, as that of an unnamed socket does, gives 0 and so
        // an empty service text. The comparison is made in int so that a negative salen also gives
        // 0.
        size_t maxpath = salen > (int)pathoff ? (size_t)salen - pathoff : 0;
        if (maxpath > sizeof(sa->sun_path))
            maxpath = sizeof(sa->sun_path);
        while (pathlen < maxpath && sa->sun_path[pathlen] != '\0')
            pathlen++;
        memcpy(path, sa->sun_path, pathlen);
        path[pathlen] = '\0';
        if (!copy_out(service, servicelen, path))
            return EAI_MEMORY;
    }
    return 0;
}

const struct sockaddr_in *as_inet(const struct sockaddr_storage *addr)
{
    return reinterpret_cast<const struct sockaddr_in *>(addr);
}

} // namespace

int zq_getaddrinfo_all(const char *hostname, const char *servname, const struct addrinfo *hintp,
                       struct addrinfo **result)
{
    *result = nullptr;
    if (hintp != nullptr && hintp->ai_family == AF_UNIX)
        return getaddrinfo_unix(servname, hintp, result);
    return getaddrinfo((hostname == nullptr || hostname[0] == '\0') ? nullptr : hostname, servname,
                       hintp, result);
}

// The hint family decides, because it also decided which allocator made the list.
void zq_freeaddrinfo_all(int hint_ai_family, struct addrinfo *ai)
{
    if (hint_ai_family == AF_UNIX) {
        while (ai != nullptr) {
            // The link is read before the entry that holds it is freed.
            struct addrinfo *next = ai->ai_next;
            free(ai->ai_addr);
            free(ai);
            ai = next;
        }
    } else if (ai != nullptr)
        freeaddrinfo(ai);
}

int zq_getnameinfo_all(const struct sockaddr_storage *addr, int salen, char *node, int nodelen,
                       char *service, int servicelen, int flags)
{
    int rc;
    if (addr != nullptr && addr->ss_family == AF_UNIX)
        rc = getnameinfo_unix(reinterpret_cast<const struct sockaddr_un *>(addr), salen, node,
                              nodelen, service, servicelen, flags);
    else
        rc = getnameinfo(reinterpret_cast<const struct sockaddr *>(addr), (socklen_t)salen, node,
                         (socklen_t)nodelen, service, (socklen_t)servicelen, flags);
    if (rc != 0) {
        if (node != nullptr && nodelen > 0) {
            strncpy(node, "???", (size_t)nodelen);
            node[nodelen - 1] = '\0';
        }
        if (service != nullptr && servicelen > 0) {
            strncpy(service, "???", (size_t)servicelen);
            service[servicelen - 1] = '\0';
        }
    }
    return rc;
}

bool zq_range_sockaddr(const struct sockaddr_storage *addr, const struct sockaddr_storage *netaddr,
                       const struct sockaddr_storage *netmask)
{
    if (addr->ss_family != AF_INET)
        return false;
    uint32_t a = as_inet(addr)->sin_addr.s_addr;
    uint32_t n = as_inet(netaddr)->sin_addr.s_addr;
    uint32_t m = as_inet(netmask)->sin_addr.s_addr;
    return ((a ^ n) & m) == 0;
}

int zq_sockaddr_cidr_mask(struct sockaddr_storage *mask, const char *numbits, int family)
{
    if (family != AF_INET || numbits == nullptr || numbits[0] == '\0')
        return -1;
    char *end;
    // strtol reports overflow only through errno and does not reset it on success.
    errno = 0;
    long bits = strtol(numbits, &end, 10);
    if (*end != '\0' || errno != 0 || bits < 0 || bits > 32)
        return -1;
    // Zero bits is a case of its own because a shift by 32 is undefined where long has 32 bits.
    // For 24 the shift is 8, and the low 32 bits kept are 0xffffff00, or 255.255.255.0.
    uint32_t maskl = bits == 0 ? 0 : 0xffffffffUL << (32 - bits);
    struct sockaddr_in mask4;
    memset(&mask4, 0, sizeof(mask4));
    mask4.sin_family = AF_INET;
    mask4.sin_addr.s_addr = htonl(maskl);
    memset(mask, 0, sizeof(*mask));
    memcpy(mask, &mask4, sizeof(mask4));
    return 0;
}
