/*
 * Turns document texts into field values without raising errors. Both number readers share
 * scanDecimal, which delivers sign and magnitude apart, and each then applies its own limits. Text
 * without digits gives 0, while flags and keywords must match exactly, with case kept and no
 * blanks trimmed.
 */
#include "DocumentValue.h"

#include <limits>

namespace DocumentValue {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads blanks, sign and digits; `magnitude` saturates once it passes 32 bits.
bool scanDecimal(std::string_view text, bool& negative, uint64_t& magnitude)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    magnitude = 0;
    bool digits = false;
    // Digits past the cap are consumed but no longer added. The last step starts below 2^33, so
    // the product stays far inside 64 bits, and a stopped value still exceeds the 32-bit limits
    // both callers test.
    constexpr uint64_t kCap = uint64_t(1) << 33;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        if (magnitude < kCap)
            magnitude = magnitude * 10 + uint64_t(text[i] - '0');
    }
    return digits;
}

}  // namespace

uint32_t toUnsigned(std::string_view text)
{
    bool negative = false;
    uint64_t magnitude = 0;
    if (!scanDecimal(text, negative, magnitude))
        return 0;
    if (magnitude > std::numeric_limits<uint32_t>::max())
        return std::numeric_limits<uint32_t>::max();
    uint32_t value = static_cast<uint32_t>(magnitude);
    // Wraps modulo 2^32, so "-1" becomes 4294967295 and "-0" stays 0.
    return negative ? static_cast<uint32_t>(0u - value) : value;
}

int32_t toInt(std::string_view text)
{
    bool negative = false;
    uint64_t magnitude = 0;
    if (!scanDecimal(text, negative, magnitude))
        return 0;
    // The negative side reaches one further, to 2147483648; negating in 64 bits keeps that value
    // representable.
    if (negative)
        return magnitude > uint64_t(std::numeric_limits<int32_t>::max()) + 1
            ? std::numeric_limits<int32_t>::min()
            : static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    return magnitude > uint64_t(std::numeric_limits<int32_t>::max())
        ? std::numeric_limits<int32_t>::max()
        : static_cast<int32_t>(magnitude);
}

bool readFlag(std::string_view text, uint8_t& field)
{
    if (text == "true") {
        field = 1;
        return true;
    }
    if (text == "false") {
        field = 0;
        return true;
    }
    return false;
}

int keywordIndex(std::string_view text, std::initializer_list<std::string_view> keywords)
{
    int index = 0;
    for (std::string_view keyword : keywords) {
        if (text == keyword)
            return index;
        ++index;
    }
    return -1;
}

}  // namespace DocumentValue
