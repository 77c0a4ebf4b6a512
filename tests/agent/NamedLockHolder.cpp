// Another program that holds a named lock of the run folder, as the management UI holds
// "ClientMutex":
//   named_lock_holder <name> <marker file>
// takes the lock (waiting while someone else has it), writes the marker file and holds the lock
// until it is ended; the kernel lets the lock go with the process.

#include <platform/SingleInstanceLock.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: named_lock_holder <name> <marker file>\n");
        return 2;
    }
    for (;;) {
        platform::SingleInstanceLock lock(argv[1]);
        if (lock.held()) {
            std::ofstream(argv[2]) << "held\n";
            for (;;) ::pause();
        }
        if (!lock.alreadyExisted()) {
            std::fprintf(stderr, "named_lock_holder: %s\n", lock.error().c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
