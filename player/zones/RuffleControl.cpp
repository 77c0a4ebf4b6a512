/*
 * Drives a Flash engine that runs inside a browser page: calls on the control become lines of
 * script for the page, and the page answers with short text messages. Scripts are held in
 * m_pending until the page posts "ready", then run in the order they were asked for; after that
 * they go straight through. Colour, scale and movie address are also kept in members, so that a
 * page loaded again after a crash can be told them anew. Beneath the browser's view, the frame
 * widget paints the zone's colour while the page has nothing to show.
 */
#include "RuffleControl.h"

#include "FlashEngine.h"
#include "PlayerLog.h"
#include "WebKitBrowser.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace {

// A text as a script string literal.
std::string jsString(const std::string& text)
{
    // Bytes from 0x80 up pass through unchanged, so UTF-8 text stays whole. The unsigned loop
    // variable matters here: as signed values those bytes would be below 0x20 and be escaped one
    // by one.
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The page that hosts the engine. The movie runs with the engine's safe settings: no script
// access to the page, no addresses opened, no full screen, no menus or overlays of the engine.
constexpr const char* kHostPage = R"page(<!doctype html>
<html><head><meta charset="utf-8">
<style>
html, body { margin: 0; width: 100%; height: 100%; overflow: hidden; background: transparent; }
#stage { position: fixed; left: 0; top: 0; right: 0; bottom: 0; }
ruffle-player { display: block; width: 100%; height: 100%; }
</style></head>
<body><div id="stage"></div>
<script>window.RufflePlayer = { config: { publicPath: "/engine/", polyfills: false } };</script>
<script src="/engine/ruffle.js"></script>
<script>
(() => {
  const post = (text) => window.webkit.messageHandlers.vitrel.postMessage(String(text));
  const transparent = @TRANSPARENT@;
  const stage = document.getElementById("stage");
  // An empty movie that starts the engine before the first real one is due.
  const empty = Uint8Array.from(atob("RldTChkAAAAwCgCgAAoBAEMCAAAAQAAAAA=="), (c) => c.charCodeAt(0));
  let player = null, movie = null, scale = "showAll", background = "#000000", broken = false;
  // The engine takes one load at a time: every request waits for the one before.
  let queue = Promise.resolve();
  const enqueue = (task) => { queue = queue.then(task).catch((e) => post("error:" + e)); };

  function fresh() {
    if (player && !broken) return player;
    if (player) player.remove();
    broken = false;
    player = window.RufflePlayer.newest().createPlayer();
    // A player is seen from its first frame of a movie on: until then it would show the
    // engine's own white, and the zone's colour shows instead.
    const shownPlayer = player;
    player.addEventListener("loadeddata", () => {
      if (!movie) return;
      shownPlayer.dataset.shown = "1";
      shownPlayer.style.visibility = "visible";
      post("shown");
    });
    stage.appendChild(player);
    const p = player;
    // The engine gave up on the movie: its page of explanations is not shown, and the player
    // goes with the work it was doing.
    const failed = () => {
      const panic = p.shadowRoot && p.shadowRoot.getElementById("panic");
      if (!panic || broken || p !== player) return;
      broken = true;
      p.style.visibility = "hidden";
      setTimeout(() => p.remove(), 0);
      post("unplayable:the engine stopped on it");
    };
    if (p.shadowRoot) new MutationObserver(failed).observe(p.shadowRoot, { childList: true, subtree: true });
    return p;
  }

  const settings = () => ({
    allowScriptAccess: false, scale: scale, forceScale: true,
    wmode: transparent ? "transparent" : "opaque", backgroundColor: transparent ? null : background,
    letterbox: "off", autoplay: "on", unmuteOverlay: "hidden", splashScreen: false, contextMenu: "off",
    menu: false, openUrlMode: "deny", allowNetworking: "internal", allowFullscreen: false,
    warnOnUnsupportedContent: false, showSwfDownload: false, logLevel: "error",
    // Drawn on the CPU in any case: the 2D canvas does it directly, WebGL through an emulated GPU.
    preferredRenderer: "canvas"
  });

  // Why the engine cannot run the movie, checked before it gets it: a file that is no Flash
  // movie, or one cut short, which the engine would wait for forever, busy all the while.
  async function unplayable(url) {
    let bytes;
    try {
      const reply = await fetch(url);
      if (!reply.ok) return "it cannot be read";
      bytes = new Uint8Array(await reply.arrayBuffer());
    } catch (e) { return "it cannot be read"; }
    const signature = String.fromCharCode(bytes[0], bytes[1], bytes[2]);
    if (bytes.length < 8 || !["FWS", "CWS", "ZWS"].includes(signature)) return "not a Flash movie";
    const u32 = (at) => (bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24) >>> 0;
    const declared = u32(4);
    const cut = (have) => "cut short (" + have + " of " + declared + " bytes)";
    if (signature === "FWS") return bytes.length < declared ? cut(bytes.length) : "";
    if (signature === "ZWS") return bytes.length < 12 || bytes.length < 17 + u32(8) ? "cut short" : "";
    // Compressed: as much as unpacks of the body, which ends early when the file does.
    let have = 8;
    try {
      const reader = new Blob([bytes.subarray(8)]).stream().pipeThrough(new DecompressionStream("deflate")).getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        have += value.length;
        if (have >= declared) { reader.cancel(); break; }
      }
    } catch (e) { }
    return have < declared ? cut(have) : "";
  }

  function start() {
    const url = movie;
    enqueue(async () => {
      const why = await unplayable(url);
      if (why) {
        // Nothing of the movie before: the zone shows its colour for the item's time.
        if (player) { player.remove(); player = null; }
        post("unplayable:" + why);
        return;
      }
      const p = fresh();
      p.style.visibility = p.dataset.shown ? "visible" : "hidden";
      await p.ruffle().load({ url: url, ...settings() });
    });
  }

  window.vitrel = {
    background(colour) { background = colour; if (!transparent) document.body.style.background = colour; },
    scale(mode) { scale = mode; },
    load(url) { movie = url; start(); },
    rewind() { if (movie) start(); },
    // Resuming a movie that plays already would stop it from advancing.
    play() { enqueue(async () => { if (player && !broken && !player.ruffle().isPlaying) player.ruffle().resume(); }); },
    stop() { enqueue(async () => { if (player && !broken) player.ruffle().suspend(); }); },
  };
  if (!window.RufflePlayer || !window.RufflePlayer.newest) {
    post("error:the engine did not load");
    return;
  }
  const warm = fresh();
  warm.style.visibility = "hidden";
  enqueue(async () => { await warm.ruffle().load({ data: empty, ...settings() }); });
  enqueue(async () => post("ready"));
})();
</script></body></html>
)page";

}  // namespace

std::unique_ptr<FlashControl> RuffleControl::make(bool transparent)
{
    // GTK cannot build widgets without a display, so this is asked before anything is made. The
    // caller has to cope with null, here and when the engine's folder is not found.
    if (!gdk_display_get_default())
        return nullptr;
    const std::string folder = FlashEngine::folder();
    if (folder.empty()) {
        writeDebugLog(g_szLogPrefix, " : The Flash engine's files are missing");
        return nullptr;
    }
    return std::make_unique<RuffleControl>(folder, transparent);
}

RuffleControl::RuffleControl(const std::string& engineFolder, bool transparent) : m_transparent(transparent)
{
    WebBrowser::Options options;
    options.transparent = transparent;
    options.hideScrollBars = true;
    // The page reports "ready", "shown" and its errors through a script message handler. Without
    // the first of these, send() would queue forever.
    options.scriptMessages = true;
    // Without a GPU, WebKit's compositing of the engine's canvas costs more than the engine
    // itself, and shows white while it starts: the view is drawn in software, as the engine is.
    // A transparent view needs the compositor to let what lies below show through.
    options.withoutGpu = !transparent;
    m_browser = std::make_unique<WebKitBrowser>(options);
    // The engine's folder, the page text and the event handlers are all set before load(): the
    // page fetches /engine/ruffle.js as soon as it is parsed, and its "ready" must find a handler.
    m_browser->mount().setFolder("/engine/", engineFolder);
    m_browser->mount().setText("/host.html", hostPage(), "text/html");
    WebBrowser::Events events;
    // The handlers keep a bare pointer to this control. That holds because the control owns the
    // browser and destroys it first in its destructor, while the other members still exist.
    events.message = [this](const std::string& text) { onMessage(text); };
    events.failed = [](const std::string& why) { writeDebugLog(g_szLogPrefix, " : Flash engine page: %s", why.c_str()); };
    events.crashed = [this] { onCrashed(); };
    m_browser->setEvents(std::move(events));
    m_browser->load(m_browser->mount().uri("/host.html"));

    // The view draws nothing until its web process has drawn the page, seconds after the canvas
    // started: a backdrop of the background colour fills the zone until then.
    m_frame = gtk_overlay_new();
    // A new widget starts with a floating reference. Sinking it makes the control an owner, so the
    // frame outlives being taken out of a container until the destructor lets go of it.
    g_object_ref_sink(m_frame);
    GtkWidget* backdrop = gtk_drawing_area_new();
    // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast; a
    // capture would make that impossible, so the control travels as the user data.
    g_signal_connect(backdrop, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer self) -> gboolean {
        static_cast<RuffleControl*>(self)->paintBackdrop(cr);
        // FALSE lets GTK go on with its other draw handlers.
        return FALSE;
    }), this);
    // The backdrop is the overlay's main child and the view is laid over it, so the colour is
    // visible wherever the view has drawn nothing yet.
    gtk_container_add(GTK_CONTAINER(m_frame), backdrop);
    if (GtkWidget* view = m_browser->widget())
        gtk_overlay_add_overlay(GTK_OVERLAY(m_frame), view);
    gtk_widget_show_all(m_frame);
}

RuffleControl::~RuffleControl()
{
    // The browser takes its view out of the frame as it goes.
    m_browser.reset();
    // Gives back the reference sunk in the constructor.
    g_object_unref(m_frame);
}

// Paints nothing for a transparent zone, whose surroundings must show through, nor before a colour
// was set.
void RuffleControl::paintBackdrop(cairo_t* cr) const
{
    if (m_transparent || !m_hasBackground)
        return;
    // Splits 0xRRGGBB into the fractions cairo expects: 0xFF8000 gives red 1.0, green 0.502 and
    // blue 0.
    cairo_set_source_rgb(cr, ((m_rgb >> 16) & 0xFF) / 255.0, ((m_rgb >> 8) & 0xFF) / 255.0, (m_rgb & 0xFF) / 255.0);
    cairo_paint(cr);
}

std::string RuffleControl::hostPage() const
{
    // Fills in the one setting the page's script needs as a literal before it runs. The marker has
    // to stay in kHostPage: if find() did not meet it, replace() would throw std::out_of_range.
    std::string page = kHostPage;
    const std::string marker = "@TRANSPARENT@";
    page.replace(page.find(marker), marker.size(), m_transparent ? "true" : "false");
    return page;
}

GtkWidget* RuffleControl::widget()
{
    return m_frame;
}

// The one way to the page for the public calls. Before "ready" the page may not have defined
// window.vitrel yet, so the script waits in m_pending for onMessage() to run it.
void RuffleControl::send(const std::string& script)
{
    if (m_ready)
        m_browser->runScript(script);
    else
        m_pending.push_back(script);
}

void RuffleControl::setBackgroundColor(uint32_t rgb)
{
    // Room for "#", six digits and the terminating zero, and no more. The mask keeps the value to
    // six digits: 0x00FF00 becomes "#00ff00", while a set top byte would otherwise lengthen the
    // text and cut it short.
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%06x", rgb & 0xFFFFFF);
    m_background = colour;
    // The zone shows the colour at once: the engine's page takes seconds to come up, and until
    // then the view would show nothing, then its own white.
    m_rgb = rgb & 0xFFFFFF;
    m_hasBackground = true;
    // A transparent zone paints the colour nowhere, yet it is still kept and sent: the page
    // remembers it and leaves its own body unpainted.
    if (!m_transparent) {
        m_browser->setBackgroundColor(rgb);
        gtk_widget_queue_draw(m_frame);
    }
    send("vitrel.background(" + jsString(m_background) + ")");
}

// The page only stores the mode and hands it to the engine with the next load, so a movie already
// on show keeps its scale until loadMovie() or rewind().
void RuffleControl::setScale(const std::string& mode)
{
    m_scale = mode;
    send("vitrel.scale(" + jsString(mode) + ")");
}

bool RuffleControl::loadMovie(const std::string& path)
{
    // The path needs both a folder and a file name: "/media/a.swf" splits into "/media" and
    // "a.swf", while "a.swf" and "/media/" are refused before any state changes. For a file
    // directly in the root the part before the slash is empty, so "/" is mounted instead.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size())
        return false;
    // The movie reads its own folder (and the files it loads from there), nothing else.
    m_browser->mount().setFolder("/movie/", slash == 0 ? "/" : path.substr(0, slash));
    // The page sees only this address under /movie/, never the path on disk; the path is kept for
    // the log.
    m_movieUrl = m_browser->mount().uri("/movie/" + path.substr(slash + 1));
    m_moviePath = path;
    send("vitrel.load(" + jsString(m_movieUrl) + ")");
    // True means the movie was handed to the page or queued for it, not that it plays. Whether the
    // engine can run it turns out later, in an "unplayable:" message.
    return true;
}

// The page does not seek: it checks and loads the current movie again from its address. With no
// movie loaded yet it does nothing.
void RuffleControl::rewind()
{
    send("vitrel.rewind()");
}

// The page puts this behind any load still under way, so calling it right after loadMovie()
// applies to the new movie. It has no effect on a movie that is playing or that the engine gave up
// on.
void RuffleControl::play()
{
    send("vitrel.play()");
}

// Suspends the player but leaves it in the page, so that play() can resume it.
void RuffleControl::stopPlay()
{
    send("vitrel.stop()");
}

void RuffleControl::onMessage(const std::string& text)
{
    // The page posts this after its attempt to load the empty movie, even if that attempt failed,
    // since its queue catches errors and goes on.
    if (text == "ready") {
        m_ready = true;
        // The list is emptied before its scripts run, and m_ready is already set, so a call made
        // meanwhile goes straight to the page and no script is run twice.
        std::vector<std::string> pending;
        pending.swap(m_pending);
        for (const std::string& script : pending)
            m_browser->runScript(script);
    } else if (text == "shown") {
        // Posted when a real movie has loaded, not for the empty one that warms up the engine. The
        // callback is optional.
        if (m_shown)
            m_shown();
    } else if (text.rfind("unplayable:", 0) == 0) {
        // The 11 skips the length of "unplayable:", so only the reason is logged; the 6 below does
        // the same for "error:".
        writeDebugLog(g_szLogPrefix, " : The Flash movie %s cannot be played: %s", m_moviePath.c_str(), text.c_str() + 11);
    } else if (text.rfind("error:", 0) == 0) {
        writeDebugLog(g_szLogPrefix, " : Flash engine error: %s", text.c_str() + 6);
    }
}

void RuffleControl::onCrashed()
{
    // From here on send() queues again, until the reloaded page posts its own "ready".
    m_ready = false;
    // Scripts still waiting are dropped because the members already hold the latest colour, scale
    // and movie; kept, they would repeat what is queued below.
    m_pending.clear();
    // One reload in the control's lifetime: the flag is not cleared again, so a movie that brings
    // the engine down each time cannot cause an endless round of reloads.
    if (m_reloadedAfterCrash) {
        writeDebugLog(g_szLogPrefix, " : The Flash engine crashed again and stays empty");
        return;
    }
    m_reloadedAfterCrash = true;
    writeDebugLog(g_szLogPrefix, " : Loading the Flash engine again");
    // Once the page is back it is told again what it showed.
    if (!m_background.empty())
        m_pending.push_back("vitrel.background(" + jsString(m_background) + ")");
    // The scale has a default, so it is sent without a check, unlike the colour and the movie.
    // Colour and scale stand before the load, which passes them to the engine.
    m_pending.push_back("vitrel.scale(" + jsString(m_scale) + ")");
    if (!m_movieUrl.empty())
        m_pending.push_back("vitrel.load(" + jsString(m_movieUrl) + ")");
    // Comes last, so that the list is complete when "ready" arrives. The browser and its view are
    // the same as before, and the frame needs no change.
    m_browser->load(m_browser->mount().uri("/host.html"));
}
