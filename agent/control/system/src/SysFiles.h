#pragma once
// Small readers of the machine's files below Sys_Root.

#include <string>
#include <vector>

namespace sysfiles {

// <Sys_Root> + absolute.
std::string path(const std::string& absolute);
// The first line of a file without its line end; empty when unreadable.
std::string firstLine(const std::string& file);
// The whole file; empty when unreadable.
std::string whole(const std::string& file);
// The names in a folder, sorted; empty when unreadable.
std::vector<std::string> entries(const std::string& folder);
bool exists(const std::string& file);
// Blanks at both ends removed.
std::string trimmed(const std::string& text);

}  // namespace sysfiles
