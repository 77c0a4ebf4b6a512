#pragma once
// The descriptor limit of the process. Each program's main raises the soft limit to the hard one
// first thing, so that many peers, files and pipes never run it out of descriptors where the
// machine allows more (the programs use poll, never select).

namespace platform {

// Raises RLIMIT_NOFILE's soft limit to its hard limit; a failure is logged and changes nothing.
void raiseDescriptorLimit();

}  // namespace platform
