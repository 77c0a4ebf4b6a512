// The SOCKS5 messages that reach the web guard's proxy, as bytes arrive: every prefix of a message
// asks for more or is refused, never read beyond, and a parsed request names a port and a host
// without a NUL byte.
#include "Socks5Request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t used = 0;
    bool noAuthentication = false;
    if (Socks5Request::parseGreeting(data, size, used, noAuthentication) != Socks5Request::Status::Done) return 0;
    if (used > size) __builtin_trap();
    Socks5Request::Connect request;
    size_t rest = 0;
    for (size_t cut = used; cut <= size; ++cut) {
        const auto status = Socks5Request::parseConnect(data + used, cut - used, rest, request);
        if (status == Socks5Request::Status::Done) {
            if (rest > cut - used || request.host.empty() || request.host.find('\0') != std::string::npos) __builtin_trap();
            break;
        }
    }
    return 0;
}
