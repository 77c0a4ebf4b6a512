#pragma once
// The agent application: one instance per PC (named lock "Perivox"), the document, the hidden
// main frame and the view on one main loop. SIGUSR1 gives the frame its hidden menu command
// "Broadcast" (as WM_COMMAND 32776 to the window "Halvex" does); SIGTERM and SIGINT close the
// main window.

class CTormidApp {
public:
    // Runs the agent; the process's exit code.
    int Run();
};
