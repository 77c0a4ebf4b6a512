/*
 * Serves local files and in-memory texts to web views under a URI scheme of its own. Each Mount
 * owns a random key, the host part of its addresses; onRequest() looks the key up, checks that the
 * asking view is the one the mount serves, then answers from a text or hands a file to a worker
 * thread. The worker opens the file, and the main loop turns the descriptor into the reply. The
 * table of keys stays with the main thread, so the worker gets copies in a Job.
 */
#include "LocalFolders.h"

#include "PlayerLog.h"
#include "RefusalLog.h"

#include <gio/gunixinputstream.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

struct Entry {
    // Null until serve() is called; a request from a view is refused until then.
    const WebKitWebView* view = nullptr;                              // the one view it serves
    std::map<std::string, std::string> folders;                       // prefix -> folder
    std::map<std::string, std::pair<std::string, std::string>> texts;  // path -> text, MIME type
};

// Keys in use; touched on the main thread only.
std::map<std::string, Entry>& entries()
{
    static std::map<std::string, Entry> byKey;
    return byKey;
}

// A file opened for one request, handed from the worker back to the main loop.
struct Job {
    std::string folder;
    std::string relative;
    std::string mime;
    // Closed by the Job unless a stream has taken it over, which sets this back to -1.
    int fd = -1;
    goffset size = 0;
    ~Job()
    {
        if (fd >= 0)
            close(fd);
    }
};

void finishError(WebKitURISchemeRequest* request, const char* why)
{
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void finishStream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, const std::string& mime)
{
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    // A Content-Type header as well: streaming WebAssembly compilation checks the header.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    // The response takes ownership of the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Runs on a worker thread, because resolving and opening a file can block on a slow disk. It
// touches only the Job, not the table of keys.
void openInThread(GTask* task, gpointer, gpointer data, GCancellable*)
{
    auto* job = static_cast<Job*>(data);
    const std::string path = LocalFolders::resolve(job->folder, job->relative);
    if (!path.empty()) {
        // The resolved path holds no links, so O_NOFOLLOW fails only when its last part has become
        // one since. The fstat below judges the file really opened, not the path.
        job->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat st {};
        if (job->fd >= 0 && fstat(job->fd, &st) == 0 && S_ISREG(st.st_mode)) {
            job->size = st.st_size;
            g_task_return_boolean(task, TRUE);
            return;
        }
    }
    g_task_return_boolean(task, FALSE);
}

void opened(GObject*, GAsyncResult* result, gpointer data)
{
    auto* request = static_cast<WebKitURISchemeRequest*>(data);
    auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
    if (!g_task_propagate_boolean(G_TASK(result), nullptr)) {
        writeDebugLog(g_szLogPrefix, " : Web content refused: %s", webkit_uri_scheme_request_get_uri(request));
        finishError(request, "not found");
    } else {
        GInputStream* stream = g_unix_input_stream_new(job->fd, TRUE);
        // The stream closes the descriptor from now on. Left here, it would be closed a second
        // time by the Job, perhaps after its number went to another file.
        job->fd = -1;
        finishStream(request, stream, job->size, job->mime);
        g_object_unref(stream);
    }
    // Gives back the reference taken when the task was made, which kept the request alive while
    // the worker ran.
    g_object_unref(request);
}

void onRequest(WebKitURISchemeRequest* request, gpointer)
{
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    if (!uri || !g_uri_get_host(uri)) {
        if (uri)
            g_uri_unref(uri);
        finishError(request, "bad address");
        return;
    }
    const std::string key = g_uri_get_host(uri);
    // The parser has decoded the percent escapes, so this compares directly with the plain paths
    // given to setText() and setFolder().
    const std::string path = g_uri_get_path(uri);
    g_uri_unref(uri);

    const WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto entry = entries().find(key);
    if (entry == entries().end()) {
        RefusalLog::shared().refused(view, "Web content", "no such key", webkit_uri_scheme_request_get_uri(request));
        finishError(request, "unknown folder");
        return;
    }
    // Knowing a key is not enough: an address that reaches another view is refused there.
    if (entry->second.view != view) {
        RefusalLog::shared().refused(view, "Web content of another view", "not its key",
                                     webkit_uri_scheme_request_get_uri(request));
        finishError(request, "not this view's folder");
        return;
    }
    // A text needs the whole path to match and goes before the folders, so it hides a file at the
    // same address.
    if (auto text = entry->second.texts.find(path); text != entry->second.texts.end()) {
        const std::string& body = text->second.first;
        GBytes* bytes = g_bytes_new(body.data(), body.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        finishStream(request, stream, static_cast<gint64>(body.size()), text->second.second);
        g_object_unref(stream);
        g_bytes_unref(bytes);
        return;
    }
    // The longest prefix that the path starts with.
    const std::pair<const std::string, std::string>* best = nullptr;
    for (const auto& folder : entry->second.folders)
        if (path.compare(0, folder.first.size(), folder.first) == 0 && (!best || folder.first.size() > best->first.size()))
            best = &folder;
    if (!best) {
        finishError(request, "not found");
        return;
    }
    auto* job = new Job;
    job->folder = best->second;
    // With prefixes "/" and "/media/", the path "/media/a.png" picks "/media/" and leaves "a.png"
    // to look up in that folder.
    job->relative = path.substr(best->first.size());
    job->mime = LocalFolders::mimeOf(job->relative);
    GTask* task = g_task_new(nullptr, nullptr, opened, g_object_ref(request));
    g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<Job*>(p); });
    g_task_run_in_thread(task, openInThread);
    // The task holds a reference of its own while the thread runs and frees the Job at its end.
    g_object_unref(task);
}

}  // namespace

LocalFolders::Mount::Mount() : m_key(newKey())
{
    // Enters the key at once, so that newKey() sees it as taken.
    entries()[m_key];
}

void LocalFolders::Mount::serve(WebKitWebView* view)
{
    entries()[m_key].view = view;
}

LocalFolders::Mount::~Mount()
{
    // Later requests for the key are refused, but a file already handed to a worker is still
    // delivered, since its Job holds copies.
    entries().erase(m_key);
}

void LocalFolders::Mount::setFolder(const std::string& prefix, const std::string& folder)
{
    // An empty folder withdraws the prefix; any other replaces the folder it had.
    Entry& entry = entries()[m_key];
    if (folder.empty())
        entry.folders.erase(prefix);
    else
        entry.folders[prefix] = folder;
}

void LocalFolders::Mount::setText(const std::string& path, std::string text, std::string mime)
{
    entries()[m_key].texts[path] = {std::move(text), std::move(mime)};
}

std::string LocalFolders::Mount::uri(const std::string& path) const
{
    // The path follows the key directly, so it must begin with a slash: "/my page.html" becomes
    // "/my%20page.html", its slashes kept.
    char* escaped = g_uri_escape_string(path.c_str(), "/", FALSE);
    std::string result = std::string(kScheme) + "://" + m_key + escaped;
    g_free(escaped);
    return result;
}

std::string LocalFolders::newKey()
{
    unsigned char bytes[16];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        // This may give fewer bytes than asked for or be interrupted by a signal, so the loop goes
        // on from what is already filled.
        const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got > 0) {
            filled += static_cast<size_t>(got);
        } else if (errno != EINTR) {
            // Not on the kernels the player runs on; GLib's generator, seeded from the system's.
            for (; filled < sizeof bytes; ++filled)
                bytes[filled] = static_cast<unsigned char>(g_random_int_range(0, 256));
        }
    }
    // Host names ignore case and may be lower-cased on the way, so the key uses lower-case digits
    // only: the byte 0xA3 becomes "a3".
    static const char digits[] = "0123456789abcdef";
    std::string key;
    for (unsigned char byte : bytes) {
        key += digits[byte >> 4];
        key += digits[byte & 0xF];
    }
    // Never the key of a mount alive now.
    return entries().count(key) ? newKey() : key;
}

void LocalFolders::registerOn(WebKitWebContext* context)
{
    // The handler gets no user data: one function answers for all mounts and tells them apart by
    // the key in the address.
    webkit_web_context_register_uri_scheme(context, kScheme, onRequest, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so that pages of the scheme get the APIs of a secure context (WebAssembly
    // streaming among them); each key is an origin of its own.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
}

std::string LocalFolders::mimeOf(const std::string& name)
{
    static const std::map<std::string, std::string> known = {
        {".html", "text/html"}, {".htm", "text/html"}, {".js", "text/javascript"}, {".mjs", "text/javascript"},
        {".css", "text/css"}, {".json", "application/json"}, {".wasm", "application/wasm"},
        {".swf", "application/x-shockwave-flash"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".svg", "image/svg+xml"}, {".webp", "image/webp"},
        {".xml", "application/xml"}, {".txt", "text/plain"}, {".mp4", "video/mp4"}, {".webm", "video/webm"},
        {".m4v", "video/mp4"}, {".mov", "video/quicktime"}, {".mkv", "video/x-matroska"}, {".ogv", "video/ogg"},
        {".mp3", "audio/mpeg"}, {".m4a", "audio/mp4"}, {".aac", "audio/aac"}, {".ogg", "audio/ogg"},
        {".oga", "audio/ogg"}, {".opus", "audio/ogg"}, {".wav", "audio/wav"}, {".flac", "audio/flac"}, {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".ttf", "font/ttf"}};
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('/');
    // A dot before the last slash belongs to a folder: "v1.2/readme" has no extension, while
    // "a/Movie.MP4" is looked up as ".mp4".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string extension = name.substr(dot);
        for (char& c : extension)
            c = static_cast<char>(g_ascii_tolower(c));
        if (auto it = known.find(extension); it != known.end())
            return it->second;
    }
    return "application/octet-stream";
}

std::string LocalFolders::resolve(const std::string& folder, const std::string& relative)
{
    // A zero byte would end the C string early, and a shorter path than the one asked for would be
    // looked up.
    if (folder.empty() || relative.empty() || relative.find('\0') != std::string::npos)
        return {};
    char root[PATH_MAX];
    if (!realpath(folder.c_str(), root))
        return {};
    const std::string candidate = std::string(root) + "/" + relative;
    char resolved[PATH_MAX];
    // Links and ".." are worked out here, before the comparison below, so that it sees where the
    // file really is. A file that does not exist fails here too.
    if (!realpath(candidate.c_str(), resolved))
        return {};
    // The closing slash keeps the folder "/srv/media" from matching "/srv/media2/a.png". The root
    // already ends in one, and a second would match nothing.
    const std::string base = std::string(root) == "/" ? std::string("/") : std::string(root) + "/";
    const std::string file = resolved;
    if (file.compare(0, base.size(), base) != 0 || file.size() == base.size())
        return {};
    struct stat st {};
    if (stat(resolved, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return file;
}
