#pragma once
// The player's debug log. Every line reads "[Lumora] [CH_PLAYER] <prefix><message>" and goes to
// the debugger output (platform::writeDebugOutput). The player engine sets the prefix once at
// start-up, before any other thread runs ("ch01 : " for channel 1); every caller passes it.

#include "CString.h"

extern CString g_szLogPrefix;

// printf-style; only ever call with a literal format, outside texts travel as %s arguments.
void writeDebugLog(const CString& prefix, const char* format, ...) __attribute__((format(printf, 2, 3)));
