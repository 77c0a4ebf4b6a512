/*
 * Ends processes by image name or by the window they own, checks what a process has mapped, runs
 * helper programs with a bounded wait, deletes files and looks up picture formats. Both ways of
 * ending a process go through ProcessTable::end with the same grace time; the window way first
 * asks the X server for the process ID. RunAndWait hands a child that outlasts its wait to a
 * mutex-guarded list, and the next RunAndWait call reaps those that have exited since.
 */
#include "engine/ProcessUtils.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/DebugLog.h"
#include "platform/ChildProcess.h"
#include "platform/CommandLine.h"
#include "platform/ProcessTable.h"
#include "platform/Tools.h"

namespace lumora {

namespace {

using namespace std::chrono_literals;

// Termination, then up to 4 s for the process to leave (20 polls of 200 ms).
constexpr auto kEndGrace = 2000ms;
constexpr auto kRunWait = 4000ms;
// Logged in place of an exit code when the child is still running after kRunWait.
constexpr int kStillActive = 259;
constexpr size_t kParameterChars = 511;

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Children that outlived RunAndWait: kept so they are reaped later, never killed by us.
std::mutex g_leftRunningMutex;
// The vector is allocated once and never deleted, so no ChildProcess destructor runs from it at
// program exit. Hold g_leftRunningMutex for as long as the returned reference is used.
std::vector<std::unique_ptr<platform::ChildProcess>>& leftRunning() {
    static auto* children = new std::vector<std::unique_ptr<platform::ChildProcess>>();
    return *children;
}

void reapLeftRunning() {
    std::lock_guard<std::mutex> lock(g_leftRunningMutex);
    auto& children = leftRunning();
    for (auto it = children.begin(); it != children.end();) {
        // A zero wait only asks whether the child has exited. erase() already yields the next
        // element, so the iterator is advanced only in the other branch.
        if ((*it)->wait(0ms)) it = children.erase(it);
        else ++it;
    }
}

pid_t windowPid(Display* display, Window window) {
    // With True the atom is looked up but not created; None means no client has named it on this
    // server, so no window can carry the property.
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None) return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success && data) {
        // Xlib hands out format 32 items as unsigned longs, 8 bytes each on 64-bit Linux, so the
        // value is read at that width and then narrowed. Another type, format or count leaves pid
        // at 0, which callers take as unknown.
        if (type == XA_CARDINAL && format == 32 && count == 1) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

bool hasClass(Display* display, Window window, const std::string& windowClass) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return false;
    // Either half of the class hint may match, case-sensitively. The comparison must come before
    // the XFree calls, which release the strings it reads.
    bool match = (hint.res_class && windowClass == hint.res_class) || (hint.res_name && windowClass == hint.res_name);
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return match;
}

// The first top-level window of the class: a child of the root, or the client inside a window
// manager's frame (one level further down).
Window findWindowOfClass(Display* display, const std::string& windowClass) {
    Window root = DefaultRootWindow(display), parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        // The child itself is tested before its own children, so a window without a frame needs no
        // second query.
        if (hasClass(display, children[i], windowClass)) { found = children[i]; break; }
        Window r = 0, p = 0, *inner = nullptr;
        unsigned int innerCount = 0;
        if (XQueryTree(display, children[i], &r, &p, &inner, &innerCount)) {
            for (unsigned int k = 0; k < innerCount && !found; ++k)
                if (hasClass(display, inner[k], windowClass)) found = inner[k];
            if (inner) XFree(inner);
        }
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

// True means that a matching process ended or that none was left to end. The first one that ends
// settles the call and later matches are not tried; one that outlives the grace time settles it as
// false.
bool KillProcessByName(const std::string& imageName) {
    std::vector<pid_t> matches = platform::ProcessTable::find(imageName);
    bool matched = false;
    for (pid_t pid : matches) {
        switch (platform::ProcessTable::end(pid, kEndGrace, imageName)) {
        case platform::ProcessTable::EndResult::Ended:
            writeDebugLog(g_szLogPrefix, "[SUCCESS] %s process exit", imageName.c_str());
            return true;
        case platform::ProcessTable::EndResult::Refused:
            // A refusal does not stop the search: a later match may still end and give true. If
            // none does, this flag turns the final result into false instead of "no alive
            // process".
            matched = true;
            writeDebugLog(g_szLogPrefix, "[ERROR] %s open fail", imageName.c_str());
            break;
        case platform::ProcessTable::EndResult::StillRunning:
            writeDebugLog(g_szLogPrefix, "[ERROR] %s process exit fail", imageName.c_str());
            return false;
        case platform::ProcessTable::EndResult::NotFound:
            break;  // it left or changed its image meanwhile
        }
    }
    if (matched) return false;
    writeDebugLog(g_szLogPrefix, "%s: There is no alive process", imageName.c_str());
    return true;
}

// Returns 1 if the process runs or has mapped a file of that name, otherwise 0, also when its
// executable name can't be read. The names come from the paths in its maps file, with the
// executable put first.
int ProcessHasModule(pid_t pid, const std::string& moduleName) {
    std::vector<std::string> modules;
    std::string executable = platform::ProcessTable::executableName(pid);
    if (executable.empty()) return 0;
    modules.push_back(executable);
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        size_t slash = line.find('/');
        // Anonymous mappings and entries such as [heap] have no path and are skipped.
        if (slash == std::string::npos) continue;
        std::string name = baseName(line.substr(slash));
        // A library normally takes several neighbouring lines, one for each segment, so comparing
        // with the last name is enough to drop most repeats. A name that comes back later is
        // listed again, which doesn't change the result.
        if (name != modules.back()) modules.push_back(name);
    }
    for (const std::string& module : modules) {
        std::printf("process name : %s\n", module.c_str());
        // The executable gets a second chance: moduleName is also reduced by baseNameOfImage, so a
        // differently written image name can match it. Mapped libraries must match exactly.
        if (module == moduleName || (module == executable && platform::ProcessTable::baseNameOfImage(moduleName) == executable))
            return 1;
    }
    return 0;
}

// Returns 1 when the window's process has ended, and also when there is no display or no such
// window, as nothing is left to close. 0 means the window exists but its process is unknown or did
// not end.
int KillWindowOwner(const std::string& windowClass) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    Window window = findWindowOfClass(display, windowClass);
    pid_t pid = window ? windowPid(display, window) : 0;
    // The process ID has been read by now, so the connection isn't held open through the grace
    // time.
    XCloseDisplay(display);
    if (!window) return 1;
    if (pid <= 0) {
        writeDebugLog(g_szLogPrefix, "Can't find the process ID of %s", windowClass.c_str());
        return 0;
    }
    if (platform::ProcessTable::end(pid, kEndGrace) != platform::ProcessTable::EndResult::Ended) {
        writeDebugLog(g_szLogPrefix, "Can't terminate %s", windowClass.c_str());
        return 0;
    }
    return 1;
}

// Returns false only if the program could not be started. Its exit code is merely logged, and a
// child still running after kRunWait also gives true.
bool RunAndWait(const std::string& program, const std::string& parameters) {
    reapLeftRunning();
    std::string params = parameters.substr(0, kParameterChars);
    std::string path = program.starts_with("/") ? program : platform::Tools::programPath(program);
    // The "x" holds the place of the program while the parameters are split. The real path
    // replaces it afterwards, so a path with spaces stays one argument.
    std::vector<std::string> argv = platform::splitCommandLine("x " + params);
    if (argv.empty()) argv.emplace_back();
    argv[0] = path;

    platform::ChildProcess::Options options;
    options.output = platform::ChildProcess::Stream::Discard;
    options.errors = platform::ChildProcess::Stream::Discard;
    auto child = std::make_unique<platform::ChildProcess>();
    bool started = child->start(argv, options);
    writeDebugLog(g_szLogPrefix, "[STATUS]\t%s %s\n", program.c_str(), params.c_str());
    if (!started) {
        writeDebugLog(g_szLogPrefix, "[ERROR]\t%s returned %d.. return..\n", program.c_str(), 0);
        return false;
    }
    std::optional<int> code = child->wait(kRunWait);
    writeDebugLog(g_szLogPrefix, "[STATUS]\t%s returned %d done!!(%d)\n", program.c_str(), 1,
                  code ? *code : kStillActive);
    // The list takes ownership of the unfinished child, which keeps its ChildProcess alive beyond
    // this call until reapLeftRunning sees it exit.
    if (!code) {
        std::lock_guard<std::mutex> lock(g_leftRunningMutex);
        leftRunning().push_back(std::move(child));
    }
    return true;
}

// Returns 1 if the name was removed, otherwise 0. lstat and the S_ISREG test keep chmod away from
// a symbolic link's target; unlink then removes the link itself. A read-only file of mode 0444
// becomes 0644 first.
int ForceDeleteFile(const std::string& path) {
    struct stat info{};
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR);
    return unlink(path.c_str()) == 0 ? 1 : 0;
}

// Returns the position of the first writable format with this MIME type and puts its name in
// encoder; on -1, encoder is left as it was.
int FindImageEncoder(const std::string& mimeType, std::string& encoder) {
    GSList* formats = gdk_pixbuf_get_formats();
    int index = 0, found = -1;
    for (GSList* item = formats; item && found < 0; item = item->next) {
        auto* format = static_cast<GdkPixbufFormat*>(item->data);
        if (!gdk_pixbuf_format_is_writable(format)) continue;
        gchar** types = gdk_pixbuf_format_get_mime_types(format);
        for (gchar** type = types; type && *type; ++type) {
            if (mimeType == *type) {
                gchar* name = gdk_pixbuf_format_get_name(format);
                encoder = name;
                g_free(name);
                found = index;
                break;
            }
        }
        g_strfreev(types);
        // Read-only formats were skipped above without counting: if the first is read-only and the
        // second matches, the result is 0, not 1.
        ++index;
    }
    g_slist_free(formats);
    return found;
}

}  // namespace lumora
