/*
 * Loads a GLib key file into a flat list of group, key and value entries, and answers lookups from
 * that list with built-in defaults. The shared instance is made on first use; a reload reads the
 * file again and swaps the pointer under the same mutex. Each named getter reads the list anew, so
 * nothing is cached beyond the entries.
 */
#include "platform/Config.h"

#include "platform/DebugOutput.h"

#include <glib.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace platform {

namespace {
std::mutex g_configMutex;
Config* g_config = nullptr;
// Configurations that a reload replaced. instance() hands out references that other threads may
// still read, so none is ever freed; reloads are few (tests switching VITREL_CONFIG).
std::vector<std::unique_ptr<Config>> g_replaced;
}  // namespace

std::string Config::defaultPath() {
    const char* env = std::getenv("VITREL_CONFIG");
    // A variable that is set but empty counts as unset.
    return (env && *env) ? env : kDefaultPath;
}

const Config& Config::instance() {
    std::lock_guard<std::mutex> lock(g_configMutex);
    // The constructor runs with the mutex held, so two first callers cannot both create an
    // instance. It must not call instance() itself, because the mutex is not recursive.
    if (!g_config) g_config = new Config(defaultPath());
    return *g_config;
}

void Config::reload() {
    auto fresh = std::make_unique<Config>(defaultPath());  // read outside the lock
    std::lock_guard<std::mutex> lock(g_configMutex);
    // Ownership of the old object moves into the list, which keeps references already handed out
    // valid.
    if (g_config) g_replaced.emplace_back(g_config);
    g_config = fresh.release();
}

Config::Config(const std::string& path) : m_path(path) {
    GKeyFile* file = g_key_file_new();
    GError* error = nullptr;
    if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, &error)) {
        m_loaded = true;
        gsize groupCount = 0;
        gchar** groups = g_key_file_get_groups(file, &groupCount);
        for (gsize g = 0; g < groupCount; ++g) {
            gsize keyCount = 0;
            gchar** keys = g_key_file_get_keys(file, groups[g], &keyCount, nullptr);
            // The key list is null when the lookup fails; the loop is then skipped, and
            // g_strfreev() accepts null.
            for (gsize k = 0; keys && k < keyCount; ++k) {
                gchar* value = g_key_file_get_string(file, groups[g], keys[k], nullptr);
                // A value GLib cannot return as a string is stored as empty text. The key still
                // exists for has(), and get() returns the empty text rather than the fallback.
                m_entries.push_back({groups[g], keys[k], value ? value : ""});
                g_free(value);
            }
            g_strfreev(keys);
        }
        g_strfreev(groups);
    } else {
        // Said once per reading, so that a person starting a program by hand sees which file it wanted.
        writeDebugOutput(formatText(0, "[Config] %s: %s; the defaults are used\n", path.c_str(), error->message));
        g_clear_error(&error);
    }
    g_key_file_free(file);
}

bool Config::has(const std::string& group, const std::string& key) const {
    for (const auto& e : m_entries)
        if (e.group == group && e.key == key) return true;
    return false;
}

// The first matching entry wins, and an entry with an empty value also beats the fallback.
std::string Config::get(const std::string& group, const std::string& key, const std::string& fallback) const {
    for (const auto& e : m_entries)
        if (e.group == group && e.key == key) return e.value;
    return fallback;
}

std::string Config::dataDir() const { return get(kProductGroup, "Data_Dir", "/var/lib/DuvevoVuded"); }
std::string Config::installDir() const { return get(kProductGroup, "Install_Dir", "/opt/vitrel"); }
std::string Config::version() const { return get(kProductGroup, "Version", ""); }
std::string Config::productName() const { return get(kProductGroup, "ProductName", "Vitrel Player"); }

std::string Config::runDir() const { return get(kPlatformGroup, "Run_Dir", "/run/vitrel"); }
std::string Config::toolsDir() const { return get(kPlatformGroup, "Tools_Dir", "/opt/vitrel/tools"); }
std::string Config::workDir() const { return get(kPlatformGroup, "Work_Dir", "/opt/vitrel"); }
std::string Config::serialPort() const { return get(kPlatformGroup, "Serial_Port", "/dev/ttyS0"); }
std::string Config::ecDevice() const { return get(kPlatformGroup, "EC_Device", "/sys/kernel/debug/ec/ec0/io"); }
std::string Config::sysRoot() const { return get(kPlatformGroup, "Sys_Root", "/"); }
std::string Config::monitors() const { return get(kPlatformGroup, "Monitors", ""); }
// The default follows Data_Dir: with Data_Dir set to /data, this gives /data/Temp.
std::string Config::tempDir() const { return get(kPlatformGroup, "Temp_Dir", dataDir() + "/Temp"); }
std::string Config::imageDir() const { return get(kPlatformGroup, "Image_Dir", dataDir()); }
std::string Config::systemDrive() const { return get(kPlatformGroup, "System_Drive", "C"); }

// Places a path under the configured root with a single slash at the joint. With a root of
// /mnt/x// the trailing slashes go, so both /etc/a and etc/a become /mnt/x/etc/a. A root of /
// returns the path unchanged.
std::string Config::sysPath(const std::string& absolute) const {
    std::string root = sysRoot();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root == "/") return absolute;
    return root + (absolute.empty() || absolute[0] != '/' ? "/" : "") + absolute;
}

}  // namespace platform
