#pragma once
// The one-argument options: the write-filter and reseal steps that end in a reboot, and the
// service commands for the EC flag byte. Every EC text goes to the console.

#include "ec/EcControl.h"

#include <chrono>
#include <string>

namespace refitor {

class MaintenanceOptions {
public:
    static constexpr std::chrono::milliseconds kResealRebootPause{5000};

    MaintenanceOptions();

    // True when `option` is one of them (then it has run).
    bool run(const std::string& option);

    int fbreseal();
    int commit();
    int enable();
    int ecread();
    int setimage();
    int setreseal();
    int ecclear();

private:
    void killManagementUi(const char* parameters, const char* killedText);
    void reboot();

    ec::EcControl m_ec;
};

}  // namespace refitor
