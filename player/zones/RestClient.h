#pragma once
// The data server's REST interface as the data-service zone uses it (plain HTTP, straight to the
// server, never through a proxy, never blocking the main loop):
//   registration  POST zenthar/rest/player with this player's identity as JSON (its terminating
//                 zero byte sent too) -> the access key;
//   value         GET  zenthar/rest/dataValue?key=..&dataTable=..&dataColumns=.. -> the value text.
// Both carry the user agent and ClientType "VitrelPlayer" and Content-Type application/json; a
// reply counts only with the HTTP status 200. The identity comes from the player database, the
// local address and the MAC of the interface that holds it.

#include "ContentRecords.h"
#include "HttpRequest.h"

#include <functional>
#include <string>

struct ifaddrs;

class RestClient {
public:
    static constexpr const char* kUserAgent = "VitrelPlayer";
    static constexpr const char* kRegisterPath = "zenthar/rest/player";
    static constexpr long kMaxValueChars = 4159;
    static constexpr size_t kMaxObjectBytes = 511;

    struct Identity {
        std::string playerName, serialNo, playerIP, playerMac, modelName;
    };

    RestClient() = default;
    RestClient(const RestClient&) = delete;
    RestClient& operator=(const RestClient&) = delete;

    // One registration with the content's server: the key, or empty (no IP address of more than
    // two characters, no reply, no status 200, no key in the body).
    void RegisterPlayer(const stDataServiceContent& content, const Identity& identity,
                        std::function<void(const std::string& key)> done);
    // One value request with the key: the body of a 200 reply; empty for another status; the last
    // body again when no reply came or it had no body.
    void GetDataValue(const std::string& key, const stDataServiceContent& content,
                      std::function<void(const std::string& value)> done);
    void cancel() { m_http.cancel(); }
    bool busy() const { return m_http.busy(); }
    const std::string& lastBody() const { return m_strLastBody; }

    // The identity to register with (reads the database: run it beside the main loop).
    static Identity ReadIdentity();
    static std::string GetPlayerName();
    static std::string GetModelName();
    static std::string GetSerialNo();
    static std::string GetLocalIp();
    // The MAC ("%02X:" x 6) of the interface whose IPv4 address is exactly `ip`; empty if none.
    static std::string GetMacAddressByIp(const std::string& ip);
    static std::string macForAddress(const ifaddrs* interfaces, const std::string& ip);

    // The registration text, each value escaped as a JSON string, with its terminating zero byte.
    static std::string registrationBody(const Identity& identity);
    static std::string jsonEscape(const std::string& value);
    // The text from character 8 up to the next double quote; empty when there is none.
    static std::string keyFromReply(const std::string& body);
    // The value request's object name, each value percent-encoded; empty when it does not fit
    // 511 bytes.
    static std::string valueObject(const std::string& key, const std::string& table, const std::string& columns);
    static std::string percentEncode(const std::string& value);
    // A reply body as the zone shows it: valid UTF-8 of at most 4,159 characters.
    static std::string valueText(const std::string& body);

private:
    static std::string serverUrl(const stDataServiceContent& content, const std::string& object);

    HttpRequest m_http;
    std::string m_strLastBody;
};
