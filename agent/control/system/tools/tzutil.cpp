// Stand-in for the Windows time-zone tool: "/s "<key name>"" sets the zone that stands for the
// key (timedatectl set-timezone), "/g" prints the key of the current zone, "/l" lists the keys.
// Exit code: timedatectl's, 1 on a usage error or an unknown key.

#include "system/CSystemInfo.h"
#include "system/TimeZoneTable.h"

#include <platform/ChildProcess.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::string option = argc > 1 ? argv[1] : "";
    if ((option == "/g" || option == "/G") && argc == 2) {
        CSystemInfo info;
        std::printf("%s\n", TimeZoneTable::keyName(info.getTimeZoneIndex()).c_str());
        return 0;
    }
    if ((option == "/l" || option == "/L") && argc == 2) {
        for (int i = 0; i < TimeZoneTable::kCount; ++i)
            std::printf("%s\n%s\n\n", TimeZoneTable::keyName(i).c_str(), TimeZoneTable::zoneName(i).c_str());
        return 0;
    }
    if ((option == "/s" || option == "/S") && argc == 3) {
        std::optional<int> index = TimeZoneTable::indexOfKey(argv[2]);
        if (!index) {
            std::fprintf(stderr, "tzutil: unknown time zone \"%s\"\n", argv[2]);
            return 1;
        }
        platform::ChildProcess child;
        std::optional<int> exit = platform::ChildProcess::run(
            child, {"timedatectl", "set-timezone", TimeZoneTable::zoneName(*index)}, {}, std::chrono::seconds(30));
        if (!exit) std::fprintf(stderr, "tzutil: %s\n", child.error().c_str());
        return exit ? *exit : 1;
    }
    std::fprintf(stderr, "tzutil: use /s \"<time zone>\", /g or /l\n");
    return 1;
}
