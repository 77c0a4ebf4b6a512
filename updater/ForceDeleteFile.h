#pragma once

#include <string>

namespace refitor {

// Makes the file writable for its owner (the "read-only" attribute cleared), then deletes it.
// Non-zero when it was deleted.
int ForceDeleteFile(const std::string& path);

}  // namespace refitor
