// CSystemInfo: the network cards, their settings and the selected card.

#include "system/CSystemInfo.h"

#include "AgentLog.h"
#include "CSQLiteDB.h"
#include "SysFiles.h"
#include "system/CNetlinkNetworkState.h"
#include "system/IpAddress.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

constexpr int kMediaWired = 1;
constexpr int kMediaWireless = 2;
// Positive on purpose: a real reading from wirelessSignal is below zero, so getMacAddressInfo can
// tell "no signal" by the sign alone.
constexpr int kNoSignal = 100;

// The name may itself hold a slash, as "device/driver" does, to reach deeper into the card's
// folder.
std::string netFile(const std::string& card, const char* name) {
    return sysfiles::path("/sys/class/net/" + card + "/" + name);
}

// Returns only the last part of the link's target, so a link to "../../bus/pci/drivers/e1000e"
// yields "e1000e". A missing file or one that is not a link gives an empty string instead of an
// exception.
std::string linkTarget(const std::string& link) {
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(link, error);
    return error ? std::string() : target.filename().string();
}

std::string upper(std::string text) {
    // The lambda takes an unsigned char because toupper is undefined for negative values, which a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The first name server the resolver uses.
std::string nameServer() {
    // The order matters: systemd-resolved lists the real upstream servers in the first file, while
    // /etc/resolv.conf may name only its local stub, 127.0.0.53. The second file is read only when
    // the first yields no IPv4 name server.
    for (const char* file : {"/run/systemd/resolve/resolv.conf", "/etc/resolv.conf"}) {
        std::istringstream lines(sysfiles::whole(sysfiles::path(file)));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string keyword, address;
            // An IPv6 server or a comment line fails this test and the search goes on, so the
            // result is the first IPv4 entry, not simply the first entry.
            if (words >> keyword >> address && keyword == "nameserver" && isIPv4Address(address)) return address;
        }
    }
    return {};
}

}  // namespace

CSystemInfo* g_pSystemInfo = nullptr;

// The word "initial" in the two caches marks an inventory row that has not been written yet.
// compareDeviceInfo then returns 1, and WriteAllToSQLite inserts the row instead of updating it.
CSystemInfo::CSystemInfo() : m_network(std::make_shared<CNetlinkNetworkState>()) {
    m_stDhcpIpInfo = {"0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0"};
    m_stStaticIpInfo = m_stDhcpIpInfo;
    m_deviceCache.strUUID = "initial";
    m_ipCache.strIPAddress = "initial";
}

// Readers copy the shared pointer under m_lock and query it afterwards, so a state replaced here
// stays alive until their call ends. A null pointer is allowed and counts as a host without
// addresses or gateways.
void CSystemInfo::setNetworkState(std::shared_ptr<INetworkState> state) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_network = std::move(state);
}

// The steps build on each other. The card list must exist before settings are filled in, and
// getMacAddressInfo needs the addresses and the media type from the two steps before it. The table
// is written before the selected card is read back, as a default choice depends on the fresh
// nActive values. m_dbWork is held throughout and is taken before m_lock; keep that order
// everywhere, or two threads can block each other.
void CSystemInfo::refreshNetworkCards() {
    std::lock_guard<std::recursive_mutex> work(m_dbWork);
    getHostName();
    readNetworkCards();
    readTcpipSettings();
    readNicDetails();
    getMacAddressInfo();
    writeNicTable();
    getNetworkInfoLocked();
}

bool CSystemInfo::getHostName() {
    // The buffer is zeroed and its last byte is withheld from gethostname, so the name is
    // terminated even if the call fills all 79 bytes offered.
    char name[80] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        agentLog(AgentTag::Perivox, "[ERROR]\tgethostname is failed");
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_strHostName = name;
    return true;
}

// The physical cards (those backed by a device), in the order of their interface index.
void CSystemInfo::readNetworkCards() {
    std::string folder = sysfiles::path("/sys/class/net");
    if (!sysfiles::exists(folder)) return;  // the list stays as it was
    std::vector<std::pair<int, std::string>> cards;
    for (const std::string& name : sysfiles::entries(folder)) {
        // Loopback, bridges and other virtual interfaces have no "device" entry and are left out
        // here.
        if (!sysfiles::exists(netFile(name, "device"))) continue;
        // The index is turned into a number so that 3 sorts before 10, which a text comparison
        // would reverse. Text without a leading number becomes 0 and puts its card first.
        cards.emplace_back(std::atoi(sysfiles::firstLine(netFile(name, "ifindex")).c_str()), name);
    }
    std::stable_sort(cards.begin(), cards.end());
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The records are built anew on each pass, so nothing from the previous pass survives;
    // addresses, media type, MAC address and activity come from the later steps of
    // refreshNetworkCards.
    m_listNIC.clear();
    for (const auto& card : cards) {
        const std::string& name = card.second;
        stNICInfo nic;
        nic.strServiceName = name;
        std::string driver = linkTarget(netFile(name, "device/driver"));
        nic.strDescription = driver.empty() ? name : driver;
        m_listNIC.push_back(nic);
    }
}

// Each card's first IPv4 address: one held for a lease lifetime is a DHCP address, one
// configured for good a static address; the gateway of the card's default route and the
// resolver's name server go with it.
void CSystemInfo::readTcpipSettings() {
    // Only the pointer is fetched under the lock. The queries and the reading of the resolver
    // files run without it, so other threads can use the object meanwhile.
    std::shared_ptr<INetworkState> network;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        network = m_network;
    }
    std::vector<stLinkAddress> addresses = network ? network->addresses() : std::vector<stLinkAddress>{};
    std::map<std::string, std::string> gateways = network ? network->defaultGateways() : std::map<std::string, std::string>{};
    std::string dns = nameServer();

    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Kept so that getMacAddressInfo judges the cards against the same snapshot their addresses
    // came from, not against a newer one.
    m_lastAddresses = addresses;
    for (stNICInfo& nic : m_listNIC) {
        auto found = std::find_if(addresses.begin(), addresses.end(),
                                  [&](const stLinkAddress& a) { return a.interfaceName == nic.strServiceName; });
        std::string gateway = gateways.count(nic.strServiceName) ? gateways[nic.strServiceName] : "";
        // Both sets are emptied first. A card that moved from a static address to a lease would
        // otherwise keep its old static values, and getNetworkInfoLocked looks at the static
        // address first.
        nic.strIPAddress = nic.strSubnetMask = nic.strDefaultGateway = nic.strNameServer = "";
        nic.strDhcpIPAddress = nic.strDhcpSubnetMask = nic.strDhcpDefaultGateway = nic.strDhcpNameServer = "";
        if (found == addresses.end()) {
            nic.nEnableDHCP = 1;  // a card without an address waits for a lease
        } else if (found->dynamic) {
            nic.nEnableDHCP = 1;
            nic.strDhcpIPAddress = found->address;
            nic.strDhcpSubnetMask = found->mask;
            nic.strDhcpDefaultGateway = gateway;
            nic.strDhcpNameServer = dns;
        } else {
            nic.nEnableDHCP = 0;
            nic.strIPAddress = found->address;
            nic.strSubnetMask = found->mask;
            nic.strDefaultGateway = gateway;
            nic.strNameServer = dns;
        }
    }
}

void CSystemInfo::readNicDetails() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (stNICInfo& nic : m_listNIC) {
        nic.strConnectionName = nic.strServiceName;
        // Either entry is enough: "wireless" comes from the older wireless extensions, "phy80211"
        // from cfg80211. The result decides whether getMacAddressInfo asks for a signal level, so
        // this has to run before it.
        bool wireless = sysfiles::exists(netFile(nic.strServiceName, "wireless")) ||
                        sysfiles::exists(netFile(nic.strServiceName, "phy80211"));
        nic.nMediaSubType = wireless ? kMediaWireless : kMediaWired;
    }
}

// The signal level in dBm of a wireless card (from the kernel's wireless table); 100 when the
// card is not associated or the level cannot be read.
int CSystemInfo::wirelessSignal(const std::string& interfaceName) {
    std::istringstream lines(sysfiles::whole(sysfiles::path("/proc/net/wireless")));
    std::string line;
    while (std::getline(lines, line)) {
        // The table's heading lines contain no colon and are skipped here. The names are padded
        // with blanks, hence the trimming before the comparison.
        size_t colon = line.find(':');
        if (colon == std::string::npos || sysfiles::trimmed(line.substr(0, colon)) != interfaceName) continue;
        std::istringstream fields(line.substr(colon + 1));
        std::string status;
        double quality = 0, level = 0;
        // For "wlan0: 0000 50. -60. -256" this reads status 0000, quality 50 and level -60. Only
        // the level is used; the other two are read to get past them.
        if (!(fields >> status >> quality >> level)) break;
        int dbm = static_cast<int>(level);
        // A level of 196 becomes 196 - 256 = -60 dBm. Values up to 63 are left as they are, and
        // the next line then treats zero or more as no reading.
        if (dbm > 63) dbm -= 256;  // an unsigned byte of dBm
        if (dbm >= 0) break;
        return dbm;
    }
    agentLog(AgentTag::Perivox, "[STATUS]\tNot connected to any AP");
    return kNoSignal;
}

// Sets nActive for each card: 0 without a carrier or an address of this host, 1 for a working
// wired card or a strong signal, 2 for a medium signal, 3 for a weak or unreadable one.
// selectDefaultNICLocked ranks the cards by these values. The return value is 0 in every case.
int CSystemInfo::getMacAddressInfo() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (stNICInfo& nic : m_listNIC) {
        std::string mac = upper(sysfiles::firstLine(netFile(nic.strServiceName, "address")));
        // When no address can be read, the field keeps what it had.
        if (!mac.empty()) nic.strMacAddress = mac;
        bool carrier = sysfiles::firstLine(netFile(nic.strServiceName, "carrier")) == "1";
        // A card has at most one of the two addresses filled, and an empty one counts as not own,
        // so a card without any address ends up inactive.
        bool own = isOwnAddressLocked(nic.strIPAddress, m_lastAddresses) ||
                   isOwnAddressLocked(nic.strDhcpIPAddress, m_lastAddresses);
        if (!carrier || !own) {
            nic.nActive = 0;
        } else if (nic.nMediaSubType != kMediaWireless) {
            nic.nActive = 1;
        } else {
            int s = wirelessSignal(nic.strServiceName);
            // Examples: -45 gives 1, -50 still gives 1, -60 and -70 give 2, -71 gives 3, and the
            // 100 of a missing signal gives 3 as well.
            nic.nActive = (s > 0 || s < -70) ? 3 : (s >= -50 ? 1 : 2);
        }
    }
    return 0;
}

// Asks the network state afresh instead of using m_lastAddresses, so the answer does not depend on
// when the cards were last refreshed.
int CSystemInfo::isOwnAddress(const std::string& address) {
    std::shared_ptr<INetworkState> network;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        network = m_network;
    }
    std::vector<stLinkAddress> addresses = network ? network->addresses() : std::vector<stLinkAddress>{};
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return isOwnAddressLocked(address, addresses);
}

// The address is one of this host's; a host without any address but loopback counts every
// address as its own.
int CSystemInfo::isOwnAddressLocked(const std::string& address, const std::vector<stLinkAddress>& addresses) {
    // Tested first, so an empty address is refused even on a host that has only loopback.
    if (address.empty()) return 0;
    bool onlyLoopback = true;
    for (const stLinkAddress& a : addresses) {
        if (a.address == address) return 1;
        if (a.address != "127.0.0.1") onlyLoopback = false;
    }
    return onlyLoopback ? 1 : 0;
}

void CSystemInfo::writeNicTable() {
    std::lock_guard<std::recursive_mutex> work(m_dbWork);
    // Works on a copy, so that m_lock is not held during the database writes. m_dbWork is
    // recursive, which lets refreshNetworkCards call this while holding it.
    std::vector<stNICInfo> cards = nicList();
    CSQLiteDB db;
    for (const stNICInfo& nic : cards) db.updateNicTable(nic);
}

std::vector<stNICInfo> CSystemInfo::nicList() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_listNIC;
}

// Returns a copy, so changing the result does not change the list. An unknown name gives an empty
// optional.
std::optional<stNICInfo> CSystemInfo::findNIC(const std::string& serviceName) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (const stNICInfo& nic : m_listNIC)
        if (nic.strServiceName == serviceName) return nic;
    return std::nullopt;
}

int CSystemInfo::resetNicTable() {
    std::lock_guard<std::recursive_mutex> work(m_dbWork);
    CSQLiteDB db;
    return db.initNicTable();
}

void CSystemInfo::selectDefaultNIC() {
    std::lock_guard<std::recursive_mutex> work(m_dbWork);
    selectDefaultNICLocked();
}

// The caller must hold m_dbWork. The choice is computed under m_lock, but the database is written
// after that lock is released.
void CSystemInfo::selectDefaultNICLocked() {
    struct Rule {
        bool (*matches)(const stNICInfo&);
        const char* text;
    };
    // The rules are tried in order over the whole list, so the rule outranks the card's position.
    // With wlan0 first and eth0 second, both at nActive 1, the first rule still picks eth0. Within
    // one rule the lower interface index wins.
    static const Rule rules[] = {
        {[](const stNICInfo& n) { return n.nActive == 1 && n.nMediaSubType == 1; },
         "[STATUS]\tWired Ethernet is selected by default"},
        {[](const stNICInfo& n) { return n.nActive == 1; }, "[STATUS]\tActive 1 Nic is selected by default"},
        {[](const stNICInfo& n) { return n.nActive == 2; }, "[STATUS]\tActive 2 Nic is selected by default"},
        {[](const stNICInfo& n) { return n.nActive > 2; }, "[STATUS]\tActive 3 Nic is selected by default"},
    };
    std::string chosen;
    const char* text = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        for (const Rule& rule : rules) {
            auto nic = std::find_if(m_listNIC.begin(), m_listNIC.end(), rule.matches);
            if (nic == m_listNIC.end()) continue;
            chosen = nic->strServiceName;
            text = rule.text;
            break;
        }
    }
    // With all cards at nActive 0 no rule matches, and the stored selection stays as it is.
    if (!text) return;
    CSQLiteDB db;
    db.setDefaultNICActive(chosen);
    agentLog(AgentTag::Perivox, "%s", text);
}

// The caller must hold m_dbWork and should not hold m_lock. If nothing is selected, a default is
// stored and the name is read back from the database. The result is still empty when no card is
// active.
std::string CSystemInfo::selectedNICLocked() {
    CSQLiteDB db;
    std::string name = db.getSelectedNIC();
    if (name.empty()) {
        selectDefaultNICLocked();
        name = db.getSelectedNIC();
    }
    return name;
}

std::string CSystemInfo::getSelectedNICName() {
    std::lock_guard<std::recursive_mutex> work(m_dbWork);
    return selectedNICLocked();
}

int CSystemInfo::getNetworkInfo() {
    std::lock_guard<std::recursive_mutex> work(m_dbWork);
    return getNetworkInfoLocked();
}

// Copies the selected card's settings into the live values that the change tests and database
// writes use. Returns 0 when the card has a valid address, otherwise -1. m_nIpMode becomes 0 for
// DHCP, 1 for static and -1 when no card is selected.
int CSystemInfo::getNetworkInfoLocked() {
    std::string selected = selectedNICLocked();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (selected.empty()) {
        m_nIpMode = -1;
        return -1;
    }
    auto nic = std::find_if(m_listNIC.begin(), m_listNIC.end(),
                            [&](const stNICInfo& n) { return n.strServiceName == selected; });
    // A selected card that is not in the list, such as an unplugged adapter, leaves all live
    // values and the mode untouched.
    if (nic == m_listNIC.end()) return -1;
    m_stDeviceInfo.strMacAddress = nic->strMacAddress;
    m_nIpMode = nic->nEnableDHCP ? 0 : 1;
    auto orZero = [](const std::string& v) { return v.empty() ? std::string("0.0.0.0") : v; };
    if (isValidIP(nic->strIPAddress)) {
        // In static mode the DHCP values are reset, while the DHCP branch below leaves the static
        // values alone, so the last static settings stay available after a change to DHCP.
        m_stDhcpIpInfo = {"0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0"};
        m_stStaticIpInfo = {nic->strIPAddress, nic->strSubnetMask, orZero(nic->strDefaultGateway),
                            orZero(nic->strNameServer)};
        return 0;
    }
    if (isValidIP(nic->strDhcpIPAddress)) {
        m_stDhcpIpInfo = {nic->strDhcpIPAddress, nic->strDhcpSubnetMask, nic->strDhcpDefaultGateway,
                          nic->strDhcpNameServer};
        if (!isValidIP(nic->strDhcpNameServer) && isValidIP(nic->strNameServer))
            m_stDhcpIpInfo.strDNS = nic->strNameServer;
        return 0;
    }
    // Without a valid address the MAC address and the mode have already been updated, but both
    // address sets keep their earlier values.
    return -1;
}

// Gives the address that fits the card's mode. "NONE" means no known card or no valid address; an
// empty string means there is a valid address that does not agree with nEnableDHCP, for instance a
// static one while DHCP is on.
std::string CSystemInfo::getCurrentIP() {
    std::string selected;
    {
        std::lock_guard<std::recursive_mutex> work(m_dbWork);
        selected = selectedNICLocked();
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto nic = std::find_if(m_listNIC.begin(), m_listNIC.end(),
                            [&](const stNICInfo& n) { return n.strServiceName == selected; });
    if (selected.empty() || nic == m_listNIC.end()) return "NONE";
    bool staticValid = isValidIP(nic->strIPAddress), dhcpValid = isValidIP(nic->strDhcpIPAddress);
    if (staticValid && !nic->nEnableDHCP) return nic->strIPAddress;
    if (!staticValid && dhcpValid && nic->nEnableDHCP) return nic->strDhcpIPAddress;
    if (!staticValid && !dhcpValid) return "NONE";
    return {};
}
