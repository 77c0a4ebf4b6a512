#pragma once
// Small file functions of the update actions. Paths use "/"; the last component of a
// getFileSize path may hold the wildcards "*" and "?".

#include <cstdint>
#include <string>

// Size of the last file that the path matches (folders are listed, not counted: 0 when only
// folders match), -1 when nothing matches. Symbolic links are not followed.
std::int64_t getFileSize(const std::string& path);
// 1 when the file was deleted or is absent, 0 when it could not be deleted.
int deleteSpecificFile(const std::string& path);
// Deletes the first file of `folder` whose name contains `type` (letter case ignored):
// 1 when one was deleted, 0 otherwise.
int deleteUpdateFiles(const std::string& folder, const std::string& type);
