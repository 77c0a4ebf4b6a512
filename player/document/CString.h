#pragma once
// The text type of the player's records: UTF-8 in a std::string.

#include <string>

using CString = std::string;
