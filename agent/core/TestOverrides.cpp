/*
 * Reads a decimal number from an environment variable; trailing characters, as in "12x", give the
 * fallback.
 */
#include "TestOverrides.h"

#include <cstdlib>

long testOverride(const char* name, long low, long high, long fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value) return fallback;
    char* end = nullptr;
    long n = std::strtol(value, &end, 10);
    return (*end == '\0' && n >= low && n <= high) ? n : fallback;
}
