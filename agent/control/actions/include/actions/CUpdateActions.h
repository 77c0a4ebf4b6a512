#pragma once
// What the agent does with an update file that the UI names: a player installer starts the
// updater Refitor (from a copy in Temp_Dir, not waited for), a BIOS image starts the flash tool,
// an OS image prepares the next boot from the image and reboots. File names from the UI are
// plain base names of files in their folder; anything else is refused before anything changes.

#include <functional>
#include <string>

class CUpdateActions {
public:
    struct Paths {
        std::string updateDir;   // "<Data_Dir>/Update/" (installers and BIOS images)
        std::string workDir;     // the common working directory: holds Refitor
        std::string tempDir;     // where the updater copy is started from
        std::string toolsDir;    // holds WinFlash/ (the BIOS tool set)
        std::string imageDir;    // the data drive's root (OS images)
    };
    struct Hooks {
        std::function<int()> setImageBoot;             // EC image-boot flag: 1 set
        std::function<void(int mode)> changeEWFSetting; // write filter (0: commit and disable)
        std::function<int(unsigned flags)> shutdownSystem;
        std::function<int(const std::string& image)> killImage;
    };

    static constexpr int UPDATE_INSTALL = 0;
    static constexpr int UPDATE_RESEAL = 1;
    static constexpr int UPDATE_ENABLE_EWF = 2;

    // The BIOS tool set that must be present in <toolsDir>/WinFlash/ (each larger than 0 bytes).
    static const char* const kFlashToolSet[];

    CUpdateActions(Paths paths, Hooks hooks);
    const Paths& paths() const { return m_paths; }

    // 1 when Refitor was started, 0 when refused or failed.
    int startUpdater(const std::string& installer, const std::string& managerIP, int option);
    // 1 when the flash tool was started, 0 when refused or failed.
    int updateBIOS(const std::string& name);
    // 1 when the image boot is prepared and the reboot requested, 0 otherwise.
    int setOSImage(const std::string& name);

private:
    Paths m_paths;
    Hooks m_hooks;
};
