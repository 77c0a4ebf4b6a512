/*
 * Decides whether a redirect may be followed, in two stages. refusal() compares the two URLs and
 * judges a target host that is written as an address; connectRefusal() judges an actual address,
 * and refusal() calls it for such hosts. Both answer with a reason, or with an empty string for no
 * objection.
 */
#include "RedirectPolicy.h"

#include <platform/LocalAddress.h>

#include <algorithm>
#include <memory>

namespace {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using InetAddress = std::unique_ptr<GInetAddress, Unref>;

int effectivePort(GUri* uri)
{
    const int port = g_uri_get_port(uri);
    if (port > 0)
        return port;
    return g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0 ? 443 : 80;
}

std::string lowerHost(GUri* uri)
{
    const char* host = g_uri_get_host(uri);
    gchar* lower = g_ascii_strdown(host ? host : "", -1);
    std::string text(lower);
    g_free(lower);
    // A trailing dot only marks a name as fully qualified: "localhost." must compare equal to
    // "localhost".
    while (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

// An IPv4 address carried in an IPv6 one (::ffff:a.b.c.d) is judged as that IPv4 address.
InetAddress unmapped(GInetAddress* address)
{
    if (g_inet_address_get_family(address) == G_SOCKET_FAMILY_IPV6) {
        const guint8* bytes = g_inet_address_to_bytes(address);
        static const guint8 mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::equal(mappedPrefix, mappedPrefix + 12, bytes))
            return InetAddress(g_inet_address_new_from_bytes(bytes + 12, G_SOCKET_FAMILY_IPV4));
    }
    // Takes a reference of its own, so the caller releases the result the same way in both cases.
    return InetAddress(G_INET_ADDRESS(g_object_ref(address)));
}

}  // namespace

bool RedirectPolicy::sameOrigin(GUri* a, GUri* b)
{
    return g_ascii_strcasecmp(g_uri_get_scheme(a), g_uri_get_scheme(b)) == 0 && lowerHost(a) == lowerHost(b) &&
           effectivePort(a) == effectivePort(b);
}

std::string RedirectPolicy::refusal(GUri* original, GUri* target)
{
    // Comes first, so a server on a loopback address may still redirect within itself.
    if (sameOrigin(original, target))
        return {};
    if (g_ascii_strcasecmp(g_uri_get_scheme(original), g_uri_get_scheme(target)) != 0)
        return std::string("another scheme (") + g_uri_get_scheme(target) + ")";
    const std::string host = lowerHost(target);
    if (host.empty())
        return "no host";
    if (host == "localhost" || g_str_has_suffix(host.c_str(), ".localhost"))
        return "a loopback address";
    // Drops an IPv6 zone: "fe80::1%eth0" is parsed as "fe80::1". Without a '%' the whole host is
    // kept.
    const std::string bare = host.substr(0, host.find('%'));
    if (GInetAddress* literal = g_inet_address_new_from_string(bare.c_str())) {
        InetAddress owned(literal);
        return connectRefusal(literal);
    }
    return {};
}

std::string RedirectPolicy::connectRefusal(GInetAddress* given)
{
    InetAddress address = unmapped(given);
    GInetAddress* a = address.get();
    const bool v4 = g_inet_address_get_family(a) == G_SOCKET_FAMILY_IPV4;
    // 0.0.0.0/8 and :: reach this PC's own services.
    if (g_inet_address_get_is_any(a) || (v4 && g_inet_address_to_bytes(a)[0] == 0))
        return "an address of this PC";
    if (g_inet_address_get_is_loopback(a))
        return "a loopback address";
    if (g_inet_address_get_is_link_local(a))
        return "a link-local address";
    gchar* text = g_inet_address_to_string(a);
    const bool own = platform::LocalAddress::isOwn(text);
    g_free(text);
    return own ? "an address of this PC" : std::string();
}
