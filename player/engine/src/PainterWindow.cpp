#include "engine/PainterWindow.h"

#include <gtk/gtk.h>

#include "engine/CPainter.h"
#include "engine/DebugLog.h"
#include "platform/MessageLoop.h"
#include "platform/Window.h"
#include "platform/RemoteWindow.h"

namespace lumora {

struct PainterWindow::Impl {
    explicit Impl(CPainter& p) : painter(p), loop(platform::MessageLoop::current()) {}
    ~Impl() {
        loop.setThreadHandler({});
        if (toplevel) gtk_widget_destroy(toplevel);
    }

    std::int64_t handle(const platform::Message& message) {
        switch (message.msg) {
        case platform::WM_COPYDATA:
            return painter.OnCopyData(message.data.data(), message.data.size());
        case platform::WM_TIMER:
            painter.OnTimer(static_cast<unsigned>(message.wParam));
            return 0;
        case WM_SYNCMSG:
            return painter.OnSyncMsg(message.wParam);
        default:
            return 0;
        }
    }

    CPainter& painter;
    platform::MessageLoop& loop;
    std::unique_ptr<platform::Window> window;
    GtkWidget* toplevel = nullptr;
};

PainterWindow::PainterWindow(CPainter& painter) : m_impl(std::make_unique<Impl>(painter)) {
    Impl& impl = *m_impl;
    impl.window = std::make_unique<platform::Window>([&impl](const platform::Message& m) { return impl.handle(m); });
    impl.loop.setThreadHandler([&impl](const platform::Message& m) {
        impl.painter.PreTranslateMessage(m.msg, m.wParam, m.lParam);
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
    gtk_css_provider_load_from_data(css, "window { background-color: #000000; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(impl.toplevel), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    // Closing the window by hand is not how a player ends; it ignores the request.
    g_signal_connect(impl.toplevel, "delete-event", G_CALLBACK(gtk_true), nullptr);
    return true;
}

bool PainterWindow::SendCopyData(const std::string& title, uint64_t dwData, const std::string& text) {
    return platform::RemoteWindow::send(title, platform::Message::copyData(dwData, text)).has_value();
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

int PainterWindow::Run() {
    // Mapped only now, so that the first request to the channel manager does not wait for it.
    if (m_impl->toplevel) gtk_widget_show(m_impl->toplevel);
    return m_impl->loop.run();
}

void PainterWindow::Quit(int exitCode) { m_impl->loop.postQuit(exitCode); }

}  // namespace lumora
