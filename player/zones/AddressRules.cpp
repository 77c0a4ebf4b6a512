/*
 * Decides whether a page may load an address by reducing both to origins and sorting the target's
 * host by its address bytes. judge leads: Origin::of parses the URI and normalises the host,
 * kindOf classifies it, and only a non-public target is compared with the page, first by whole
 * origin and then, if private, by block. A target with no network origin or no known kind is
 * allowed here. normalHost comes before the comparisons, since hosts are compared as plain
 * strings.
 */
#include "AddressRules.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>

namespace {

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(g_ascii_tolower(c));
    return text;
}

}  // namespace

std::string AddressRules::normalHost(const std::string& written)
{
    std::string host = lower(written);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // Brackets, zone and trailing dots go before the parse below, so that GLib is given the bare
    // literal.
    if (const size_t zone = host.find('%'); zone != std::string::npos)
        host.resize(zone);
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    // Different spellings of one IPv6 literal must compare equal: 0:0:0:0:0:0:0:1 becomes ::1. A
    // host name doesn't parse and stays as it is.
    if (GInetAddress* address = g_inet_address_new_from_string(host.c_str())) {
        gchar* text = g_inet_address_to_string(address);
        host = text;
        g_free(text);
        g_object_unref(address);
    }
    return host;
}

namespace {

// The four bytes of an IPv4 address, also of one written as an IPv4-mapped IPv6 address.
std::optional<std::array<guint8, 4>> ipv4Of(GInetAddress* address)
{
    const guint8* bytes = g_inet_address_to_bytes(address);
    // An IPv4 address has only 4 bytes, so it must return before the 12-byte comparison below.
    if (g_inet_address_get_family(address) == G_SOCKET_FAMILY_IPV4)
        return std::array<guint8, 4>{bytes[0], bytes[1], bytes[2], bytes[3]};
    static const guint8 mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(mapped, mapped + 12, bytes))
        return std::array<guint8, 4>{bytes[12], bytes[13], bytes[14], bytes[15]};
    return std::nullopt;
}

// The private block an address lies in ("10/8"), or "" for any other address.
std::string privateBlock(GInetAddress* address)
{
    if (auto v4 = ipv4Of(address)) {
        const auto& b = *v4;
        if (b[0] == 10)
            return "10/8";
        // The mask keeps the high four bits, so second bytes 16 to 31 match: 31 & 0xF0 is 16, but
        // 32 & 0xF0 is 32.
        if (b[0] == 172 && (b[1] & 0xF0) == 16)
            return "172.16/12";
        if (b[0] == 192 && b[1] == 168)
            return "192.168/16";
        // IPv4 ends here; otherwise a first byte of 252 would pass for fc00::/7 below.
        return {};
    }
    const guint8* bytes = g_inet_address_to_bytes(address);
    if ((bytes[0] & 0xFE) == 0xFC)
        return "fc00::/7";
    if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0xC0)
        return "fec0::/10";  // the former site-local block
    return {};
}

AddressRules::Kind kindOfAddress(GInetAddress* address)
{
    using Kind = AddressRules::Kind;
    if (auto v4 = ipv4Of(address)) {
        const auto& b = *v4;
        if (b[0] == 0)
            return Kind::Unspecified;  // 0.0.0.0 reaches this PC's own services
        if (b[0] == 127)
            return Kind::Loopback;
        if (b[0] == 169 && b[1] == 254)
            return Kind::LinkLocal;
    } else {
        if (g_inet_address_get_is_any(address))
            return Kind::Unspecified;
        if (g_inet_address_get_is_loopback(address))
            return Kind::Loopback;
        if (g_inet_address_get_is_link_local(address))
            return Kind::LinkLocal;
    }
    return privateBlock(address).empty() ? Kind::Public : Kind::Private;
}

std::string privateBlockOf(const std::string& host)
{
    GInetAddress* address = g_inet_address_new_from_string(AddressRules::normalHost(host).c_str());
    if (!address)
        return {};
    std::string block = privateBlock(address);
    g_object_unref(address);
    return block;
}

}  // namespace

std::optional<AddressRules::Origin> AddressRules::Origin::of(const std::string& uri)
{
    GUri* parsed = g_uri_parse(uri.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), nullptr);
    if (!parsed)
        return std::nullopt;
    const std::string scheme = lower(g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "");
    const char* host = g_uri_get_host(parsed);
    const int port = g_uri_get_port(parsed);
    std::optional<Origin> origin;
    const bool secure = scheme == "https" || scheme == "wss";
    if ((secure || scheme == "http" || scheme == "ws") && host && *host) {
        // With ws folded into http, wss into https and a missing port into the default, wss
        // without a port and https on port 443 are one origin for the same host.
        origin = Origin{secure ? "https" : "http", normalHost(host), port > 0 ? port : (secure ? 443 : 80)};
    }
    // `host` points into `parsed`, so the origin has to hold its own copy before this.
    g_uri_unref(parsed);
    return origin;
}

std::optional<AddressRules::Kind> AddressRules::kindOf(const std::string& written)
{
    const std::string host = normalHost(written);
    if (host == "localhost" || g_str_has_suffix(host.c_str(), ".localhost"))
        return Kind::Loopback;
    GInetAddress* address = g_inet_address_new_from_string(host.c_str());
    if (!address)
        return std::nullopt;
    const Kind kind = kindOfAddress(address);
    g_object_unref(address);
    return kind;
}

const char* AddressRules::describe(Kind kind)
{
    switch (kind) {
    case Kind::Public:
        return "public address";
    case Kind::Loopback:
        return "loopback";
    case Kind::Unspecified:
        return "unspecified address";
    case Kind::LinkLocal:
        return "link-local";
    case Kind::Private:
        return "private network";
    }
    return "";
}

bool AddressRules::samePrivateBlock(const std::string& a, const std::string& b)
{
    const std::string block = privateBlockOf(a);
    // Two addresses outside the private blocks both give an empty string, which must not count as
    // a match.
    return !block.empty() && block == privateBlockOf(b);
}

AddressRules::Verdict AddressRules::judge(const std::string& uri, const std::string& pageUri)
{
    const auto target = Origin::of(uri);
    if (!target)
        return {};
    const auto kind = kindOf(target->host);
    if (!kind || *kind == Kind::Public)
        return {};
    const auto page = Origin::of(pageUri);
    if (page && *page == *target)
        return {};
    // Loopback, link-local and unspecified targets skip this and are refused once the origins
    // differ, as are private ones when the page has no network origin. A page in 192.168/16
    // reaches other hosts of that block, but none in 10/8.
    if (*kind == Kind::Private && page) {
        const auto pageKind = kindOf(page->host);
        // A page named by a host name: where it came from is known at connection.
        if (!pageKind || (*pageKind == Kind::Private && samePrivateBlock(page->host, target->host)))
            return {};
    }
    return {false, describe(*kind)};
}
