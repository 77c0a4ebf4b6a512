#pragma once
// Test-only overrides from the environment (VITREL_TEST_*), so that tests run side by side and
// need not wait for the programs' real periods. A value outside [low, high] or not a whole number
// is ignored: the program then uses `fallback`, its real value.

namespace platform {

long testOverride(const char* name, long low, long high, long fallback);

}  // namespace platform
