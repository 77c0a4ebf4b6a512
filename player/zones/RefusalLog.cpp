#include "RefusalLog.h"

#include "PlayerLog.h"

#include <glib.h>

RefusalLog& RefusalLog::shared()
{
    static RefusalLog log;
    return log;
}

void RefusalLog::refused(const std::string& what, const std::string& why, const std::string& subject)
{
    refusedAt(g_get_monotonic_time(), what, why, subject);
}

void RefusalLog::refusedAt(int64_t nowUs, const std::string& what, const std::string& why, const std::string& subject)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_started || nowUs - m_windowStartUs >= kWindowSeconds * G_USEC_PER_SEC) {
        m_started = true;
        m_windowStartUs = nowUs;
        m_linesInWindow = 0;
    }
    if (m_linesInWindow >= kLines) {
        ++m_left;
        return;
    }
    ++m_linesInWindow;
    if (m_left > 0) {
        writeDebugLog(g_szLogPrefix, " : %u more web loads were refused and not logged", m_left);
        m_left = 0;
    }
    writeDebugLog(g_szLogPrefix, " : %s refused (%s): %s", what.c_str(), why.c_str(), subject.c_str());
}
