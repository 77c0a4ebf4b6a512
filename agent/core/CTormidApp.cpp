#include "CTormidApp.h"

#include "AgentLog.h"
#include "CMainFrame.h"
#include "CTormidDoc.h"
#include "CTormidView.h"
#include "ViewMessages.h"

#include "control/EDID.h"

#include <platform/MessageLoop.h>
#include <platform/SingleInstanceLock.h>

#include <glib-unix.h>

#include <csignal>
#include <memory>

namespace {

struct SignalTargets {
    platform::WindowId frame = 0;
};

gboolean onBroadcastSignal(gpointer data) {
    auto* targets = static_cast<SignalTargets*>(data);
    platform::MessageLoop::postMessage(targets->frame, platform::Message::of(WM_COMMAND, ID_BROADCAST));
    return G_SOURCE_CONTINUE;
}

gboolean onEndSignal(gpointer data) {
    auto* targets = static_cast<SignalTargets*>(data);
    platform::MessageLoop::postMessage(targets->frame, platform::Message::of(WM_CLOSE));
    return G_SOURCE_CONTINUE;
}

}  // namespace

int CTormidApp::Run() {
    platform::SingleInstanceLock instance("Perivox");
    if (instance.alreadyExisted()) {
        agentLog(AgentTag::Perivox, "[INFO]\t%s is already exists (%x)", "Perivox", 0u);
        return 0;
    }
    if (!instance.held()) agentLog(AgentTag::Perivox, "[ERROR]\tPerivox: %s", instance.error().c_str());

    std::signal(SIGPIPE, SIG_IGN);  // a vanished peer is an error result, never the agent's end
    platform::MessageLoop& loop = platform::MessageLoop::current();

    // The signals are caught from here on; they act once the windows exist.
    SignalTargets targets;
    guint broadcastSource = g_unix_signal_add(SIGUSR1, onBroadcastSignal, &targets);
    guint termSource = g_unix_signal_add(SIGTERM, onEndSignal, &targets);
    guint intSource = g_unix_signal_add(SIGINT, onEndSignal, &targets);

    // The attached monitor's EDID is read once, before anything runs (not on the first scan reply).
    getEDIDModelName();

    auto doc = std::make_unique<CTormidDoc>();
    CMainFrame frame;
    CTormidView view(*doc);
    view.setMainWindow(frame.id());
    targets = SignalTargets{frame.id()};

    int exitCode = 1;
    if (view.OnInitialUpdate()) exitCode = loop.run();

    g_source_remove(broadcastSource);
    g_source_remove(termSource);
    g_source_remove(intSource);
    // The document's workers (scan, diagnosis, serial reader) still call the view: end the
    // view's own threads first, then the document, and the view last.
    view.shutdown();
    doc.reset();
    return exitCode;
}
