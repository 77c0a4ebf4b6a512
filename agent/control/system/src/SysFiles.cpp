/*
 * Small helpers for reading system files and folders, where a file or folder that cannot be opened
 * gives an empty result. Only path applies the configured mapping; the other functions use the
 * name as given, so callers have to map it first.
 */
#include "SysFiles.h"

#include <platform/Config.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sysfiles {

std::string path(const std::string& absolute) { return platform::Config::instance().sysPath(absolute); }

// A missing file and an empty first line look the same to the caller. The carriage return of a
// Windows line end is removed.
std::string firstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string whole(const std::string& file) {
    std::ifstream in(file);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Directory order is unspecified, so sorting gives callers a stable order. A folder that cannot be
// opened yields an empty list.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A query that fails, for instance for lack of permission, counts as not existing.
bool exists(const std::string& file) {
    std::error_code error;
    return std::filesystem::exists(file, error);
}

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace sysfiles
