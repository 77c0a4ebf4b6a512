#pragma once
// How the document readers turn element and attribute texts into field values: decimal numbers
// as the 32-bit unsigned conversion reads them, small signed numbers, the exact flag texts
// "true" and "false", and keywords compared exactly.

#include "CString.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace DocumentValue {

// Blanks skipped, an optional sign, digits up to the first other character. Empty or no digits: 0.
// A minus sign gives the two's complement; a value beyond 32 bits gives 0xFFFFFFFF.
uint32_t toUnsigned(std::string_view text);

// The same text read as a signed decimal integer (saturating at the 32-bit limits).
int32_t toInt(std::string_view text);

// "true" sets the field to 1, "false" to 0; any other text leaves it unchanged. Answers whether it matched.
bool readFlag(std::string_view text, uint8_t& field);

// The position of the first keyword that equals the text exactly, or -1.
int keywordIndex(std::string_view text, std::initializer_list<std::string_view> keywords);

}  // namespace DocumentValue
