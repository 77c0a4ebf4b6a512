/*
 * Checks IPv4 texts loosely or strictly, and converts between subnet masks and prefix lengths
 * without any shared state.
 */
#include "system/IpAddress.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdint>

// A loose test: empty parts are skipped, a part is read only up to its first non-digit, and one to
// four parts are enough. Use isIPv4Address where a complete address is needed.
int isValidIP(const std::string& address) {
    if (address.empty() || address == "0.0.0.0") return 0;
    int parts = 0;
    size_t pos = 0;
    while (pos <= address.size()) {
        size_t dot = address.find('.', pos);
        std::string part = address.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
        if (!part.empty()) {
            long value = 0;
            for (size_t i = 0; i < part.size() && std::isdigit(static_cast<unsigned char>(part[i])); ++i) {
                value = value * 10 + (part[i] - '0');
                // Checked after each digit, so a long row of digits ends here before value can
                // overflow.
                if (value > 255) return 0;
            }
            ++parts;
        }
        if (dot == std::string::npos) break;
        pos = dot + 1;
    }
    return parts >= 1 && parts <= 4 ? 1 : 0;
}

bool isIPv4Address(const std::string& address) {
    in_addr parsed{};
    return inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

int prefixLengthOfMask(const std::string& mask) {
    in_addr parsed{};
    if (inet_pton(AF_INET, mask.c_str(), &parsed) != 1) return -1;
    std::uint32_t bits = ntohl(parsed.s_addr);
    int length = 0;
    while (length < 32 && (bits & (0x80000000u >> length))) ++length;
    std::uint32_t expected = length == 0 ? 0 : (0xFFFFFFFFu << (32 - length));
    return bits == expected ? length : -1;
}

// Values outside 0 to 32 are moved to the nearest end, so this always yields a mask; 24 gives
// 255.255.255.0.
std::string maskOfPrefixLength(int bits) {
    if (bits < 0) bits = 0;
    if (bits > 32) bits = 32;
    std::uint32_t mask = bits == 0 ? 0 : (0xFFFFFFFFu << (32 - bits));
    in_addr a{htonl(mask)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}
