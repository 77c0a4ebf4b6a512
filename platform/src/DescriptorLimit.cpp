/*
 * Raises the process's soft limit on open descriptors to its hard limit; a failure is logged and
 * the old limit stays in force.
 */
#include "platform/DescriptorLimit.h"

#include "platform/DebugOutput.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace platform {

void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    // Kept for the message, since the field is overwritten next.
    rlim_t soft = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        writeDebugOutput(formatText(0, "[Process] cannot raise the descriptor limit from %llu: %s\n",
                                    static_cast<unsigned long long>(soft), std::strerror(errno)));
}

}  // namespace platform
