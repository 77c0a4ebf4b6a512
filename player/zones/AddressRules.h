#pragma once
// Which addresses web content may reach. Pages and Flash movies come from outside, while this PC
// runs services on its loopback (the agent's UI server among them) that act on whatever reaches
// them; a page must reach none of them, nor link-local networks, nor private networks it did not
// come from.
//
// A page's own origin is that of the document it shows: the address its zone was told to show (a
// canvas names it), or one the page went to from there under these rules. The rules, for an
// address as WebKit writes it in a URL (IP literals in canonical form):
// - public addresses pass;
// - loopback, unspecified ("0.0.0.0" reaches loopback), link-local addresses and "localhost" pass
//   only within the page's own origin: a page served from 127.0.0.1:8080 loads its own files from
//   there, and nothing from any other port;
// - private addresses (10/8, 172.16/12, 192.168/16, fc00::/7) pass within the page's own origin and
//   for a page whose own host lies in the same private block;
// - host names pass here: what a name stands for is known only when it is connected to, so names
//   (and the PC's own addresses, and private addresses asked for by a page named by a host name)
//   are judged there, on the address actually connected to (WebGuardProxy).
// Schemes other than http(s) and ws(s) carry no network address and are not judged here.
//
// Used in the player and in the web processes (the web guard extension): GLib only.

#include <optional>
#include <string>

class AddressRules {
public:
    enum class Kind { Public, Loopback, Unspecified, LinkLocal, Private };

    struct Origin {
        std::string scheme;  // "http" or "https" (ws and wss count as these)
        std::string host;    // lower case; IP literals canonical, without brackets
        int port = 0;        // the scheme's default port when the address names none
        bool operator==(const Origin&) const = default;
        // The origin of an http(s) or ws(s) address; none for other schemes or a bad address.
        static std::optional<Origin> of(const std::string& uri);
    };

    struct Verdict {
        bool allowed = true;
        std::string reason;  // why not: "loopback", "private network", ...
    };

    // A host as URLs and connections write it, in the form compared: lower case, without brackets,
    // a trailing dot or an IPv6 zone; IP literals in GLib's canonical form.
    static std::string normalHost(const std::string& written);
    // What an IP literal (or "localhost") is; none for a host name.
    static std::optional<Kind> kindOf(const std::string& host);
    static const char* describe(Kind kind);
    // Both are private addresses of one private block (192.168/16, say).
    static bool samePrivateBlock(const std::string& a, const std::string& b);

    // May content of a page whose own origin is that of `pageUri` load `uri`? A page of another
    // scheme (a local page, the Flash engine's page) has no network origin.
    static Verdict judge(const std::string& uri, const std::string& pageUri);
};
