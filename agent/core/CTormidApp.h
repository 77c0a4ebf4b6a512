#pragma once
// The agent application: one instance per PC (named lock "Perivox"), the document, the hidden
// main frame and the view on one main loop. SIGUSR1 stands in for the frame's hidden menu
// command "Broadcast"; SIGTERM and SIGINT close the main window.

class CTormidApp {
public:
    // Runs the agent; the process's exit code.
    int Run();
};
