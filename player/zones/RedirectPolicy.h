#pragma once
// Which redirects the zones' HTTP client follows. A feed or data server is outside this PC; a
// redirect from it must not turn the player into a client of the services that listen only for
// this PC (the agent's UI port on loopback, the link-local and own addresses), nor move the
// request to another scheme. A redirect within the server the content names (same scheme, host
// and port) reaches nothing new and is always followed.

#include <gio/gio.h>

#include <string>

class RedirectPolicy {
public:
    static constexpr int kMaxRedirects = 20;

    // Why the redirect of a request for `original` to `target` is not followed; empty when it
    // may be. Host names are judged here only when they are this PC's own ("localhost"); the
    // address a name resolves to is judged by connectRefusal when the connection is made.
    static std::string refusal(GUri* original, GUri* target);
    // Why a followed redirect may not connect to `address`; empty when it may.
    static std::string connectRefusal(GInetAddress* address);
    static bool sameOrigin(GUri* a, GUri* b);
};
