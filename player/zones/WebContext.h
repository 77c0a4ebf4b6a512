#pragma once
// The one WebKit context of the player, shared by every web and Flash zone. Pages and movies are
// untrusted content, so the context is made for that: WebKit's process sandbox on (set before the
// first web process starts), nothing stored on disk (an ephemeral context), no downloads, local
// files only through LocalFolders, and the web guard: each request of a page is judged in its web
// process (the extension in "webextensions"), each connection by WebGuardProxy, so that pages
// reach no service of the PC's own and no network they did not come from. A web process that
// grows beyond kMemoryLimitMb is ended by WebKit (its view is told, and its zone loads the page
// once more). Made on first use on the main thread, kept for the process.

//
// Starting a sandboxed web process takes the better part of a second on a busy PC, longer than a
// page of the disk takes to show. So once a view has been asked for, one more is kept ready with
// its process running (on "about:blank"), and the next view asked for is that one: a zone made
// right before it plays shows its page without waiting for a process to start.

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

class WebContext {
public:
    // WebKit frees caches of a web process from half of this on, harder from three quarters, and
    // ends the process beyond it; it looks every kMemoryCheckSeconds (its own default, 30 s, lets
    // a page that grows fast take gigabytes first).
    static constexpr unsigned kMemoryLimitMb = 1536;
    static constexpr double kMemoryCheckSeconds = 5;

    static WebKitWebContext* get();

    // Tests and benchmarks set a limit of their own (MB) and how often it is checked (seconds),
    // before the context is first made.
    static void setMemoryLimit(unsigned megabytes, double checkSeconds);

    // A view of the context with the settings of untrusted content and a content manager of its
    // own, owned by the caller (a full reference); `software`: drawn without the GPU. The ready
    // one when there is one; then another is made ready on the main loop once it is idle.
    static WebKitWebView* takeView(bool software);

    // Ends a view taken above, with its caller's reference: its web process ended (a page that
    // spins in a script would otherwise keep it busy), out of its container, destroyed, released,
    // and freed with every widget of its own.
    static void releaseView(WebKitWebView* view);
};
