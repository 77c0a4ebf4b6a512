/*
 * Shows short notices and Yes/No/Cancel questions in GTK windows that only the main loop's thread
 * touches. Other threads call the public methods, which take an id and post a job to the loop; the
 * job opens the display, builds the window and files it under that id. Notices return at once, the
 * reading notice waits a limited time for its first draw, and a question blocks its thread until
 * an answer arrives through a promise. Shutdown marks the shared state as ended, answers the
 * waiting questions with Cancel and destroys the windows; jobs still queued then do nothing.
 */
#include "CAgentPopups.h"

#include "AgentLog.h"

#include <gtk/gtk.h>

#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

const char* const CAgentPopups::kReadingText =
    "Reading files from USB drive. \nPlease wait until the content is played.";

namespace {

// Arial 10 (fontconfig gives its metric twin where Arial is not installed), black on the light
// grey of a dialog, with a thin frame so that the pop-up stands out on any picture.
constexpr const char* kStyle =
    "window.vitrel-popup, window.vitrel-popup * { font-family: Arial; font-size: 10pt; }"
    "window.vitrel-popup { background-color: #f0f0f0; border: 1px solid #646464; }"
    "window.vitrel-popup label { color: #000000; }"
    "window.vitrel-popup label.caption { font-weight: bold; }";

constexpr int kMargin = 16;

const char* answerName(CAgentPopups::Answer answer) {
    switch (answer) {
        case CAgentPopups::Answer::Yes: return "Yes";
        case CAgentPopups::Answer::No: return "No";
        case CAgentPopups::Answer::Cancel: return "Cancel";
        case CAgentPopups::Answer::NoScreen: break;
    }
    return "nobody to ask";
}

}  // namespace

// Held by shared_ptr in each job and button handler as well as in the object, so a job that runs
// late still finds valid state after CAgentPopups itself is gone.
struct CAgentPopups::State {
    // Kept without a reference of its own, so the context has to outlive the pop-ups.
    GMainContext* context = nullptr;
    std::thread::id loopThread;

    std::mutex mutex;  // guards the three members below
    bool ended = false;
    // Starts at 1 because 0 stands for "no pop-up": showReading returns it and close ignores it.
    PopupId nextId = 1;
    // An entry is removed under the lock in the same step that sets its promise, so each promise
    // is set at most once.
    std::map<PopupId, std::shared_ptr<std::promise<Answer>>> questions;  // askers still waiting

    // The loop's thread only.
    std::map<PopupId, GtkWidget*> windows;
    // Limits the log to one line per run of failures; a successful opening clears it again.
    bool noDisplayLogged = false;
    // Tells shutdown whether there can be a display to flush.
    bool displayUsed = false;

    bool hasEnded() {
        std::lock_guard<std::mutex> lock(mutex);
        return ended;
    }
    PopupId newId() {
        std::lock_guard<std::mutex> lock(mutex);
        return nextId++;
    }
    bool onLoopThread() const { return std::this_thread::get_id() == loopThread; }
};

namespace {

using State = CAgentPopups::State;
using StatePtr = std::shared_ptr<State>;

// Owned by the source or signal it is attached to, whose destroy callback deletes it whether or
// not the work ran.
struct Job {
    StatePtr state;
    std::function<void()> work;
};

// Runs `work` from `source` on the loop (unless the agent has ended by then).
void attach(GSource* source, const StatePtr& state, std::function<void()> work) {
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            Job* job = static_cast<Job*>(data);
            // Checked again when the job runs, since shutdown may have come after it was posted.
            if (!job->state->hasEnded()) job->work();
            return G_SOURCE_REMOVE;
        },
        new Job{state, std::move(work)}, [](gpointer data) { delete static_cast<Job*>(data); });
    g_source_attach(source, state->context);
    // The context now holds its own reference; dropping ours lets the source, and its Job with it,
    // be freed once it has run.
    g_source_unref(source);
}

// Runs `work` on the loop, never inline (a worker must not touch the windows). False when the
// agent has ended: nothing runs.
bool post(const StatePtr& state, std::function<void()> work) {
    if (state->hasEnded()) return false;
    GSource* source = g_idle_source_new();
    // Idle sources normally run behind redrawing; the default priority keeps a busy screen from
    // delaying a pop-up.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    attach(source, state, std::move(work));
    return true;
}

// Opens the display for the first pop-up and keeps it (GTK 3 does not draw every widget again on a
// display opened anew after one was closed). GTK keeps the process's locale as it is (other
// threads format and parse numbers) and draws on X11 only.
bool openDisplay(State& state) {
    static bool prepared = false;
    static GdkScreen* styled = nullptr;
    // Both calls take effect only before GTK is initialised, hence ahead of gtk_init_check and
    // once per process.
    if (!prepared) {
        gtk_disable_setlocale();
        gdk_set_allowed_backends("x11");
        prepared = true;
    }
    // Unlike gtk_init, this returns false without a display instead of ending the process. Each
    // pop-up tries again, so a display that appears later is still used.
    if (!gtk_init_check(nullptr, nullptr)) {
        if (!state.noDisplayLogged) {
            const char* name = g_getenv("DISPLAY");
            agentLog(AgentTag::Perivox, "[ERROR]\tthe display \"%s\" cannot be opened: pop-ups go to the log only",
                     name ? name : "");
        }
        state.noDisplayLogged = true;
        return false;
    }
    state.noDisplayLogged = false;
    state.displayUsed = true;
    GdkScreen* screen = gdk_screen_get_default();
    // The style belongs to the screen, so it is added once per screen; adding it for each pop-up
    // would pile up providers. The screen keeps its own reference to the provider.
    if (screen != styled) {
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
        gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
        styled = screen;
    }
    return true;
}

// An id without a window is normal: the display did not open, or a button or timer closed the
// window before. The entry leaves the map before the window is destroyed, so the map never holds a
// dead pointer.
void closeWindow(const StatePtr& state, CAgentPopups::PopupId id) {
    auto it = state->windows.find(id);
    if (it == state->windows.end()) return;
    GtkWidget* window = it->second;
    state->windows.erase(it);
    gtk_widget_destroy(window);
}

// The first answer wins. A later one finds no entry and returns, where a second set_value would
// throw.
void resolve(State& state, CAgentPopups::PopupId id, CAgentPopups::Answer answer) {
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = state.questions.find(id);
    if (it == state.questions.end()) return;
    it->second->set_value(answer);
    state.questions.erase(it);
}

GtkWidget* popupWindow(GtkWindowType type, const std::string& title) {
    GtkWidget* window = gtk_window_new(type);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    // A window that cannot be resized takes the size its content asks for, so long texts need no
    // measuring.
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_style_context_add_class(gtk_widget_get_style_context(window), "vitrel-popup");
    return window;
}

GtkWidget* staticText(const std::string& text) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    return label;
}

// A pop-up of one static text: an override-redirect window, which window managers leave alone
// and keep above the managed windows, and which never takes the keyboard from the player.
GtkWidget* textPopup(const std::string& text) {
    GtkWidget* window = popupWindow(GTK_WINDOW_POPUP, text);
    GtkWidget* label = staticText(text);
    g_object_set(label, "margin", kMargin, nullptr);
    gtk_container_add(GTK_CONTAINER(window), label);
    return window;
}

// One object per signal connection, freed with that connection; sharing one between two handlers
// would delete it twice.
struct ButtonAnswer {
    StatePtr state;
    CAgentPopups::PopupId id;
    CAgentPopups::Answer answer;
};

// Both steps are needed: destroying the window does not answer the question, and the asker would
// wait on.
void answerAndClose(const StatePtr& state, CAgentPopups::PopupId id, CAgentPopups::Answer answer) {
    resolve(*state, id, answer);
    closeWindow(state, id);
}

void addAnswerButton(GtkWidget* row, const char* mnemonic, const StatePtr& state, CAgentPopups::PopupId id,
                     CAgentPopups::Answer answer) {
    // The underscore marks the letter that works with Alt.
    GtkWidget* button = gtk_button_new_with_mnemonic(mnemonic);
    gtk_widget_set_size_request(button, 80, -1);
    g_signal_connect_data(
        button, "clicked",
        G_CALLBACK(+[](GtkButton*, gpointer data) {
            auto* a = static_cast<ButtonAnswer*>(data);
            answerAndClose(a->state, a->id, a->answer);
        }),
        new ButtonAnswer{state, id, answer}, [](gpointer data, GClosure*) { delete static_cast<ButtonAnswer*>(data); },
        GConnectFlags(0));
    gtk_box_pack_start(GTK_BOX(row), button, FALSE, FALSE, 0);
}

// The question box: a dialog that takes the keyboard (Alt+Y, Alt+N, Alt+C; Escape or closing it
// is Cancel).
GtkWidget* questionBox(const StatePtr& state, CAgentPopups::PopupId id, const std::string& caption,
                       const std::string& text) {
    GtkWidget* window = popupWindow(GTK_WINDOW_TOPLEVEL, caption);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    g_object_set(column, "margin", kMargin, nullptr);
    GtkWidget* heading = staticText(caption);
    gtk_style_context_add_class(gtk_widget_get_style_context(heading), "caption");
    gtk_box_pack_start(GTK_BOX(column), heading, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), staticText(text), FALSE, FALSE, 0);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(row, GTK_ALIGN_END);
    gtk_widget_set_margin_top(row, 8);
    addAnswerButton(row, "_Yes", state, id, CAgentPopups::Answer::Yes);
    addAnswerButton(row, "_No", state, id, CAgentPopups::Answer::No);
    addAnswerButton(row, "_Cancel", state, id, CAgentPopups::Answer::Cancel);
    gtk_box_pack_start(GTK_BOX(column), row, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), column);

    auto* cancel = new ButtonAnswer{state, id, CAgentPopups::Answer::Cancel};
    g_signal_connect_data(
        window, "key-press-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
            // FALSE passes other keys on, without which the Alt letters and moving between buttons
            // would stop working.
            if (event->keyval != GDK_KEY_Escape) return FALSE;
            auto* a = static_cast<ButtonAnswer*>(data);
            answerAndClose(a->state, a->id, a->answer);
            return TRUE;
        }),
        cancel, [](gpointer data, GClosure*) { delete static_cast<ButtonAnswer*>(data); }, GConnectFlags(0));
    g_signal_connect_data(
        window, "delete-event",
        G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            auto* a = static_cast<ButtonAnswer*>(data);
            answerAndClose(a->state, a->id, CAgentPopups::Answer::Cancel);
            // TRUE keeps GTK from destroying the window itself, as answerAndClose has already done
            // so.
            return TRUE;
        }),
        new ButtonAnswer{state, id, CAgentPopups::Answer::Cancel},
        [](gpointer data, GClosure*) { delete static_cast<ButtonAnswer*>(data); }, GConnectFlags(0));
    return window;
}

}  // namespace

// Must run on the thread that runs the loop, because that thread's id is what onLoopThread
// compares with.
CAgentPopups::CAgentPopups(GMainContext* context) : m_state(std::make_shared<State>()) {
    m_state->context = context;
    m_state->loopThread = std::this_thread::get_id();
}

CAgentPopups::~CAgentPopups() { shutdown(); }

// Callable from any thread and returns without waiting. Without a display, or after shutdown, the
// log line is all that remains of the message.
void CAgentPopups::showMessage(const std::string& text, std::chrono::milliseconds life) {
    agentLog(AgentTag::Perivox, "[STATUS]\tpopup (%lld ms): %s", static_cast<long long>(life.count()), text.c_str());
    StatePtr state = m_state;
    PopupId id = state->newId();
    post(state, [state, id, text, life] {
        if (!openDisplay(*state)) return;
        GtkWidget* window = textPopup(text);
        state->windows[id] = window;
        gtk_widget_show_all(window);
        // Its own timer closes it, counted from when it is shown.
        attach(g_timeout_source_new(static_cast<guint>(life.count())), state, [state, id] { closeWindow(state, id); });
    });
}

// Holds the caller back until the text is really on the screen, for at most kShowWait. The id is
// returned even when the window was not drawn in time or no display opened, and close accepts it
// in either case.
CAgentPopups::PopupId CAgentPopups::showReading() {
    agentLog(AgentTag::Perivox, "[STATUS]\tpopup: %s", kReadingText);
    StatePtr state = m_state;
    if (state->onLoopThread()) return 0;  // it could not wait for its own window
    PopupId id = state->newId();
    // Set once the window has been drawn (or cannot be); dropped unrun, it breaks, which also
    // wakes us.
    auto shown = std::make_shared<std::promise<void>>();
    std::future<void> onScreen = shown->get_future();
    post(state, [state, id, shown] {
        if (!openDisplay(*state)) {
            // Without a display there will be no draw, so the caller is released now instead of
            // waiting out the limit.
            shown->set_value();
            return;
        }
        GtkWidget* window = textPopup(kReadingText);
        state->windows[id] = window;
        // After the first draw, once the frame it belongs to has gone out (a lower priority
        // than the frame's own work).
        auto* drawn = new Job{state, [shown] {
                                  try {
                                      // A second set_value would throw, and an exception must not
                                      // pass through GLib's C code.
                                      shown->set_value();
                                  } catch (const std::future_error&) {
                                  }
                              }};
        g_signal_connect_data(
            window, "draw",
            G_CALLBACK(+[](GtkWidget* widget, cairo_t*, gpointer data) -> gboolean {
                auto* job = static_cast<Job*>(data);
                GSource* after = g_idle_source_new();
                g_source_set_priority(after, G_PRIORITY_LOW);
                // attach copies the state and the work, so the follow-up does not depend on the
                // Job that the next line gives up.
                attach(after, job->state, job->work);
                // Only the first draw counts; otherwise each redraw would queue another follow-up.
                g_signal_handlers_disconnect_by_data(widget, data);
                return FALSE;
            }),
            drawn, [](gpointer data, GClosure*) { delete static_cast<Job*>(data); }, G_CONNECT_AFTER);
        gtk_widget_show_all(window);
    });
    // Gives up our own share of the promise. If the job is dropped unrun, the last share goes with
    // it and the future becomes ready; holding on here would mean waiting the full limit.
    shown.reset();
    // A broken promise also counts as ready, and as get() is not called it raises nothing here.
    if (onScreen.wait_for(kShowWait) != std::future_status::ready)
        agentLog(AgentTag::Perivox, "[ERROR]\tthe pop-up was not shown within %lld ms; the copy goes on",
                 static_cast<long long>(kShowWait.count()));
    return id;
}

void CAgentPopups::close(PopupId id) {
    if (id == 0) return;
    StatePtr state = m_state;
    // Posted with the same priority as the job that shows the window, and after it, so even a
    // window that came late is closed.
    post(state, [state, id] { closeWindow(state, id); });
}

// Waits without a time limit for a button, Escape or shutdown, so the calling thread must be one
// that may block. NoScreen means that nobody could be asked, which is different from a user's
// Cancel.
CAgentPopups::Answer CAgentPopups::ask(const std::string& caption, const std::string& text) {
    StatePtr state = m_state;
    if (state->hasEnded()) return Answer::Cancel;
    agentLog(AgentTag::Perivox, "[STATUS]\t%s: %s", caption.c_str(), text.c_str());
    // The loop's thread would wait for a click that only it can deliver.
    if (state->onLoopThread()) {
        agentLog(AgentTag::Perivox, "[ERROR]\ta question cannot wait on the main loop: not asked");
        return Answer::NoScreen;
    }
    auto answer = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answered = answer->get_future();
    PopupId id;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Tested again under the lock that shutdown takes: either the question is registered in
        // time for shutdown to cancel it, or it is not registered at all.
        if (state->ended) return Answer::Cancel;
        // Taken directly, because newId would lock the same non-recursive mutex again and hang.
        id = state->nextId++;
        state->questions[id] = answer;
    }
    answer.reset();
    bool posted = post(state, [state, id, caption, text] {
        if (!openDisplay(*state)) {
            resolve(*state, id, Answer::NoScreen);
            return;
        }
        GtkWidget* window = questionBox(state, id, caption, text);
        state->windows[id] = window;
        gtk_widget_show_all(window);
        gtk_window_present(GTK_WINDOW(window));
    });
    // post refuses only once shutdown has set ended, and shutdown cancels the questions under that
    // same lock, so resolve then finds no entry and the answer is already there.
    if (!posted) resolve(*state, id, Answer::Cancel);
    Answer result = answered.get();
    agentLog(AgentTag::Perivox, "[STATUS]\t%s: %s", caption.c_str(), answerName(result));
    return result;
}

// Has to run on the loop's thread, since it destroys windows directly instead of posting. A second
// call, such as the destructor's after an explicit one, returns at once.
void CAgentPopups::shutdown() {
    State& state = *m_state;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.ended) return;
        state.ended = true;
        // Wakes each blocked asker with Cancel, so no worker is left waiting for a loop that may
        // not run again.
        for (auto& [id, waiting] : state.questions) waiting->set_value(Answer::Cancel);
        state.questions.clear();
    }
    // gtk_widget_destroy sends no delete-event, so no handler changes the map during this loop.
    for (auto& [id, window] : state.windows) gtk_widget_destroy(window);
    state.windows.clear();
    // The destroy requests sit in a buffer that the loop would normally send; flushing sends them
    // even if it does not run again.
    if (state.displayUsed)
        if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);  // the windows go now
}
