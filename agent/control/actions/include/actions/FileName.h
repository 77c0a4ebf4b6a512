#pragma once
// Names that come from outside (the UI's update requests, a player's capture) and become file
// names: only plain base names pass, so that no request reaches a file outside its folder.

#include <string>

// A base name: not empty, not "." or "..", no separator ("/" or "\"), no quote, no control byte.
bool isPlainFileName(const std::string& name);
// A UUID used as a file name: hexadecimal digits and "-" only, not empty.
bool isUuidFileName(const std::string& uuid);
// Lower-case copy (ASCII letters only, as the Windows comparisons of these names do).
std::string toLowerAscii(std::string text);
std::string toUpperAscii(std::string text);
