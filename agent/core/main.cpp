// Halvex, the device agent.
#include "CTormidApp.h"
#include "platform/DebugOutput.h"
#include "platform/DescriptorLimit.h"

// Both platform calls come first, so the app's constructor already runs after them.
int main() {
    platform::stampDebugOutputUnlessJournal();
    platform::raiseDescriptorLimit();
    CTormidApp app;
    return app.Run();
}
