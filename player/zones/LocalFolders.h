#pragma once
// The only way a page or movie of a web view reaches local files: the "vitrel-local" URI scheme.
// A zone mounts the folders its content may read under a key of its own, and the view loads
// "vitrel-local://<key>/<path>". A request is answered only for the view the key was made for,
// and only with a regular file below one of the key's folders (after symbolic links are resolved)
// or with a text the zone put there itself; anything else is refused. Keys are random (128 bits),
// and a request of another view for a key is refused and logged, so a page sees its own folder
// and nothing else of the disk, another zone's files least of all; file: URLs, which WebKit lets
// no other origin load, are never used.
//
// Files are opened on a worker thread; the main loop never waits for the disk.

#include <map>
#include <memory>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

class LocalFolders {
public:
    static constexpr const char* kScheme = "vitrel-local";

    // One key's folders and texts, gone with the object.
    class Mount {
    public:
        Mount();
        ~Mount();
        Mount(const Mount&) = delete;
        Mount& operator=(const Mount&) = delete;

        const std::string& key() const { return m_key; }
        // The view whose requests the key answers (none until set: every request is refused).
        void serve(WebKitWebView* view);
        // Paths below `prefix` ("/" or "/movie/") come from `folder`; an empty folder drops it.
        void setFolder(const std::string& prefix, const std::string& folder);
        // The exact path answers with this text.
        void setText(const std::string& path, std::string text, std::string mime);
        // "vitrel-local://<key><path>" (`path` begins with "/" and is escaped here).
        std::string uri(const std::string& path) const;

    private:
        std::string m_key;
    };

    // A new key: 32 hexadecimal digits from the system's random source.
    static std::string newKey();

    // Registers the scheme on the context (once per context).
    static void registerOn(WebKitWebContext* context);

    // The MIME type a file is served with, from its name.
    static std::string mimeOf(const std::string& name);
    // The file that `relative` (unescaped, "/"-separated) names below `folder`, or "" when it
    // leaves the folder, is no regular file or cannot be resolved.
    static std::string resolve(const std::string& folder, const std::string& relative);
};
