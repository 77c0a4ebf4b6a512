/*
 * Parses the client's two SOCKS5 messages from a buffer that may hold only part of one, and builds
 * the fixed-size answers. No state is kept between calls: after NeedMore the caller comes back
 * with the same bytes plus the new ones, and `used` is written only on Done.
 */
#include "Socks5Request.h"

#include <arpa/inet.h>

namespace {

constexpr uint8_t kVersion = 5;
constexpr uint8_t kNoAuthentication = 0x00;
constexpr uint8_t kNoAcceptableMethod = 0xFF;
constexpr uint8_t kIpv4 = 1, kDomainName = 3, kIpv6 = 4;

}  // namespace

Socks5Request::Status Socks5Request::parseGreeting(const uint8_t* data, size_t size, size_t& used, bool& noAuthentication)
{
    // A single byte is enough to refuse a wrong version, without waiting for more.
    if (size < 2)
        return size >= 1 && data[0] != kVersion ? Status::Bad : Status::NeedMore;
    if (data[0] != kVersion || data[1] == 0)
        return Status::Bad;
    // The second byte counts the methods that follow: 05 02 00 02 needs 2 + 2 = 4 bytes.
    const size_t length = 2 + size_t{data[1]};
    if (size < length)
        return Status::NeedMore;
    noAuthentication = false;
    for (size_t i = 2; i < length; ++i)
        noAuthentication = noAuthentication || data[i] == kNoAuthentication;
    used = length;
    return Status::Done;
}

Socks5Request::Status Socks5Request::parseConnect(const uint8_t* data, size_t size, size_t& used, Connect& request)
{
    if (size >= 1 && data[0] != kVersion)
        return Status::Bad;
    if (size >= 4 && data[3] != kIpv4 && data[3] != kIpv6 && data[3] != kDomainName)
        return Status::Bad;
    // No valid request is shorter than this, and the fifth byte holds the length of a host name.
    if (size < 5)
        return Status::NeedMore;
    size_t addressLength = 0;
    size_t at = 4;
    switch (data[3]) {
    case kIpv4:
        addressLength = 4;
        break;
    case kIpv6:
        addressLength = 16;
        break;
    case kDomainName:
        addressLength = data[4];
        at = 5;
        if (addressLength == 0)
            return Status::Bad;
        break;
    default:
        return Status::Bad;
    }
    // The last 2 is the port: a five-letter host name makes 5 + 5 + 2 = 12 bytes.
    const size_t length = at + addressLength + 2;
    if (size < length)
        return Status::NeedMore;
    // The request is filled from here on, so it can be partly written when a NUL byte in the name
    // still makes it Bad.
    request.command = data[1];
    if (data[3] == kDomainName) {
        request.host.assign(reinterpret_cast<const char*>(data + at), addressLength);
        if (request.host.find('\0') != std::string::npos)
            return Status::Bad;
        request.literal = false;
    } else {
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(data[3] == kIpv4 ? AF_INET : AF_INET6, data + at, text, sizeof text);
        request.host = text;
        request.literal = true;
    }
    // The high byte comes first: 0x01 0xBB is port 443.
    request.port = static_cast<uint16_t>((data[at + addressLength] << 8) | data[at + addressLength + 1]);
    used = length;
    return Status::Done;
}

std::array<uint8_t, 2> Socks5Request::greetingReply(bool accepted)
{
    return {kVersion, accepted ? kNoAuthentication : kNoAcceptableMethod};
}

std::array<uint8_t, 10> Socks5Request::reply(uint8_t code)
{
    return {kVersion, code, 0, kIpv4, 0, 0, 0, 0, 0, 0};
}
