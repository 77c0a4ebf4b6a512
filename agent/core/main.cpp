// Halvex, the device agent.
#include "CTormidApp.h"
#include "platform/DebugOutput.h"

int main() {
    platform::stampDebugOutputUnlessJournal();
    CTormidApp app;
    return app.Run();
}
