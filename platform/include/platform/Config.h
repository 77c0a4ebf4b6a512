#pragma once
// The machine configuration: one GLib key file in place of the registry key
// HKLM "SOFTWARE\Vitrel Player" and the fixed Windows drive letters.
// Path: $VITREL_CONFIG, else /etc/vitrel/vitrel.conf.

#include <string>
#include <vector>

namespace platform {

class Config {
public:
    static constexpr const char* kDefaultPath = "/etc/vitrel/vitrel.conf";
    static constexpr const char* kProductGroup = "Vitrel Player";
    static constexpr const char* kPlatformGroup = "Platform";

    // The process-wide configuration, loaded on first use. The reference stays valid for the whole
    // process, across reloads (it then still shows the configuration it was taken from).
    static const Config& instance();
    // Reloads from the environment (tests that switch VITREL_CONFIG); later instance() calls see it.
    static void reload();

    // Loads from an explicit path; a missing or unreadable file gives the defaults.
    explicit Config(const std::string& path);
    static std::string defaultPath();

    bool loaded() const { return m_loaded; }
    const std::string& path() const { return m_path; }

    // Any key; `fallback` when the key is missing.
    std::string get(const std::string& group, const std::string& key, const std::string& fallback = "") const;
    // True when the key exists in the file (a present but empty value is present).
    bool has(const std::string& group, const std::string& key) const;

    // [Vitrel Player]
    std::string dataDir() const;      // Data_Dir
    std::string installDir() const;   // Install_Dir
    std::string version() const;      // Version
    std::string productName() const;  // ProductName
    // [Platform]
    std::string runDir() const;       // Run_Dir: endpoints (wnd/) and instance locks
    std::string toolsDir() const;     // Tools_Dir
    std::string workDir() const;      // Work_Dir: the common working directory
    std::string serialPort() const;   // Serial_Port ("COM1")
    std::string ecDevice() const;     // EC_Device
    std::string sysRoot() const;      // Sys_Root: /sys, /proc, /etc are read below it
    std::string monitors() const;     // Monitors: empty = ask the X server
    std::string tempDir() const;      // Temp_Dir
    std::string imageDir() const;     // Image_Dir
    std::string systemDrive() const;  // System_Drive

    // Path below Sys_Root: sysPath("/sys/class/net") → "<Sys_Root>/sys/class/net".
    std::string sysPath(const std::string& absolute) const;

private:
    struct Entry { std::string group, key, value; };
    std::string m_path;
    bool m_loaded = false;
    std::vector<Entry> m_entries;
};

}  // namespace platform
