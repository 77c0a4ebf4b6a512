#pragma once
// The two messages a SOCKS5 client sends before its data (RFC 1928): the greeting that offers
// authentication methods, and the request that names where to connect. WebKit's network process
// speaks it to the web guard (WebGuardProxy). Parsing takes bytes as they arrive: a message cut
// short asks for more, a malformed one is refused.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Socks5Request {
public:
    enum class Status { NeedMore, Done, Bad };

    // Reply codes of the request's answer.
    static constexpr uint8_t kSucceeded = 0x00;
    static constexpr uint8_t kGeneralFailure = 0x01;
    static constexpr uint8_t kNotAllowed = 0x02;
    static constexpr uint8_t kHostUnreachable = 0x04;
    static constexpr uint8_t kCommandNotSupported = 0x07;
    static constexpr uint8_t kAddressTypeNotSupported = 0x08;

    // The greeting (version 5, the methods offered). On Done, `used` bytes made it and
    // `noAuthentication` tells whether the client offered to go without authentication.
    static Status parseGreeting(const uint8_t* data, size_t size, size_t& used, bool& noAuthentication);

    struct Connect {
        uint8_t command = 0;      // 1: CONNECT (the only one served)
        std::string host;         // an IP literal or a host name, as the client gave it
        bool literal = false;     // the client gave an IP address
        uint16_t port = 0;
    };
    // The request (version 5, command, address, port). A host name with a NUL byte, an empty
    // one or an unknown address type is Bad; so is any other version.
    static Status parseConnect(const uint8_t* data, size_t size, size_t& used, Connect& request);

    // The answer to the greeting: no authentication (0x00), or no acceptable method (0xFF).
    static std::array<uint8_t, 2> greetingReply(bool accepted);
    // The answer to a request: `code`, bound to 0.0.0.0:0 (clients do not use it).
    static std::array<uint8_t, 10> reply(uint8_t code);
};
