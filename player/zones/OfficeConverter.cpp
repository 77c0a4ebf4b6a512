/*
 * Turns Office documents into PDFs by running soffice as a child process, and keeps the results in
 * one cache folder per document. convert() looks in the cache, takes the conversion lock and lets
 * run() work in a temporary folder, from which the finished PDF is renamed into place. request()
 * takes the same path on a pool of one thread and delivers the answer on the caller's main
 * context; convertCanvas() converts in the calling thread. Versions that failed are remembered in
 * memory, and shutdown() stops the worker before the object goes.
 */
#include "OfficeConverter.h"

#include "DocumentRecords.h"
#include "OfficeCheck.h"
#include "PlayerLog.h"

#include "platform/ChildProcess.h"
#include "platform/Config.h"
#include "platform/ProcessTable.h"
#include "platform/RunFolder.h"

#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Also the rhythm in which run() looks for a shutdown, a cancel or the deadline.
constexpr std::chrono::milliseconds kPoll{100};
// In each document's cache folder: the path of the document it was made from.
constexpr const char* kSourceFile = "source";
constexpr std::chrono::milliseconds kEndGrace{2000};

// Macros never run in our profile, and documents fetch nothing from other places on their own.
constexpr const char* kProfileSettings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"MacroSecurityLevel\" "
    "oor:op=\"fuse\"><value>3</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"DisableMacrosExecution\" "
    "oor:op=\"fuse\"><value>true</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"BlockUntrustedRefererLinks\" "
    "oor:op=\"fuse\"><value>true</value></prop></item>\n"
    "</oor:items>\n";

std::unique_ptr<OfficeConverter>& sharedSlot()
{
    static std::unique_ptr<OfficeConverter> converter;
    return converter;
}
// Guards the slot, not the converter in it: a reference from shared() is used without the lock, so
// it must no longer be in use when install() replaces the converter.
std::mutex g_sharedMutex;

std::string lowerExtension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "/a.b/plan" has no extension, while
    // "/a.b/Plan.XLSX" gives "xlsx".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// The export of a workbook puts each sheet on one page, so that pages are sheets.
std::string exportFilterFor(const std::string& document)
{
    static const char* const kWorkbooks[] = {"xls", "xlsx", "xlsm", "xlsb", "ods", "fods", "csv"};
    const std::string extension = lowerExtension(document);
    for (const char* workbook : kWorkbooks)
        if (extension == workbook)
            return "pdf:calc_pdf_Export:{\"SinglePageSheets\":{\"type\":\"boolean\",\"value\":\"true\"}}";
    return "pdf";
}

std::string profileArgument(const std::string& profileDir)
{
    // The conversion needs an absolute path; a relative one gives null and an argument that ends
    // at "=". run() and EndLeftovers() both build the argument here, because leftovers are
    // recognised by exactly this text.
    g_autofree char* uri = g_filename_to_uri(profileDir.c_str(), nullptr, nullptr);
    return std::string("-env:UserInstallation=") + (uri ? uri : "");
}

std::vector<std::string> filesEndingIn(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> files;
    std::error_code error;
    // Looks at this folder only, not below it, and a folder that cannot be read gives an empty
    // list. A file named just ".pdf" does not count.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            entry.is_regular_file(error))
            files.push_back(entry.path().string());
    }
    return files;
}

std::string firstLine(const std::string& text)
{
    const size_t end = text.find('\n');
    // Without a line break, end is npos and the whole text is returned.
    return text.substr(0, end);
}

// One job on its way from request() through the worker to the caller's context. It holds a
// reference on that context, so the context outlives the conversion.
struct Request {
    OfficeConverter* converter;
    std::string document;
    GMainContext* context;
    std::function<void(const std::string&)> done;
    std::string pdf;
};

void freeRequest(gpointer data)
{
    auto* request = static_cast<Request*>(data);
    g_main_context_unref(request->context);
    delete request;
}

}  // namespace

OfficeConverter::Settings OfficeConverter::settingsFor(const std::string& channel)
{
    Settings settings;
    const OfficeInstall install = FindOfficeInstall(OfficeProgramSetting());
    settings.program = install.program;
    const std::string office = platform::Config::instance().dataDir() + "/Office";
    // The channel name is the player's whole command line: escaped, it names one folder inside Profile.
    settings.profileDir = office + "/Profile/" + platform::RunFolder::escapeName(channel.empty() ? "default" : channel);
    // All channels share the cache, while each has a profile of its own: a second soffice on the
    // same profile would pass its work to the one already running.
    settings.cacheDir = office + "/Cache";
    return settings;
}

OfficeConverter& OfficeConverter::shared()
{
    std::lock_guard lock(g_sharedMutex);
    auto& slot = sharedSlot();
    // Made on first use with the settings of "ch01", unless install() has put another converter
    // there before.
    if (!slot)
        slot = std::make_unique<OfficeConverter>(settingsFor("ch01"));
    return *slot;
}

void OfficeConverter::install(std::unique_ptr<OfficeConverter> converter)
{
    // Declared outside the locked block, so that the old converter is destroyed after the lock is
    // released: its destructor waits for the worker, and shared() would be blocked meanwhile.
    std::unique_ptr<OfficeConverter> old;
    {
        std::lock_guard lock(g_sharedMutex);
        old = std::move(sharedSlot());
        sharedSlot() = std::move(converter);
    }
}

OfficeConverter::OfficeConverter(Settings settings) : m_settings(std::move(settings))
{
    // With a single thread, requests are converted one after another.
    m_pool = g_thread_pool_new(
        +[](gpointer data, gpointer) {
            auto* request = static_cast<Request*>(data);
            if (request->converter->m_shutdown) {
                // The player is ending: nobody takes the answer any more.
                freeRequest(request);
                return;
            }
            request->pdf = request->converter->convert(request->document);
            GSource* source = g_idle_source_new();
            // Idle sources start with a low priority; at the default one the answer does not wait
            // until the loop has nothing else to do.
            g_source_set_priority(source, G_PRIORITY_DEFAULT);
            // freeRequest is the destroy notification of the source, so the job is freed after the
            // callback and also when the context goes away before running it.
            g_source_set_callback(
                source,
                +[](gpointer data) -> gboolean {
                    auto* r = static_cast<Request*>(data);
                    if (r->done)
                        r->done(r->pdf);
                    return G_SOURCE_REMOVE;
                },
                request, freeRequest);
            // From here on the job belongs to the context's thread and may already be freed, so
            // the worker must not touch it again.
            g_source_attach(source, request->context);
            g_source_unref(source);
        },
        nullptr, 1, FALSE, nullptr);
}

OfficeConverter::~OfficeConverter()
{
    shutdown();
}

void OfficeConverter::shutdown()
{
    // Must be set before the pool is freed: the pool waits for all queued jobs, and without the
    // flag each of them would still be converted.
    m_shutdown = true;
    if (m_pool) {
        // The conversion under way sees the shutdown within a poll and is killed; requests still
        // queued let go of what they hold.
        g_thread_pool_free(m_pool, FALSE, TRUE);
        // Makes a second call, such as the one from the destructor, do nothing, and tells
        // request() that there is no worker.
        m_pool = nullptr;
    }
}

bool OfficeConverter::keyOf(const std::string& document, Key& key) const
{
    if (document.empty())
        return false;
    // Makes the path absolute and removes "." and ".." without following links, so two links to
    // one file get separate cache folders.
    g_autofree char* absolute = g_canonicalize_filename(document.c_str(), nullptr);
    struct stat info {};
    if (stat(absolute, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    g_autofree char* hash = g_compute_checksum_for_string(G_CHECKSUM_SHA256, absolute, -1);
    key.path = absolute;
    key.folder = m_settings.cacheDir + "/" + hash;
    // Size and modification time name the version: 20480 bytes changed at second 1700000000 and 5
    // ns give "20480-1700000000.5". An edited document therefore misses the old PDF and is
    // converted again.
    const std::string version = std::to_string(static_cast<long long>(info.st_size)) + "-" +
                                std::to_string(static_cast<long long>(info.st_mtim.tv_sec)) + "." +
                                std::to_string(static_cast<long long>(info.st_mtim.tv_nsec));
    key.entry = key.folder + "/" + version + ".pdf";
    // Used for the list of failures; as the version is part of it, a document that failed gets a
    // new try once it changes.
    key.id = key.path + "\n" + version;
    return true;
}

std::string OfficeConverter::cached(const std::string& document) const
{
    Key key;
    if (!keyOf(document, key))
        return {};
    // Only looks; a document without a PDF of its current version gives "" and no conversion
    // starts.
    return g_file_test(key.entry.c_str(), G_FILE_TEST_IS_REGULAR) ? key.entry : std::string();
}

std::string OfficeConverter::convert(const std::string& document, const std::function<bool()>& cancelled)
{
    Key key;
    if (!keyOf(document, key))
        return {};
    // Comes before the tests below, so a finished PDF is served even without soffice or during a
    // shutdown, and without waiting for a conversion under way.
    if (g_file_test(key.entry.c_str(), G_FILE_TEST_IS_REGULAR))
        return key.entry;
    if (m_settings.program.empty() || m_shutdown)
        return {};
    // Held for the whole run, so this converter has one soffice at a time on its profile.
    // m_stateMutex is only taken inside it and briefly; keep that order.
    std::lock_guard convertLock(m_convertMutex);
    // Another thread may have converted it, or failed to, while this one waited.
    if (g_file_test(key.entry.c_str(), G_FILE_TEST_IS_REGULAR))
        return key.entry;
    {
        std::lock_guard lock(m_stateMutex);
        if (m_failed.count(key.id))
            return {};
    }
    return run(key, cancelled);
}

bool OfficeConverter::prepareProfile() const
{
    const std::string user = m_settings.profileDir + "/user";
    if (g_mkdir_with_parents(user.c_str(), 0700) != 0)
        return false;
    const std::string settings = user + "/registrymodifications.xcu";
    // Written only when missing, because LibreOffice stores its own changes in the same file.
    if (!g_file_test(settings.c_str(), G_FILE_TEST_EXISTS)) {
        std::ofstream out(settings);
        out << kProfileSettings;
        if (!out)
            return false;
    }
    return true;
}

std::string OfficeConverter::run(const Key& key, const std::function<bool()>& cancelled)
{
    if (g_mkdir_with_parents(key.folder.c_str(), 0700) != 0 || !prepareProfile()) {
        writeDebugLog(g_szLogPrefix, " : Office conversion: no room for the cache or the profile (%s)",
                      m_settings.cacheDir.c_str());
        return {};
    }
    // Inside the document's cache folder, so that the final rename stays on one file system. A PDF
    // in here is not taken for a cached one, as filesEndingIn() does not descend.
    std::string work = key.folder + "/convert-XXXXXX";
    if (!g_mkdtemp_full(work.data(), 0700))
        return {};
    // Removes the folder with any partial output on every way out of this function. Declared
    // before the child, it is destroyed after it.
    struct RemoveWork {
        std::string folder;
        ~RemoveWork()
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } removeWork{work};

    platform::ChildProcess child;
    platform::ChildProcess::Options options;
    options.workingDirectory = work;
    options.output = platform::ChildStream::Capture;
    options.errors = platform::ChildStream::Capture;
    options.ownProcessGroup = true;
    const std::vector<std::string> argv = {m_settings.program,
                                           "--headless",
                                           "--invisible",
                                           "--nologo",
                                           "--norestore",
                                           "--nodefault",
                                           "--nolockcheck",
                                           profileArgument(m_settings.profileDir),
                                           "--convert-to",
                                           exportFilterFor(key.path),
                                           "--outdir",
                                           work,
                                           key.path};
    const auto started = Clock::now();
    if (!child.start(argv, options)) {
        writeDebugLog(g_szLogPrefix, " : Office conversion could not start: %s", child.error().c_str());
        return {};
    }
    const auto deadline = started + m_settings.deadline;
    while (!child.wait(kPoll)) {
        // Ending for this reason is not recorded as a failure, so the document can be converted
        // later.
        if (m_shutdown || (cancelled && cancelled())) {
            child.kill();
            return {};
        }
        if (Clock::now() >= deadline) {
            child.kill();
            writeDebugLog(g_szLogPrefix, " : Office conversion still running after %lld s, ended: %s",
                          static_cast<long long>(m_settings.deadline.count() / 1000), key.path.c_str());
            // A document that overran the deadline counts as failed; otherwise each further call
            // would wait the full time again.
            std::lock_guard lock(m_stateMutex);
            m_failed.insert(key.id);
            return {};
        }
    }
    const long long elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    const std::vector<std::string> made = filesEndingIn(work, ".pdf");
    struct stat info {};
    // The exit code alone does not decide, as soffice can end with 0 without having written
    // anything: exactly one PDF that is not empty must be there.
    if (child.exitCode() != 0 || made.size() != 1 || stat(made[0].c_str(), &info) != 0 || info.st_size == 0) {
        std::string why = firstLine(child.errors());
        if (why.empty())
            why = "exit code " + std::to_string(child.exitCode());
        writeDebugLog(g_szLogPrefix, " : Office document not converted (%s): %s", why.c_str(), key.path.c_str());
        std::lock_guard lock(m_stateMutex);
        m_failed.insert(key.id);
        return {};
    }
    // Older versions of the document go; the new one arrives whole.
    for (const std::string& old : filesEndingIn(key.folder, ".pdf"))
        g_unlink(old.c_str());
    // The rename puts the complete file under its final name in one step, which is why cached()
    // and convert() need only test that the name exists. When it fails, nothing is recorded and
    // the next call tries again.
    if (g_rename(made[0].c_str(), key.entry.c_str()) != 0)
        return {};
    // The folder name is a hash and cannot be turned back into a path, so pruneCache() needs this
    // file to find the document.
    std::ofstream(key.folder + "/" + kSourceFile) << key.path;
    pruneCache();
    ++m_conversions;
    writeDebugLog(g_szLogPrefix, "Office document converted in %lld ms: %s", elapsed, key.path.c_str());
    return key.entry;
}

void OfficeConverter::pruneCache() const
{
    // The PDFs of documents that are no longer there go, so that the cache does not grow for ever.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_settings.cacheDir, error)) {
        if (!entry.is_directory(error))
            continue;
        std::ifstream in(entry.path() / kSourceFile);
        std::string source;
        if (!std::getline(in, source) || source.empty())
            continue;  // being made now, or not ours
        struct stat info {};
        // Only a document that does not exist loses its PDFs; another error, such as a denied
        // permission, keeps them.
        if (stat(source.c_str(), &info) != 0 && errno == ENOENT)
            std::filesystem::remove_all(entry.path(), error);
    }
}

void OfficeConverter::request(const std::string& document, std::function<void(const std::string& pdf)> done)
{
    // The answer arrives in the context of the calling thread, or in the global default one when
    // the thread has none; it is delivered only while that context is being run.
    GMainContext* context = g_main_context_get_thread_default();
    if (!context)
        context = g_main_context_default();
    auto* job = new Request{this, document, g_main_context_ref(context), std::move(done), {}};
    // After shutdown() the job is dropped and `done` is not called, just as for jobs still queued
    // at that moment.
    if (!m_pool) {
        freeRequest(job);
        return;
    }
    g_thread_pool_push(m_pool, job, nullptr);
}

void OfficeConverter::convertCanvas(const stCnvs& canvas, const std::function<bool()>& cancelled)
{
    if (m_settings.program.empty())
        return;
    for (const stRegion& region : canvas.ptrRegion) {
        if (region.type != ZONE_PPT)
            continue;
        auto contents = region.ptrContent.records<stContent>();
        // Bounded by both the records present and the count the region states, whichever is
        // smaller.
        for (size_t i = 0; i < contents.size() && i < region.nContent; ++i) {
            if (m_shutdown || (cancelled && cancelled()))
                return;
            // The result is not needed here: the PDF now lies in the cache, where a later cached()
            // or convert() finds it.
            if (!contents[i].path.empty())
                convert(contents[i].path, cancelled);
        }
    }
}

int OfficeConverter::EndLeftovers(const std::string& profileDir)
{
    // Processes are recognised by this argument alone, whatever their program is called.
    const std::string argument = profileArgument(profileDir);
    // The processes are collected first and ended after /proc is closed, since ending one can take
    // up to the grace time.
    std::vector<pid_t> ours;
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Names such as "self" give 0 and are skipped, as is a name with anything after its digits
        // and the player itself.
        if (pid <= 0 || *end != '\0' || pid == getpid())
            continue;
        const std::string folder = std::string("/proc/") + entry->d_name;
        struct stat info {};
        // Skips processes of other users and those that ended since the folder was listed.
        if (stat(folder.c_str(), &info) != 0 || info.st_uid != getuid())
            continue;
        std::ifstream in(folder + "/cmdline", std::ios::binary);
        std::string arg;
        // The arguments in cmdline are separated by NUL bytes. Comparing whole arguments keeps a
        // profile ending in "ch1" from matching one ending in "ch10".
        while (std::getline(in, arg, '\0'))
            if (arg == argument) {
                ours.push_back(static_cast<pid_t>(pid));
                break;
            }
    }
    closedir(proc);
    int ended = 0;
    for (pid_t pid : ours) {
        // Asked before the process is ended, because its entry in /proc is gone afterwards.
        const std::string name = platform::ProcessTable::executableName(pid);
        if (platform::ProcessTable::end(pid, kEndGrace) == platform::ProcessTable::EndResult::Ended) {
            writeDebugLog(g_szLogPrefix, "[STATUS]\t%s is being killed", name.c_str());
            ++ended;
        }
    }
    return ended;
}
