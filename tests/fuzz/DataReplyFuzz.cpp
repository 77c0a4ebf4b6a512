// Data-service reply bodies: the key of a registration reply, the value text of a value reply, and
// the value request the key and the region's texts make (the first byte splits the input).
#include "RestClient.h"

#include <glib.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string body(reinterpret_cast<const char*>(data), size);
    std::string key = RestClient::keyFromReply(body);
    if (key.find('"') != std::string::npos) __builtin_trap();
    std::string value = RestClient::valueText(body);
    if (!g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) __builtin_trap();
    size_t half = size / 2;
    std::string object = RestClient::valueObject(key, body.substr(0, half), body.substr(half));
    if (object.size() > RestClient::kMaxObjectBytes) __builtin_trap();
    RestClient::jsonEscape(body);
    return 0;
}
