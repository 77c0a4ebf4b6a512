#pragma once
// The one WebKit context of the player, shared by every web and Flash zone. Pages and movies are
// untrusted content, so the context is made for that: WebKit's process sandbox on (set before the
// first web process starts), nothing stored on disk (an ephemeral context), no downloads, local
// files only through LocalFolders. Made on first use on the main thread, kept for the process.

typedef struct _WebKitWebContext WebKitWebContext;

class WebContext {
public:
    static WebKitWebContext* get();
};
