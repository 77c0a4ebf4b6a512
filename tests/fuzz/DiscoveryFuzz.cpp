// Datagrams on the discovery port: only a valid IPv4 address after the keyword is handed on (an
// announcement without one gives an empty address, which is logged and dropped).
#include "CUDPServer.h"

#include <arpa/inet.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view datagram(reinterpret_cast<const char*>(data), size);
    auto address = CUDPServer::parseAnnouncement(datagram);
    if (address && !address->empty()) {
        in_addr parsed{};
        if (inet_pton(AF_INET, address->c_str(), &parsed) != 1) __builtin_trap();
    }
    CUDPServer server([](const std::string& ip) {
        in_addr parsed{};
        if (inet_pton(AF_INET, ip.c_str(), &parsed) != 1) __builtin_trap();
    });
    server.UDPServer(datagram);
    return 0;
}
