#pragma once
// The one WebKit context of the player, shared by every web and Flash zone. Pages and movies are
// untrusted content, so the context is made for that: WebKit's process sandbox on (set before the
// first web process starts), nothing stored on disk (an ephemeral context), no downloads, local
// files only through LocalFolders. Made on first use on the main thread, kept for the process.

//
// Starting a sandboxed web process takes the better part of a second on a busy PC, longer than a
// page of the disk takes to show. So once a view has been asked for, one more is kept ready with
// its process running (on "about:blank"), and the next view asked for is that one: a zone made
// right before it plays shows its page without waiting for a process to start.

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

class WebContext {
public:
    static WebKitWebContext* get();

    // A view of the context with the settings of untrusted content and a content manager of its
    // own, owned by the caller (a full reference); `software`: drawn without the GPU. The ready
    // one when there is one; then another is made ready on the main loop once it is idle.
    static WebKitWebView* takeView(bool software);

    // Ends a view taken above, with its caller's reference: out of its container, destroyed,
    // released, and freed with every widget of its own.
    static void releaseView(WebKitWebView* view);
};
