#pragma once
// Paths inside documents and commands may use "\" or "/"; both are separators here.

#include "CString.h"

namespace DocumentPath {

// Every "\" written as "/".
CString toNative(const CString& path);

// folder + "/" + name, both in native form, without a doubled separator.
CString join(const CString& folder, const CString& name);

// The folder of a file path without its trailing separator ("" when it has none).
CString folderOf(const CString& path);

}  // namespace DocumentPath
