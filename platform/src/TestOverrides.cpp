/*
 * Takes a number from the environment, or else the fallback: with 1 to 10 allowed, "7x" and "12"
 * are both rejected.
 */
#include "platform/TestOverrides.h"

#include <cstdlib>

namespace platform {

long testOverride(const char* name, long low, long high, long fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value) return fallback;
    char* end = nullptr;
    long n = std::strtol(value, &end, 10);
    return (*end == '\0' && n >= low && n <= high) ? n : fallback;
}

}  // namespace platform
