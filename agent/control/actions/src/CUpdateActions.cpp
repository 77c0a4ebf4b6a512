/*
 * Turns a request for a player, BIOS or OS image update into a started tool or a reboot. Where a
 * file is named, the name is checked as text and then the file on disk, and only after that does
 * the first lasting change happen, so a refused name leaves everything as it was. Updater and
 * flash tool go through startDetached, so their later outcome is not part of the result. The OS
 * image path works through the hooks, which the constructor partly fills with the functions of
 * PowerActions. The delayed kill in updateBIOS needs a running default GLib main loop.
 */
#include "actions/CUpdateActions.h"

#include "actions/DetachedProcess.h"
#include "actions/FileName.h"
#include "actions/PowerActions.h"
#include "actions/UpdateFiles.h"

#include "AgentLog.h"

#include <glib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// The nullptr at the end stops the loop in updateBIOS, so it must stay last when names are added.
// The names are looked up with exactly this letter case.
const char* const CUpdateActions::kFlashToolSet[] = {"mfc42.dll",    "msvcp60.dll",  "msvcrt.dll", "PHLASH.INI",
                                                     "PhlashLc.dll", "PhlashNT.sys", "SWinFlash",  nullptr};

namespace {

// An empty folder stays empty, so a path built from it is relative to the current directory
// instead of starting at the root.
std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// A regular file (not a link) larger than 0 bytes.
bool isFilledRegularFile(const std::string& path, long long* size = nullptr) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (size) *size = info.st_size;
    return info.st_size > 0;
}

// Copies source over target (executable), through a temporary file so that a half-written
// copy is never started. 0 or an errno value.
int copyExecutable(const std::string& source, const std::string& target) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    std::string partial = target + ".partial";
    ::unlink(partial.c_str());
    // O_EXCL insists on a new file: the leftover of an earlier run was unlinked just before, and
    // if anything still has that name the open fails instead of writing into it.
    int out = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0755);
    if (out < 0) {
        // Saved first, because close() may overwrite errno.
        int error = errno;
        ::close(in);
        return error;
    }
    char buffer[65536];
    int error = 0;
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        // write() may take less than asked: with n = 65536 and a first write of 40000, done
        // becomes 40000 and the next call sends the remaining 25536.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            done += w;
        }
        // The break after a write error leaves only the inner loop; this one ends the copying.
        if (error) break;
    }
    ::close(in);
    // The umask cuts the mode given to open(), for example 0755 to 0700 under umask 077, so the
    // mode is set again explicitly.
    if (::fchmod(out, 0755) != 0 && !error) error = errno;
    // Some write errors are reported only by close(), so its result counts too, unless an earlier
    // error is already held.
    if (::close(out) != 0 && !error) error = errno;
    // Both names are in the same folder, so rename() swaps the file in one step; an updater still
    // running from the previous copy keeps its own file.
    if (!error && ::rename(partial.c_str(), target.c_str()) != 0) error = errno;
    if (error) ::unlink(partial.c_str());
    return error;
}

}  // namespace

// Only shutdownSystem and killImage get a default. Without a setImageBoot hook setOSImage refuses
// the request, and without changeEWFSetting it skips the write filter step.
CUpdateActions::CUpdateActions(Paths paths, Hooks hooks) : m_paths(std::move(paths)), m_hooks(std::move(hooks)) {
    m_paths.updateDir = withSlash(m_paths.updateDir);
    if (!m_hooks.shutdownSystem) m_hooks.shutdownSystem = [](unsigned flags) { return shutdownSystem(flags); };
    if (!m_hooks.killImage) m_hooks.killImage = [](const std::string& image) { return killImage(image); };
}

// Builds the argument list first, which includes all checks of the installer, and only then
// touches Temp_Dir. The reseal and enable options ignore installer and managerIP; any other option
// value is handled as an install.
int CUpdateActions::startUpdater(const std::string& installer, const std::string& managerIP, int option) {
    std::string tempFolder = m_paths.tempDir;
    while (tempFolder.size() > 1 && tempFolder.back() == '/') tempFolder.pop_back();
    // The updater runs from this copy, so the Refitor in the working directory is not the file
    // being executed while an update is going on.
    std::string copy = tempFolder + "/Refitor";

    std::vector<std::string> argv{copy};
    if (option == UPDATE_RESEAL) {
        argv.push_back("/fbreseal");
    } else if (option == UPDATE_ENABLE_EWF) {
        argv.push_back("/enable");
    } else {
        if (installer.empty()) {
            agentLog(AgentTag::Perivox, "[ERROR]\tupdate file name is empty. please retry...");
            return 0;
        }
        if (!isPlainFileName(installer)) {
            agentLog(AgentTag::Perivox, "[ERROR]\tupdate file name is not a file of the Update folder: %s", installer.c_str());
            return 0;
        }
        // The product name may stand anywhere and in any letter case: "Setup_VITRELPLAYER.exe"
        // passes, "Setup.exe" does not.
        if (toLowerAscii(installer).find("vitrelplayer") == std::string::npos) {
            agentLog(AgentTag::Perivox, "[ERROR]\tupdate file name isn't included \"VitrelPlayer\". please retry...");
            return 0;
        }
        std::string installerPath = m_paths.updateDir + installer;
        long long size = 0;
        if (!isFilledRegularFile(installerPath, &size)) {
            // The size in the log tells the cases apart: -1 for a missing file, 0 for an empty
            // file or a folder.
            std::string shown = std::to_string(getFileSize(installerPath));
            agentLog(AgentTag::Perivox, "[ERROR]\tInstallFile has problems. File Size is %s bytes", shown.c_str());
            return 0;
        }
        argv.insert(argv.end(), {"/u", installerPath, managerIP});
    }

    // Creates just the last folder of the path, so its parent must exist. An existing folder is
    // the normal case after the first update.
    if (::mkdir(tempFolder.c_str(), 0755) != 0) {
        if (errno == EEXIST) {
            agentLog(AgentTag::Perivox, "[STATUS]\t%s directory already exists", tempFolder.c_str());
        } else {
            agentLog(AgentTag::Perivox, "[ERROR]\t%s CreateDirectory is failed. Error code = 0x%x", tempFolder.c_str(), errno);
            return 0;
        }
    }
    if (int error = copyExecutable(m_paths.workDir + "/Refitor", copy)) {
        agentLog(AgentTag::Perivox, "[ERROR]\tCopyFile is Failed. Error Code = 0x%x", error);
        return 0;
    }
    std::string error;
    if (!startDetached(argv, error)) {
        agentLog(AgentTag::Perivox, "[ERROR]\tRefitor CreateProcess failed. Error code is (0x%x)\n", errno);
        agentLog(AgentTag::Perivox, "[ERROR]\t%s", error.c_str());
        return 0;
    }
    return 1;
}

// The tool set is checked before the name, so an incomplete WinFlash folder is reported whatever
// file was asked for.
int CUpdateActions::updateBIOS(const std::string& name) {
    std::string toolFolder = withSlash(m_paths.toolsDir) + "WinFlash/";
    for (const char* const* file = kFlashToolSet; *file; ++file) {
        if (!isFilledRegularFile(toolFolder + *file)) {
            agentLog(AgentTag::Perivox, "[ERROR]\tNot found %s file. Terminating BIOS update...", *file);
            return 0;
        }
    }
    if (name.empty()) {
        agentLog(AgentTag::Perivox, "[ERROR]\tBIOS filename is empty. please retry...");
        return 0;
    }
    if (!isPlainFileName(name) || toUpperAscii(name).find(".WPH") == std::string::npos) {
        agentLog(AgentTag::Perivox, "[ERROR]\tBIOS filename isn't correct. please retry...");
        return 0;
    }
    std::string image = m_paths.updateDir + name;
    long long size = 0;
    if (!isFilledRegularFile(image, &size)) {
        agentLog(AgentTag::Perivox, "[ERROR]\tWPH file has problems. File Size is %ld bytes",
                 static_cast<long>(getFileSize(image)));
        return 0;
    }
    // The flash tool is told to write its backup here, so the one from an earlier flash is removed
    // first. A failed delete is logged and the flash goes on.
    std::string backup = m_paths.updateDir + "BIOS.bak";
    if (deleteSpecificFile(backup) != 1)
        agentLog(AgentTag::Perivox, "[ERROR]\tdeleteSpecificFile is Failed. Error code is %d", errno);

    std::string tool = toolFolder + "SWinFlash";
    // For the log only. The program gets the separate arguments in argv, where paths with spaces
    // need no quotes.
    std::string command = "\"" + tool + "\" /BU=\"" + backup + "\" /CS /MFG /MODE=0 /P /S /V \"" + image + "\"";
    agentLog(AgentTag::Perivox, "[CHECK]\tstartWinFlash cmd = %s", command.c_str());
    std::string error;
    std::vector<std::string> argv{tool, "/BU=" + backup, "/CS", "/MFG", "/MODE=0", "/P", "/S", "/V", image};
    if (!startDetached(argv, error)) {
        agentLog(AgentTag::Perivox, "[ERROR]\tstartWinFlash CreateProcess failed. Error code is (0x%x)\n", errno);
        return 0;
    }
    // The management UI is ended 3 s after the flash tool started. The flash tool runs already,
    // so a failure from here on is logged but never makes the caller start a second flash.
    auto* killTarget = new std::function<int(const std::string&)>(m_hooks.killImage);
    // The timer owns a heap copy of the hook, so it does not depend on this object still existing
    // after 3 s. Returning G_SOURCE_REMOVE makes it fire once, and the destroy function then frees
    // the copy.
    g_timeout_add_full(G_PRIORITY_DEFAULT, 3000,
                       [](gpointer data) -> gboolean {
                           (*static_cast<std::function<int(const std::string&)>*>(data))("Corvane.exe");
                           return G_SOURCE_REMOVE;
                       },
                       killTarget, [](gpointer data) { delete static_cast<std::function<int(const std::string&)>*>(data); });
    return 1;
}

// The order matters: the boot flag is set first, as a failure there ends the request with nothing
// else changed; then the write filter is switched, and the reboot comes last.
int CUpdateActions::setOSImage(const std::string& name) {
    if (name.empty()) {
        agentLog(AgentTag::Perivox, "[ERROR]\tOS Image filename is empty. please retry...");
        return 0;
    }
    std::string lower = toLowerAscii(name);
    // The extension is searched for in the last five characters. "install.wim" has 11, so the
    // search starts at 6 and finds ".wim" at 7; for "a.wim.bak" it starts at 4 and finds nothing.
    std::string::size_type from = lower.size() > 5 ? lower.size() - 5 : 0;
    if (!isPlainFileName(name) || lower.find(".wim", from) == std::string::npos) {
        agentLog(AgentTag::Perivox, "[ERROR]\tOS Image filename isn't correct. please retry...");
        return 0;
    }
    std::string image = withSlash(m_paths.imageDir) + name;
    if (!isFilledRegularFile(image)) {
        std::string shown = std::to_string(getFileSize(image));
        agentLog(AgentTag::Perivox, "[ERROR]\tWIM file has problems. File Size is %s bytes", shown.c_str());
        return 0;
    }
    if (!m_hooks.setImageBoot || m_hooks.setImageBoot() != 1) {
        agentLog(AgentTag::Perivox, "[ERROR]\tsetOSImage is failed");
        return 0;
    }
    if (m_hooks.changeEWFSetting) m_hooks.changeEWFSetting(0);
    agentLog(AgentTag::Perivox, "[STATUS]\tEC 7th bit is set. Next Booting is organized by EC");
    if (m_hooks.shutdownSystem(EWX_REBOOT) != 1) {
        agentLog(AgentTag::Perivox, "[ERROR]\tsetOSImage: the reboot was refused");
        return 0;
    }
    return 1;
}
