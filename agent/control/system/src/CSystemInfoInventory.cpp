// CSystemInfo: identity, model, graphics, CPU load, disk and screens.

#include "system/CSystemInfo.h"

#include "AgentLog.h"
#include "CSQLiteDB.h"
#include "SysFiles.h"
#include "system/CX11Screen.h"

#include "ec/EcControl.h"

#include <platform/Config.h>

#include <cpuid.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

namespace {

constexpr int kOk = 0;
// Negative, because getSystemInfoFromWMI takes codes below zero as failures.
constexpr int kReadFailed = -1;   // stands for a failed system query

std::string dmi(const char* name) {
    return sysfiles::trimmed(sysfiles::firstLine(sysfiles::path(std::string("/sys/class/dmi/id/") + name)));
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string withoutBlanks(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// Firmware that was never given an identity answers with placeholders.
bool placeholderIdentity(const std::string& value) {
    std::string v = upper(value);
    // Texts made only of zeros and dashes, or only of F and dashes, are fillers, such as a UUID of
    // all zeros. The comparison is in upper case, so "None" and "Default string" are caught too.
    if (v.empty() || v.find_first_not_of("0-") == std::string::npos || v.find_first_not_of("F-") == std::string::npos)
        return true;
    return v == "03000200-0400-0500-0006-000700080009" || v == "NONE" || v == "DEFAULT STRING" ||
           v == "TO BE FILLED BY O.E.M." || v == "SYSTEM SERIAL NUMBER";
}

struct CpuTimes {
    std::uint64_t total = 0;
    std::uint64_t idle = 0;
};

// The first "cpu" line of /proc/stat: every field counts towards the total, idle and I/O wait
// are idle time.
std::optional<CpuTimes> readCpuTimes() {
    std::istringstream lines(sysfiles::whole(sysfiles::path("/proc/stat")));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        if (name != "cpu") continue;
        std::uint64_t value = 0, times[10] = {};
        int count = 0;
        while (count < 10 && fields >> value) times[count++] = value;
        // The first four fields are user, nice, system and idle; without the fourth no load can be
        // worked out. I/O wait is optional and counts as 0 when absent.
        if (count < 4) return std::nullopt;
        CpuTimes t;
        for (int i = 0; i < count && i < 8; ++i) t.total += times[i];  // guest time is inside user time
        t.idle = times[3] + (count > 4 ? times[4] : 0);
        return t;
    }
    return std::nullopt;
}

// Share of non-idle time between two readings. From total 1000, idle 800 to total 1400, idle 1100,
// the differences are 400 and 300, which gives 25 percent.
int usagePercent(const CpuTimes& before, const CpuTimes& after) {
    // Also keeps the division below from dividing by zero when two readings are equal.
    if (after.total <= before.total) return 0;
    std::uint64_t total = after.total - before.total;
    // The I/O wait part can go down between readings, so a falling idle count is taken as no idle
    // time instead of wrapping to a huge unsigned number.
    std::uint64_t idle = after.idle >= before.idle ? after.idle - before.idle : 0;
    if (idle > total) idle = total;
    return static_cast<int>((total - idle) * 100 / total);
}

// The name of the last display controller on the PCI bus: the "vendor device" names of the PCI
// id list when the system has one, else the label of the device, else its ids.
std::string graphicsName() {
    std::string name;
    std::string bus = sysfiles::path("/sys/bus/pci/devices");
    for (const std::string& device : sysfiles::entries(bus)) {
        std::string folder = bus + "/" + device + "/";
        // PCI class codes that begin with 03 are display controllers.
        if (sysfiles::firstLine(folder + "class").rfind("0x03", 0) != 0) continue;
        std::string label = sysfiles::trimmed(sysfiles::firstLine(folder + "label"));
        std::string vendor = sysfiles::firstLine(folder + "vendor"), id = sysfiles::firstLine(folder + "device");
        // The device files write ids as "0x1002", the id list as "1002".
        auto hex = [](const std::string& v) { return v.rfind("0x", 0) == 0 ? v.substr(2) : v; };
        std::string vendorName, deviceName;
        for (const char* list : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
            std::istringstream lines(sysfiles::whole(sysfiles::path(list)));
            std::string line;
            bool inVendor = false;
            while (std::getline(lines, line)) {
                if (line.empty() || line[0] == '#') continue;
                // In the id list a vendor starts at the margin, its devices follow after one tab
                // and subsystems after two. The next vendor line therefore ends the search once
                // the right vendor has been seen.
                if (line[0] != '\t') {
                    if (inVendor) break;
                    inVendor = line.compare(0, 4, hex(vendor)) == 0;
                    if (inVendor) vendorName = sysfiles::trimmed(line.substr(4));
                } else if (inVendor && line.size() > 6 && line[1] != '\t' && line.compare(1, 4, hex(id)) == 0) {
                    deviceName = sysfiles::trimmed(line.substr(5));
                    break;
                }
            }
            // The first list that knows the vendor settles the matter, even when it lacks the
            // device; the name then falls back to the label or the ids.
            if (!vendorName.empty()) break;
        }
        // Each further display controller overwrites the name, unless it has neither label nor
        // vendor id.
        if (!label.empty())
            name = label;
        else if (!deviceName.empty())
            name = vendorName + " " + deviceName;
        else if (!vendor.empty())
            name = "PCI " + hex(vendor) + ":" + hex(id);
    }
    return name;
}

}  // namespace

std::string CSystemInfo::makeFailIdentifier() {
    auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count();
    char text[32];
    std::snprintf(text, sizeof text, "FAIL-%ld", static_cast<long>(ticks));
    return text;
}

// The firmware's identity when it can be read (it needs root), else the machine id, which
// stays the same from start to start.
std::string CSystemInfo::readStableIdentity(const char* dmiFile, bool asUuid) {
    std::string value = dmi(dmiFile);
    if (!placeholderIdentity(value)) return asUuid ? upper(value) : value;
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string id = upper(sysfiles::trimmed(sysfiles::firstLine(sysfiles::path(file))));
        // A machine id is exactly 32 hex digits; a file with other content is passed over and the
        // next one tried.
        if (id.size() != 32 || id.find_first_not_of("0123456789ABCDEF") != std::string::npos) continue;
        if (!asUuid) return id;
        // Groups the digits 8-4-4-4-12 like a UUID: 0123456789ABCDEF0123456789ABCDEF becomes
        // 01234567-89AB-CDEF-0123-456789ABCDEF. A serial number gets the same digits without
        // dashes.
        return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) + "-" +
               id.substr(20);
    }
    return {};
}

int CSystemInfo::getUUIDInfoFromWMI() {
    // The files are read before the lock is taken, so other users of the device data do not wait
    // for them.
    std::string uuid = readStableIdentity("product_uuid", true);
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (uuid.empty()) {
        // Even a failure replaces the "initial" mark, so getSystemInfoFromWMI does not repeat the
        // identity steps on its next call.
        m_stDeviceInfo.strUUID = makeFailIdentifier();
        agentLog(AgentTag::Perivox, "[ERROR] Failed to get UUID from Win32_ComputerSystemProduct");
        return kReadFailed;
    }
    m_stDeviceInfo.strUUID = uuid;
    return kOk;
}

// Leaves locking to the caller, since the target may be a local variable, as in
// getSerialNumberFromWMI, or the shared member, as in biosSerial. The serial is filled in even
// when the result is a failure.
int CSystemInfo::getBIOSSerialFromWMI(std::string& serial) {
    serial = readStableIdentity("product_serial", false);
    if (serial.empty()) {
        serial = makeFailIdentifier();
        agentLog(AgentTag::Perivox, "[ERROR] Failed to get SerialNumber from win32_bios through WMI");
        return kReadFailed;
    }
    return kOk;
}

int CSystemInfo::getSerialNumberFromWMI() {
    std::string serial;
    int result = getBIOSSerialFromWMI(serial);
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_strBIOSSerial = serial;
    return result;
}

int CSystemInfo::getCPUIDFromWMI() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return kReadFailed;  // value unchanged
    char text[20];
    // EDX (feature bits) comes before EAX (family, model and stepping): BFEBFBFF and 000306A9 give
    // "BFEBFBFF000306A9". Processors of the same type can share this value, so it does not
    // identify one PC.
    std::snprintf(text, sizeof text, "%08X%08X", edx, eax);
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_stDeviceInfo.strProcessorId = text;
    return kOk;
}

int CSystemInfo::getValidModelInfoFromWMI() {
    std::string board = dmi("board_name");
    std::string vga;
    // Ten tries with pauses of 100 ms spend about a second before giving up. No lock is held
    // meanwhile.
    for (int attempt = 0; attempt < 10; ++attempt) {
        vga = graphicsName();
        if (!vga.empty()) break;
        agentLog(AgentTag::Perivox, "[ERROR] Fail to read Graphic Card Name");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The board name is stored even when no graphics name was found, because askModelTypeLocked
    // decides by it. This step must therefore run before getModelInfoFromWMI.
    m_strValidModel = board;
    if (!vga.empty()) {
        m_stDeviceInfo.strGraphicCard = vga;
        // Four channels for this card, whether its name matches exactly or merely contains the
        // model, and one for any other. Without a name, the earlier card and channel count stay.
        m_stDeviceInfo.nTotalChannel = vga == "AMD Radeon E6760" || vga.find("Radeon E6760") != std::string::npos ? 4 : 1;
    }
    return vga.empty() ? kReadFailed : kOk;
}

int CSystemInfo::getModelInfoFromWMI() {
    std::string model = dmi("product_name");
    while (!model.empty() && model.back() == ' ') model.pop_back();
    int type;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_strModelName = model;
        type = askModelTypeLocked();
    }
    if (type == 1) {
        // Not under the lock: the EC device may be held by the updater for a moment.
        int monitor = ec::EcControl::forAgent([] { return 1; }).getMonitorModel();
        agentLog(AgentTag::Perivox, "[CHECK]\tECCONTROL getMonitorModel returns value: %d", monitor);
        // 10 and 20 are the two monitor models; what they tell is only logged.
        if (monitor != 10 && monitor != 20) {
            agentLog(AgentTag::Perivox, "[ERROR]\tECCONTROL getMonitorModel returns wrong value: %d", monitor);
        }
    } else {
        agentLog(AgentTag::Perivox, "[ERROR]\tgetModelInfoFromWMI() retrieve invalid model: %s(%d)", model.c_str(), type);
    }
    agentLog(AgentTag::Perivox, "[STATUS]\tModel : %s", model.c_str());
    // Only a missing product name counts as failure; an unknown board or an odd monitor model is
    // just logged.
    return model.empty() ? kReadFailed : kOk;
}

int CSystemInfo::askModelType() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return askModelTypeLocked();
}

// The caller must hold m_lock. The result is 1 for one of the listed boards, 0 for another and -1
// when no board name is stored. Case and blanks do not matter: "QK Vitrel" and "QKVITREL" both
// give 1.
int CSystemInfo::askModelTypeLocked() {
    std::string model = withoutBlanks(upper(m_strValidModel));
    int type = 0;
    if (model.empty()) {
        type = -1;
    } else {
        for (const char* own : {"HV3000", "VITREL", "QK VITREL", "TQ800R"})
            if (model == withoutBlanks(own)) type = 1;
    }
    agentLog(AgentTag::Perivox, "[CHECK]\taskModelType = %s", model.c_str());
    return type;
}

// Does not wait: it compares with the counters kept from the previous call, so the load is an
// average over the time between calls.
int CSystemInfo::getCPUInfoFromWMI() {
    std::optional<CpuTimes> now = readCpuTimes();
    if (!now) return kReadFailed;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The first reading covers the time since boot; later ones the time since the last.
    m_stDeviceInfo.nCpuUsage = usagePercent({m_lastCpuTotal, m_lastCpuIdle}, *now);
    m_lastCpuTotal = now->total;
    m_lastCpuIdle = now->idle;
    return kOk;
}

// Takes its own two readings a second apart and leaves the kept counters alone, so it does not
// shorten the interval that getCPUInfoFromWMI measures. It blocks the caller for that second,
// without the lock.
bool CSystemInfo::getCPUInfoFromSystemTimes() {
    std::optional<CpuTimes> before = readCpuTimes();
    if (!before) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    std::optional<CpuTimes> after = readCpuTimes();
    if (!after) return false;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_stDeviceInfo.nCpuUsage = usagePercent(*before, *after);
    return true;
}

// The data folder's file system stands for the data drive, the root for the system drive.
void CSystemInfo::readDisk() {
    struct statvfs fs {};
    std::string data = platform::Config::instance().dataDir();
    bool ok = !data.empty() && statvfs(data.c_str(), &fs) == 0;
    if (!ok) {
        agentLog(AgentTag::Perivox, "[ERROR]\tFixed Device D drive doesn't exist. C drive is reading...");
        ok = statvfs(sysfiles::path("/").c_str(), &fs) == 0;
    }
    if (!ok) {
        agentLog(AgentTag::Perivox, "[ERROR]\tFixed C&D drives don't exist. Please check your hard disk");
        return;
    }
    // Block counts are in units of f_frsize; f_bsize serves only when that is 0.
    unsigned long long unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The shift by 20 turns bytes into MiB: 262144 blocks of 4096 bytes give 1024. The free figure
    // includes blocks reserved for root.
    m_stDeviceInfo.nStorageSize = static_cast<int>((fs.f_blocks * unit) >> 20);
    m_stDeviceInfo.nStorageFree = static_cast<int>((fs.f_bfree * unit) >> 20);
}

void CSystemInfo::readScreenLayout() {
    std::optional<stScreenLayout> layout = screenSource()->layout();
    // With no display to ask, the values stored earlier remain.
    if (!layout) return;
    std::vector<stMonitorRect> rects = layout->monitors;
    // Channels: top row first, left to right; later rows keep the order by top edge.
    std::stable_sort(rects.begin(), rects.end(), [](const stMonitorRect& a, const stMonitorRect& b) { return a.top < b.top; });
    if (!rects.empty()) {
        // Finds the end of the top row, which is safe to look for only in a list that is not
        // empty. Monitors at (left 1920, top 0), (0, 0) and (0, 1080) have a row of two, so the
        // next sort swaps those and leaves the third last. A monitor even one pixel lower belongs
        // to a later row.
        auto rowEnd = std::find_if(rects.begin() + 1, rects.end(),
                                   [&](const stMonitorRect& r) { return r.top > rects.front().top; });
        std::stable_sort(rects.begin(), rowEnd, [](const stMonitorRect& a, const stMonitorRect& b) { return a.left < b.left; });
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    stDeviceInfo& d = m_stDeviceInfo;
    d.nResolutionHor = layout->primaryWidth;
    d.nResolutionVer = layout->primaryHeight;
    // Counts all monitors, also those beyond the four whose sizes are stored below; unused
    // channels get size 0.
    d.nConnectedChannel = static_cast<int>(layout->monitors.size());
    for (int c = 0; c < 4; ++c) {
        bool present = c < static_cast<int>(rects.size());
        d.nChannelHor[c] = present ? rects[c].right - rects[c].left : 0;
        d.nChannelVer[c] = present ? rects[c].bottom - rects[c].top : 0;
    }
}

int CSystemInfo::getSystemInfoFromWMI() {
    // The UUID "initial" means that the identity has not been read yet. The steps below then run
    // once, while screens and disk are read again on each call.
    bool firstRun = deviceInfoCache().strUUID == "initial";
    int result = kOk;
    if (firstRun) {
        struct Step {
            int (CSystemInfo::*read)();
            const char* name;
        };
        // The order matters: the board name from the third step decides the model type in the
        // fourth. A failed step does not stop the others, and the last failing code is returned.
        for (Step step : {Step{&CSystemInfo::getUUIDInfoFromWMI, "getUUIDInfoFromWMI"},
                          Step{&CSystemInfo::getCPUIDFromWMI, "getCPUIDFromWMI"},
                          Step{&CSystemInfo::getValidModelInfoFromWMI, "getValidModelInfoFromWMI"},
                          Step{&CSystemInfo::getModelInfoFromWMI, "getModelInfoFromWMI"},
                          Step{&CSystemInfo::getSerialNumberFromWMI, "getSerialNumberFromWMI"}}) {
            int code = (this->*step.read)();
            if (code < 0) {
                agentLog(AgentTag::Perivox, "[ERROR]\t%s() is failed. Code is 0x%x", step.name, code);
                result = code;
            }
        }
    }
    readScreenLayout();
    readDisk();
    return result;
}

std::shared_ptr<IScreenSource> CSystemInfo::screenSource() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The X server source is made on first use, so a source set beforehand takes its place.
    // Setting a null one brings the X server back at the next request.
    if (!m_screens) m_screens = std::make_shared<CX11Screen>();
    // Callers get a shared pointer and use it after the lock is released; it keeps the source
    // alive if another is set meanwhile.
    return m_screens;
}

void CSystemInfo::setScreenSource(std::shared_ptr<IScreenSource> screens) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_screens = std::move(screens);
}

int CSystemInfo::GetOrientationInfoFromWin() {
    std::optional<int> orientation = screenSource()->orientation();
    if (!orientation) {
        agentLog(AgentTag::Perivox, "[ERROR]\tGetOrientationInfoFromWin EnumDisplaySetttings is failed. Error is %d", 0);
        return -1;
    }
    return *orientation;
}

// Without a screen that answers, the stored resolution decides between portrait and landscape.
int CSystemInfo::getOrientationInfoFromNvidia() {
    int orientation = GetOrientationInfoFromWin();
    if (orientation != -1) return orientation;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Without a known resolution nothing can be decided, so -1 is passed on.
    if (m_stDeviceInfo.nResolutionHor <= 0 || m_stDeviceInfo.nResolutionVer <= 0) return -1;
    // 1080x1920 gives 1 (90 degrees), 1920x1080 and a square screen give 0. The turned-over
    // positions 2 and 3 cannot be told from the size.
    return m_stDeviceInfo.nResolutionVer > m_stDeviceInfo.nResolutionHor ? 1 : 0;
}

std::string CSystemInfo::getDeviceUUID() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_stDeviceInfo.strUUID;
}

std::string CSystemInfo::biosSerial() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Reads the serial at most once, as a failed read leaves its "FAIL-" text here, which then
    // counts as known.
    if (m_strBIOSSerial.empty()) getBIOSSerialFromWMI(m_strBIOSSerial);
    return m_strBIOSSerial;
}

std::string CSystemInfo::getStoredUUID() {
    CSQLiteDB db;
    std::string stored = db.getUUIDfromSQLite();
    // A stored UUID counts only if it equals the one this PC reports now; an entry from another
    // machine is answered like a missing one.
    if (stored.empty() || stored == "NONE" || stored != getDeviceUUID()) return "NONE";
    return stored;
}

bool CSystemInfo::refineCaptureImage() {
    std::string folder = platform::Config::instance().workDir();
    std::string source = folder + "/ScreenCapture.jpg";
    std::string target = folder + "/" + getDeviceUUID() + ".jpg";
    GError* error = nullptr;
    GdkPixbuf* image = gdk_pixbuf_new_from_file(source.c_str(), &error);
    // Saving is tried only after a successful load, so error holds the first failure. The capture
    // is encoded anew under the device's UUID, and the source file stays.
    bool ok = image && gdk_pixbuf_save(image, target.c_str(), "jpeg", &error, nullptr);
    if (!ok)
        agentLog(AgentTag::Perivox, "[ERROR]\trefineCaptureImage and save as a jpeg file Failure: stat = %d\n",
                 error ? error->code : -1);
    // Error and image are released separately, because a failed save leaves both behind.
    if (error) g_error_free(error);
    if (image) g_object_unref(image);
    return ok;
}
