#pragma once
// The reboot request: the power tool ("shutdown /r /f") of the tools folder, which asks systemd.

namespace refitor {

class SystemPower {
public:
    // True when the request was accepted (the tool ended with exit code 0).
    static bool shutdownSystem();
};

}  // namespace refitor
