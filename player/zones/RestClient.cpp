/*
 * Talks to a data server over HTTP: it registers the player for a key, then fetches values with
 * that key. Both requests go through the one m_http and answer later through the caller's
 * callback, where an empty string stands for failure. The identity sent at registration is
 * gathered from the settings database and the network interfaces. The helpers below build the JSON
 * body and the query, and cut the key or the value out of the reply.
 */
#include "RestClient.h"

#include "PlayerDbReader.h"
#include "PlayerLog.h"

#include <platform/LocalAddress.h>

#include <arpa/inet.h>
#include <glib.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace {

constexpr const char* kFailHeaderLog = "[ERROR] cstrHeader.Find(_T(200 OK)) == -1";

std::vector<std::pair<std::string, std::string>> commonHeaders()
{
    return {{"User-Agent", RestClient::kUserAgent}, {"ClientType", RestClient::kUserAgent},
            {"Content-Type", "application/json"}};
}

// Built from a running millisecond clock, giving text such as "FAIL-123456", so calls at different
// moments give different identifiers.
std::string failIdentifier()
{
    const auto ticks =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    char text[32];
    std::snprintf(text, sizeof text, "FAIL-%ld", static_cast<long>(ticks));
    return text;
}

// Bytes that are not valid UTF-8 become U+FFFD, a zero byte inside the text included. Callers rely
// on this before they count characters or step through them.
std::string validUtf8(const std::string& text)
{
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return text;
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

std::string serverText(const stDataServiceContent& content)
{
    return content.serverIP + ":" + std::to_string(content.serverPort);
}

void logNoWholeReply(const std::string& server, const HttpRequest::Reply& reply)
{
    writeDebugLog(g_szLogPrefix, " : No whole reply from the data server %s: %s", server.c_str(), reply.error.c_str());
}

}  // namespace

std::string RestClient::serverUrl(const stDataServiceContent& content, const std::string& object)
{
    return "http://" + content.serverIP + ":" + std::to_string(content.serverPort) + "/" + object;
}

void RestClient::RegisterPlayer(const stDataServiceContent& content, const Identity& identity,
                                std::function<void(const std::string&)> done)
{
    if (identity.playerIP.size() <= 2) {
        // No address to register with: no request, no key (answered from the main loop).
        m_http.cancel();
        // The callback moves to the heap because it has to outlive this call. The idle function
        // takes ownership and frees it, and must therefore run only once, which G_SOURCE_REMOVE
        // ensures.
        auto* pending = new std::function<void(const std::string&)>(std::move(done));
        g_idle_add(
            [](gpointer data) {
                std::unique_ptr<std::function<void(const std::string&)>> callback(
                    static_cast<std::function<void(const std::string&)>*>(data));
                (*callback)(std::string());
                return G_SOURCE_REMOVE;
            },
            pending);
        return;
    }
    HttpRequest::Options options;
    options.method = "POST";
    options.url = serverUrl(content, kRegisterPath);
    options.headers = {{"User-Agent", kUserAgent}, {"Accept", "application/json"}, {"ClientType", kUserAgent},
                       {"Content-Type", "application/json"}};
    options.body = registrationBody(identity);
    // The server's text is copied into the callback, since `content` is only a reference and may
    // be gone when the reply arrives.
    m_http.start(options, [done = std::move(done), server = serverText(content)](const HttpRequest::Reply& reply) {
        // The status is tested before completeness, so an error status is logged as such even when
        // its body was cut short.
        if (reply.responded && reply.status != 200) {
            writeDebugLog(g_szLogPrefix, "%s", kFailHeaderLog);
            done({});
            return;
        }
        if (!reply.complete) {
            logNoWholeReply(server, reply);
            done({});
            return;
        }
        done(keyFromReply(reply.body));
    });
}

void RestClient::GetDataValue(const std::string& key, const stDataServiceContent& content,
                              std::function<void(const std::string&)> done)
{
    const std::string object = valueObject(key, content.dataTable, content.selectColumn);
    HttpRequest::Options options;
    options.url = serverUrl(content, object);
    options.headers = commonHeaders();
    if (object.empty()) {
        writeDebugLog(g_szLogPrefix, " : The value request of %s does not fit %zu bytes: not sent",
                      content.serviceName.c_str(), kMaxObjectBytes);
        options.url.clear();  // answered as a request that got no reply
    }
    // The callback uses `this` to keep the last value, so the client has to be alive when it runs.
    m_http.start(options, [this, done = std::move(done), server = serverText(content)](const HttpRequest::Reply& reply) {
        // An error status answers with an empty string but leaves the last value stored, so a
        // later cut reply can still return it.
        if (reply.responded && reply.status != 200) {
            writeDebugLog(g_szLogPrefix, "%s", kFailHeaderLog);
            done({});
            return;
        }
        if (!reply.complete) {
            // No reply, or a cut one: as when nothing came back, never the part that did.
            logNoWholeReply(server, reply);
            done(m_strLastBody);
            return;
        }
        // An empty body with status 200 keeps the old value. Replies of "21", an empty body, a 404
        // and "22" hand the caller "21", "21", an empty string and "22".
        if (!reply.body.empty())
            m_strLastBody = valueText(reply.body);
        done(m_strLastBody);
    });
}

RestClient::Identity RestClient::ReadIdentity()
{
    Identity identity;
    identity.playerName = GetPlayerName();
    identity.modelName = GetModelName();
    identity.serialNo = GetSerialNo();
    identity.playerIP = GetLocalIp();
    // The same length test as in RegisterPlayer: without a usable address there is no interface to
    // look up.
    if (identity.playerIP.size() > 2)
        identity.playerMac = GetMacAddressByIp(identity.playerIP);
    return identity;
}

std::string RestClient::GetPlayerName()
{
    PlayerDbReader reader;
    return reader.Open() == PlayerDbReader::kOpenFailed ? "NullPlayer" : reader.GetPlayerName();
}

std::string RestClient::GetModelName()
{
    PlayerDbReader reader;
    return reader.Open() == PlayerDbReader::kOpenFailed ? "NullModel" : reader.GetModelName();
}

std::string RestClient::GetSerialNo()
{
    std::string serial;
    {
        PlayerDbReader reader;
        if (reader.Open() != PlayerDbReader::kOpenFailed)
            serial = reader.GetUUID();
    }
    // A failed open or a failed read leaves the serial empty, and up to three characters are
    // treated alike: a made-up identifier takes its place, so the serial is never empty.
    if (g_utf8_strlen(serial.c_str(), -1) <= 3)
        serial = failIdentifier();
    return serial;
}

std::string RestClient::GetLocalIp()
{
    const std::string ip = platform::LocalAddress::ipv4();
    writeDebugLog(g_szLogPrefix, "SyncInfo.Current_IP:%s", ip.c_str());
    return ip;
}

std::string RestClient::GetMacAddressByIp(const std::string& ip)
{
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return {};
    std::string mac = macForAddress(interfaces, ip);
    freeifaddrs(interfaces);
    return mac;
}

// The system lists an interface's hardware address and its IPv4 address as separate entries,
// linked only by the interface name. One pass collects the hardware addresses by name and finds
// the name that owns `ip`; joining them after the loop makes the order of entries irrelevant.
std::string RestClient::macForAddress(const ifaddrs* interfaces, const std::string& ip)
{
    std::map<std::string, std::string> macs;
    std::string owner;
    for (const ifaddrs* it = interfaces; it; it = it->ifa_next) {
        // An interface may be listed without an address, so the pointer is tested before its
        // family is read.
        if (!it->ifa_addr || !it->ifa_name)
            continue;
        if (it->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
            // Only six-byte hardware addresses are kept; their text takes 17 characters and a
            // terminator, exactly the buffer's 18.
            if (link->sll_halen == 6) {
                char text[18];
                std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", link->sll_addr[0], link->sll_addr[1],
                              link->sll_addr[2], link->sll_addr[3], link->sll_addr[4], link->sll_addr[5]);
                macs[it->ifa_name] = text;
            }
        } else if (it->ifa_addr->sa_family == AF_INET && owner.empty()) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* address = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
            // The whole address must match: 10.0.0.1 is not 10.0.0.12.
            if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) && ip == text)
                owner = it->ifa_name;
        }
    }
    // Empty when no interface has the address, or when its owner has no six-byte hardware address.
    auto found = macs.find(owner);
    return found == macs.end() ? std::string() : found->second;
}

std::string RestClient::jsonEscape(const std::string& value)
{
    std::string escaped;
    for (unsigned char c : validUtf8(value)) {
        switch (c) {
        case '"': escaped += "\\\""; break;
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        case '\b': escaped += "\\b"; break;
        case '\f': escaped += "\\f"; break;
        default:
            if (c < 0x20) {
                char text[8];
                std::snprintf(text, sizeof text, "\\u%04x", c);
                escaped += text;
            } else {
                escaped += static_cast<char>(c);
            }
        }
    }
    return escaped;
}

std::string RestClient::registrationBody(const Identity& id)
{
    std::string body = "{\"playerName\":\"" + jsonEscape(id.playerName) + "\", \"serialNo\": \"" +
                       jsonEscape(id.serialNo) + "\", \"playerIP\":\"" + jsonEscape(id.playerIP) +
                       "\", \"playerMac\":\"" + jsonEscape(id.playerMac) + "\", \"modelName\":\"" +
                       jsonEscape(id.modelName) + "\"}";
    // Sent with its terminating zero byte, counted in its length: servers may rely on it.
    body.push_back('\0');
    return body;
}

// Takes the key by position instead of parsing JSON: it skips eight characters unread and copies
// up to the next quote. For {"key":"abc"} the first eight are {"key":" and the result is abc. A
// shorter body, or one without a closing quote, gives an empty key.
std::string RestClient::keyFromReply(const std::string& body)
{
    const std::string text = validUtf8(body);
    if (g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())) < 8)
        return {};
    const char* start = g_utf8_offset_to_pointer(text.c_str(), 8);
    const char* quote = std::strchr(start, '"');
    return quote ? std::string(start, quote) : std::string();
}

// Works byte by byte, so a multi-byte character gives several escapes: a space becomes %20 and "é"
// becomes %C3%A9. The unsigned byte keeps both table indexes within 0 to 15.
std::string RestClient::percentEncode(const std::string& value)
{
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : value) {
        if (g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

std::string RestClient::valueObject(const std::string& key, const std::string& table, const std::string& columns)
{
    const std::string object = "zenthar/rest/dataValue?key=" + percentEncode(key) + "&dataTable=" +
                               percentEncode(table) + "&dataColumns=" + percentEncode(columns);
    // The limit applies to the encoded text, where one byte may take three. Too long gives an
    // empty string rather than a shortened query, and GetDataValue tests for that.
    return object.size() > kMaxObjectBytes ? std::string() : object;
}

std::string RestClient::valueText(const std::string& body)
{
    std::string text = validUtf8(body);
    // The limit counts characters, and the cut falls between two of them, so the stored value
    // stays valid UTF-8.
    if (g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())) > kMaxValueChars)
        text.resize(static_cast<size_t>(g_utf8_offset_to_pointer(text.c_str(), kMaxValueChars) - text.c_str()));
    return text;
}
