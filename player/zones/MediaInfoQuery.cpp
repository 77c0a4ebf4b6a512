/*
 * Asks a media library, opened with dlopen on the first query, for text values of a file's first
 * video stream. Both public queries go through values(), which makes a handle, opens the file,
 * reads the names in turn and deletes the handle; read() then turns three texts into typed facts.
 * The function table and the flag that loading was tried are shared by all queries and set under
 * one mutex, while a handle belongs to a single query.
 */
#include "MediaInfoQuery.h"

#include "DocumentPath.h"
#include "PlayerLog.h"

#include <dlfcn.h>
#include <glib.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// Our own declarations of the library's C functions (wide-character variants: wchar_t is UCS-4).
using NewFn = void* (*)();
using OpenFn = size_t (*)(void* handle, const wchar_t* file);
using GetFn = const wchar_t* (*)(void* handle, int streamKind, size_t streamNumber, const wchar_t* parameter,
                                  int infoKind, int searchKind);
using CloseFn = void (*)(void* handle);
using DeleteFn = void (*)(void* handle);

constexpr int kStreamVideo = 1;
constexpr int kInfoText = 1;
constexpr int kInfoName = 0;

struct Library {
    NewFn create = nullptr;
    OpenFn open = nullptr;
    GetFn get = nullptr;
    CloseFn close = nullptr;
    DeleteFn remove = nullptr;
    // One missing symbol counts as no library at all, so values() never calls through a null
    // pointer.
    bool loaded() const { return create && open && get && close && remove; }
};

std::mutex g_mutex;
std::string g_libraryName = "libmediainfo.so.0";
bool g_tried = false;
Library g_library;

const Library& library()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_tried) {
        // Set before the attempt, so a missing library is looked for once and not again with every
        // query; setLibraryName() clears it.
        g_tried = true;
        if (void* handle = dlopen(g_libraryName.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            g_library.create = reinterpret_cast<NewFn>(dlsym(handle, "MediaInfo_New"));
            g_library.open = reinterpret_cast<OpenFn>(dlsym(handle, "MediaInfo_Open"));
            g_library.get = reinterpret_cast<GetFn>(dlsym(handle, "MediaInfo_Get"));
            g_library.close = reinterpret_cast<CloseFn>(dlsym(handle, "MediaInfo_Close"));
            g_library.remove = reinterpret_cast<DeleteFn>(dlsym(handle, "MediaInfo_Delete"));
            // The library stays loaded for the life of the process.
        }
    }
    return g_library;
}

std::vector<wchar_t> wide(const std::string& utf8)
{
    // Invalid UTF-8 converts to null and leaves only the terminator, an empty string. The
    // terminator is part of the vector, so data() can be passed as a C string.
    std::vector<wchar_t> out;
    glong count = 0;
    gunichar* ucs4 = g_utf8_to_ucs4(utf8.c_str(), -1, nullptr, &count, nullptr);
    if (ucs4) {
        out.assign(ucs4, ucs4 + count);
        g_free(ucs4);
    }
    out.push_back(L'\0');
    return out;
}

std::string narrow(const wchar_t* text)
{
    if (!text)
        return {};
    gchar* utf8 = g_ucs4_to_utf8(reinterpret_cast<const gunichar*>(text), -1, nullptr, nullptr, nullptr);
    std::string out = utf8 ? utf8 : "";
    g_free(utf8);
    return out;
}

std::vector<std::string> values(const std::string& path, const std::vector<std::string>& names)
{
    // One slot per name, in the same order: callers may index the result even when an early return
    // leaves all of it empty.
    std::vector<std::string> out(names.size());
    const Library& lib = library();
    if (!lib.loaded()) {
        writeDebugLog(g_szLogPrefix, "Unable to load MediaInfo.dll");
        return out;
    }
    void* handle = lib.create();
    if (!handle)
        return out;
    // MediaInfo_Open returns 0 when it could not open the file; the handle must still be deleted
    // then, but not closed.
    if (lib.open(handle, wide(DocumentPath::toNative(path)).data()) != 0) {
        for (size_t i = 0; i < names.size(); ++i)
            out[i] = narrow(lib.get(handle, kStreamVideo, 0, wide(names[i]).data(), kInfoText, kInfoName));
        lib.close(handle);
    }
    lib.remove(handle);
    return out;
}

}  // namespace

void MediaInfoQuery::setLibraryName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_libraryName = name;
    g_tried = false;
    g_library = Library{};
}

std::string MediaInfoQuery::videoValue(const std::string& path, const std::string& name)
{
    return values(path, {name})[0];
}

MediaFacts MediaInfoQuery::read(const std::string& path)
{
    const std::vector<std::string> found = values(path, {"BitRate", "Format_Settings_CABAC", "CodecID"});
    MediaFacts facts;
    // Whole kbit/s, the rest dropped: "5999999" gives 5999. An empty text gives 0, and with cabac
    // false MovieDrift::IsLight() then treats the file as light.
    facts.bitRateKbps = static_cast<int>(std::strtoul(found[0].c_str(), nullptr, 10) / 1000);
    // The library writes "Yes" and "No".
    facts.cabac = g_ascii_strcasecmp(found[1].c_str(), "yes") == 0;
    facts.codecId = found[2];
    return facts;
}
