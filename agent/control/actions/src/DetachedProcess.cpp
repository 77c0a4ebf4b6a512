#include "actions/DetachedProcess.h"

#include <glib.h>

bool startDetached(const std::vector<std::string>& argv, std::string& error,
                   const platform::ChildProcess::Options& options, std::function<void(int)> onExit) {
    // Destroying a ChildProcess kills its child, so the object stays alive until the child has
    // ended; at the agent's end it is simply left behind and the child goes on.
    auto* child = new platform::ChildProcess;
    if (!child->start(argv, options)) {
        error = child->error();
        delete child;
        return false;
    }
    child->watch(g_main_context_default(), [child, onExit = std::move(onExit)](platform::ChildProcess& ended) {
        if (onExit) onExit(ended.exitCode());
        // Not from inside the object's own callback: on the next turn of the loop.
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE,
                        [](gpointer data) -> gboolean {
                            delete static_cast<platform::ChildProcess*>(data);
                            return G_SOURCE_REMOVE;
                        },
                        child, nullptr);
    });
    return true;
}
