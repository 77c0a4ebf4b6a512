// The command-line splitter (the tools' and the updater's command texts) and the configuration
// file reader. The first byte chooses which gets the rest.
#include "FuzzSupport.h"
#include "platform/CommandLine.h"
#include "platform/Config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        for (const std::string& argument : platform::splitCommandLine(text))
            if (argument.find('\0') != std::string::npos && text.find('\0') == std::string_view::npos) __builtin_trap();
    } else {
        std::string path = fuzz_support::writeInput("vitrel.conf", data + 1, size - 1);
        platform::Config config(path);
        config.dataDir();
        config.runDir();
        config.monitors();
        config.sysPath("/sys/class/net");
        config.get("Vitrel Player", "Version");
    }
    return 0;
}
