// Halvex, the device agent.
#include "CTormidApp.h"

int main() {
    CTormidApp app;
    return app.Run();
}
