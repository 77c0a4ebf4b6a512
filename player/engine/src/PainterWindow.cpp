#include "engine/PainterWindow.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "engine/CPainter.h"
#include "engine/DebugLog.h"
#include "engine/PlayerGlobals.h"
#include "engine/RootKeyWatch.h"
#include "ZoneWindow.h"
#include "platform/MessageLoop.h"
#include "platform/Window.h"
#include "platform/RemoteWindow.h"

// Xlib last: its macros (None, Status, ...) clash with names above.
#include <cairo-xlib.h>
#include <gdk/gdkx.h>

namespace lumora {

namespace {
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr guint kLastFrameHoldMs = 3000;
// How long an ending player gives the reports still under way to be answered.
constexpr guint kExitGraceMs = 1000;

// The sends whose reply has not come yet; shared with their callbacks, which may come late.
struct Outstanding {
    std::atomic<int> count{0};
    std::function<void()> whenNone;  // main thread only
};
}  // namespace

struct PainterWindow::Impl {
    explicit Impl(CPainter& p) : painter(p), loop(platform::MessageLoop::current()) {}
    ~Impl() {
        loop.setThreadHandler({});
        outstanding->whenNone = nullptr;
        if (quitGrace) g_source_remove(quitGrace);
        for (GtkWidget* box : boxes) g_signal_handlers_disconnect_by_data(box, this);
        boxes.clear();
        releaseCurtain();
        if (aboutBox) gtk_widget_destroy(aboutBox);
        if (toplevel) gtk_widget_destroy(toplevel);
    }

    std::int64_t handle(const platform::Message& message) {
        // An ending player takes nothing more while its last reports go out.
        if (quitting) return 0;
        switch (message.msg) {
        case platform::WM_COPYDATA:
            return painter.OnCopyData(message.data.data(), message.data.size());
        case platform::WM_TIMER:
            painter.OnTimer(static_cast<unsigned>(message.wParam));
            return 0;
        case WM_SYNCMSG:
            return painter.OnSyncMsg(message.wParam);
        case WM_KEYHOOK:
            painter.OnKeyHook(static_cast<unsigned>(message.wParam));
            return 0;
        case WM_COMMAND:
            painter.OnCommand(static_cast<unsigned>(message.wParam & 0xFFFF));
            return 0;
        case WM_CLOSE:
            painter.OnDestroy();
            return 0;
        case platform::WM_KEYDOWN:
            // A key posted to the window goes through the loop's filter as on the desktop.
            painter.PreTranslateMessage(message.msg, message.wParam, message.lParam);
            return 0;
        default:
            return 0;
        }
    }

    // The focused window's keys count only where the display's keys cannot be watched; otherwise
    // the watch has reported them already.
    static gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        unsigned key = RootKeyWatch::VirtualKeyOf(event->keyval);
        if (key && !impl->keys.Active()) impl->painter.OnKeyHook(key);
        return key != 0;
    }
    static gboolean onMouse(GtkWidget*, GdkEvent*, gpointer) { return g_bBlockMouse ? TRUE : FALSE; }

    void onRealize() {
        applyCursor();
        // A frame goes to the X server as soon as it is painted. Left in the output buffer, it
        // waits for the frame's after-paint work or the next round trip, at times several
        // milliseconds: players that start a canvas together must also show it together.
        GdkWindow* window = gtk_widget_get_window(toplevel);
        g_signal_connect_object(gdk_window_get_frame_clock(window), "paint",
                                G_CALLBACK(+[](GdkFrameClock*, GdkWindow* painted) {
                                    gdk_display_flush(gdk_window_get_display(painted));
                                }),
                                window, G_CONNECT_AFTER);
    }

    void applyCursor() {
        if (!toplevel) return;
        GdkWindow* window = gtk_widget_get_window(toplevel);
        if (!window) return;
        GdkCursor* cursor = cursorVisible ? nullptr
                                          : gdk_cursor_new_for_display(gdk_window_get_display(window), GDK_BLANK_CURSOR);
        gdk_window_set_cursor(window, cursor);
        if (cursor) g_object_unref(cursor);
    }

    static gboolean drawCurtain(GtkWidget*, cairo_t* cr, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        if (impl->curtainPicture) {
            cairo_set_source_surface(cr, impl->curtainPicture, 0, 0);
            cairo_paint(cr);
        }
        return TRUE;
    }

    // A box of the player (a notice, the about box) lies above the player's window. Keep-above
    // is a hint for a window manager: on a bare X server nothing reads it, and the player window,
    // raised after the box was mapped (the standby screen that follows a notice), would cover it.
    // So the boxes are raised again whenever the player window is.
    void keepAbove(GtkWidget* box) {
        gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
        boxes.push_back(box);
        g_signal_connect(box, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer self) {
                             auto& list = static_cast<Impl*>(self)->boxes;
                             list.erase(std::remove(list.begin(), list.end(), gone), list.end());
                         }),
                         this);
    }
    void raiseBoxes() {
        for (GtkWidget* box : boxes)
            if (GdkWindow* window = gtk_widget_get_window(box); window && gtk_widget_get_mapped(box))
                gdk_window_raise(window);
    }

    void releaseCurtain() {
        if (curtainTimeout) g_source_remove(curtainTimeout);
        curtainTimeout = 0;
        if (curtain) gtk_widget_destroy(curtain);
        curtain = nullptr;
        if (curtainPicture) cairo_surface_destroy(curtainPicture);
        curtainPicture = nullptr;
    }

    CPainter& painter;
    platform::MessageLoop& loop;
    std::unique_ptr<platform::Window> window;
    RootKeyWatch keys{[this](unsigned key) { painter.OnKeyHook(key); }};
    GtkWidget* toplevel = nullptr;
    GtkWidget* layout = nullptr;
    GtkWidget* curtain = nullptr;  // the last frame of the canvas that is closing
    cairo_surface_t* curtainPicture = nullptr;
    guint curtainTimeout = 0;
    bool cursorVisible = true;
    std::shared_ptr<Outstanding> outstanding = std::make_shared<Outstanding>();
    bool quitting = false;
    int quitCode = 0;
    guint quitGrace = 0;

    void endLoop() {
        outstanding->whenNone = nullptr;
        if (quitGrace) g_source_remove(quitGrace);
        quitGrace = 0;
        loop.postQuit(quitCode);
    }
    GtkWidget* aboutBox = nullptr;  // the about box while it is open
    std::vector<GtkWidget*> boxes;  // the boxes on screen, kept above the player's window
};

PainterWindow::PainterWindow(CPainter& painter) : m_impl(std::make_unique<Impl>(painter)) {
    Impl& impl = *m_impl;
    impl.window = std::make_unique<platform::Window>([&impl](const platform::Message& m) { return impl.handle(m); });
    impl.loop.setThreadHandler([&impl](const platform::Message& m) {
        if (!impl.quitting) impl.painter.PreTranslateMessage(m.msg, m.wParam, m.lParam);
    });
}

PainterWindow::~PainterWindow() = default;

bool PainterWindow::Create(const std::string& title) {
    Impl& impl = *m_impl;
    if (!impl.window->setTitle(title)) {
        writeDebugLog(g_szLogPrefix, "Can't listen as %s: %s", title.c_str(), impl.window->endpointError().c_str());
        return false;
    }
    impl.toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(impl.toplevel), title.c_str());
    gtk_window_set_decorated(GTK_WINDOW(impl.toplevel), FALSE);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window, layout { background-color: #000000; }", -1, nullptr);
    impl.layout = gtk_layout_new(nullptr, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(impl.toplevel), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_provider(gtk_widget_get_style_context(impl.layout), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_container_add(GTK_CONTAINER(impl.toplevel), impl.layout);
    gtk_widget_show(impl.layout);
    gtk_widget_add_events(impl.toplevel, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                             GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK);
    g_signal_connect(impl.toplevel, "key-press-event", G_CALLBACK(Impl::onKey), &impl);
    impl.keys.Start();
    for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event", "scroll-event"})
        g_signal_connect(impl.toplevel, signal, G_CALLBACK(Impl::onMouse), nullptr);
    g_signal_connect_swapped(impl.toplevel, "realize", G_CALLBACK(+[](Impl* self) { self->onRealize(); }), &impl);
    // Closing the window by hand is not how a player ends; it ignores the request.
    g_signal_connect(impl.toplevel, "delete-event", G_CALLBACK(gtk_true), nullptr);
    return true;
}

void PainterWindow::SendCopyData(const std::string& title, uint64_t dwData, const std::string& text,
                                 std::function<void(bool answered)> onDone) {
    // The reply comes back to the main loop whichever thread sends.
    std::shared_ptr<Outstanding> outstanding = m_impl->outstanding;
    ++outstanding->count;
    platform::RemoteWindow::sendAsync(
        title, platform::Message::copyData(dwData, text), platform::RemoteWindow::kDefaultTimeout,
        [onDone = std::move(onDone), outstanding](std::optional<std::int64_t> result) {
            if (onDone) onDone(result.has_value());
            if (--outstanding->count == 0 && outstanding->whenNone) std::exchange(outstanding->whenNone, nullptr)();
        },
        m_impl->loop.context());
}

bool PainterWindow::Post(const std::string& title, unsigned msg, uint64_t wParam, int64_t lParam) {
    return platform::RemoteWindow::post(title, platform::Message::of(msg, wParam, lParam));
}

void PainterWindow::PostToSelf(unsigned msg, uint64_t wParam, int64_t lParam) {
    platform::MessageLoop::postThreadMessage(m_impl->loop.threadId(), platform::Message::of(msg, wParam, lParam));
}

void PainterWindow::SetTimer(unsigned id, unsigned milliseconds) { m_impl->window->setTimer(id, milliseconds); }

void PainterWindow::KillTimer(unsigned id) { m_impl->window->killTimer(id); }

void PainterWindow::MoveTo(const stRect& rect) {
    GtkWidget* toplevel = m_impl->toplevel;
    if (!toplevel || rect.right <= rect.left || rect.bottom <= rect.top) return;
    gtk_window_move(GTK_WINDOW(toplevel), rect.left, rect.top);
    gtk_window_resize(GTK_WINDOW(toplevel), rect.right - rect.left, rect.bottom - rect.top);
}

GtkLayout* PainterWindow::Layout() const { return GTK_LAYOUT(m_impl->layout); }

platform::ThreadId PainterWindow::MainThread() const { return m_impl->loop.threadId(); }

void PainterWindow::Show() {
    if (!m_impl->toplevel) return;
    gtk_widget_show(m_impl->toplevel);
    gtk_window_present(GTK_WINDOW(m_impl->toplevel));
    m_impl->raiseBoxes();
    m_impl->applyCursor();
}

void PainterWindow::Hide() {
    if (m_impl->toplevel) gtk_widget_hide(m_impl->toplevel);
}

bool PainterWindow::IsVisible() const { return m_impl->toplevel && gtk_widget_get_visible(m_impl->toplevel); }

void PainterWindow::SetCursorVisible(bool visible) {
    m_impl->cursorVisible = visible;
    m_impl->applyCursor();
}

void PainterWindow::ShowTimedNotice(const std::string& text, const std::string& caption, unsigned milliseconds) {
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                            GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    m_impl->keepAbove(box);
    g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    // The box closes itself; the weak reference notices when it was closed by hand first.
    GtkWidget** held = new GtkWidget*(box);
    g_object_add_weak_pointer(G_OBJECT(box), reinterpret_cast<gpointer*>(held));
    g_timeout_add(milliseconds, +[](gpointer data) -> gboolean {
        GtkWidget** boxRef = static_cast<GtkWidget**>(data);
        if (*boxRef) {
            g_object_remove_weak_pointer(G_OBJECT(*boxRef), reinterpret_cast<gpointer*>(boxRef));
            gtk_widget_destroy(*boxRef);
        }
        delete boxRef;
        return G_SOURCE_REMOVE;
    }, held);
    gtk_widget_show(box);
}

void PainterWindow::ShowAboutBox(const std::string& caption, const std::string& text) {
    Impl& impl = *m_impl;
    if (impl.aboutBox) {
        gtk_window_present(GTK_WINDOW(impl.aboutBox));
        return;
    }
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                            GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    impl.keepAbove(box);
    g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    // Cleared when the box goes, however it is closed.
    impl.aboutBox = box;
    g_object_add_weak_pointer(G_OBJECT(box), reinterpret_cast<gpointer*>(&impl.aboutBox));
    gtk_widget_show(box);
}

void PainterWindow::HoldLastFrame() {
    Impl& impl = *m_impl;
    impl.releaseCurtain();
    if (!impl.toplevel || !gtk_widget_get_mapped(impl.toplevel)) return;
    GdkWindow* window = gtk_widget_get_window(impl.toplevel);
    const int width = gdk_window_get_width(window), height = gdk_window_get_height(window);
    if (width <= 0 || height <= 0) return;
    // A copy of what the X server shows, made and kept in the server (no picture crosses the
    // connection); a window source includes the zones' own windows.
    Display* display = GDK_WINDOW_XDISPLAY(window);
    Visual* visual = gdk_x11_visual_get_xvisual(gdk_window_get_visual(window));
    cairo_surface_t* shown = cairo_xlib_surface_create(display, GDK_WINDOW_XID(window), visual, width, height);
    impl.curtainPicture = cairo_surface_create_similar(shown, CAIRO_CONTENT_COLOR, width, height);
    cairo_t* cr = cairo_create(impl.curtainPicture);
    cairo_set_source_surface(cr, shown, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(shown);
    if (cairo_surface_status(impl.curtainPicture) != CAIRO_STATUS_SUCCESS) {
        impl.releaseCurtain();
        return;
    }
    impl.curtain = gtk_drawing_area_new();
    gtk_widget_set_size_request(impl.curtain, width, height);
    g_signal_connect(impl.curtain, "draw", G_CALLBACK(Impl::drawCurtain), &impl);
    gtk_layout_put(GTK_LAYOUT(impl.layout), impl.curtain, 0, 0);
    gtk_widget_show(impl.curtain);
    // A message overlay stays above it, alive.
    ZoneWindow::raiseTopmost(GTK_LAYOUT(impl.layout));
    // However the change ends, the frame does not stay longer than this.
    impl.curtainTimeout = g_timeout_add(kLastFrameHoldMs, +[](gpointer self) -> gboolean {
        auto* impl = static_cast<Impl*>(self);
        impl->curtainTimeout = 0;
        impl->releaseCurtain();
        return G_SOURCE_REMOVE;
    }, &impl);
}

void PainterWindow::ReleaseLastFrame() { m_impl->releaseCurtain(); }

void PainterWindow::Destroy() {
    Impl& impl = *m_impl;
    impl.releaseCurtain();
    if (impl.toplevel) {
        gtk_widget_destroy(impl.toplevel);
        impl.toplevel = nullptr;
        impl.layout = nullptr;
    }
    impl.window->setTitle("");
}

int PainterWindow::Run() { return m_impl->loop.run(); }

void PainterWindow::Quit(int exitCode) {
    Impl& impl = *m_impl;
    if (impl.quitting) return;
    impl.quitting = true;
    impl.quitCode = exitCode;
    if (impl.outstanding->count == 0) {
        impl.endLoop();
        return;
    }
    // The reports of the last moments (the schedule's end, "3Doff") still go out: the loop runs on
    // until they are answered or the grace is over.
    impl.outstanding->whenNone = [&impl] { impl.endLoop(); };
    impl.quitGrace = g_timeout_add(kExitGraceMs, +[](gpointer self) -> gboolean {
        auto* impl = static_cast<Impl*>(self);
        impl->quitGrace = 0;
        impl->endLoop();
        return G_SOURCE_REMOVE;
    }, &impl);
}

}  // namespace lumora
