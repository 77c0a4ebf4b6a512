#pragma once
// Checks of address texts.

#include <string>

// The UI's address check: not empty, not "0.0.0.0", one to four dot-separated parts (empty
// parts skipped) each with a decimal value (leading digits, none counting as 0) of 0..255.
// 1 valid, 0 not.
int isValidIP(const std::string& address);

// True when the text is an IPv4 address in dotted-quad form (inet_pton): what any value must be
// before it is handed to a tool.
bool isIPv4Address(const std::string& address);

// "255.255.255.0" -> 24; -1 for a text that is not a contiguous IPv4 mask.
int prefixLengthOfMask(const std::string& mask);
// 24 -> "255.255.255.0".
std::string maskOfPrefixLength(int bits);
