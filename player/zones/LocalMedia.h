#pragma once
// Video and audio of local pages. WebKit's media player reads only http(s), blob: and file:
// addresses, so a <video> or <audio> of the local scheme fails at once. A script of the browser's
// own, in every frame of its pages, answers that failure: it reads the clip through the local
// scheme (the view's own key, the folder's rules) into a blob of the type the scheme gave it, and
// plays that; a blob is seekable and needs no network. Only a page's own local clips are taken:
// another address fails as before.

typedef struct _WebKitUserContentManager WebKitUserContentManager;

class LocalMedia {
public:
    // Clips larger than this stay unplayed: the whole clip is held in memory while it plays.
    static constexpr unsigned kMaxClipMb = 512;

    static void addTo(WebKitUserContentManager* content);
};
