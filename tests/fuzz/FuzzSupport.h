#pragma once
// What the fuzz targets share: a private temporary folder per process (removed at exit) and the
// input written to a file there, for readers that take a path.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_support {

// The process's own temporary folder, made on first use.
const std::string& workFolder();
// Writes the input to `name` inside the work folder and returns its path.
std::string writeInput(const std::string& name, const uint8_t* data, size_t size);
// Removes everything below `path` (never following links) and makes it again, empty.
void resetFolder(const std::string& path);

}  // namespace fuzz_support
