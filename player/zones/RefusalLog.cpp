/*
 * Limits log lines per source with a budget keyed by the source's pointer. One mutex covers the
 * budgets and the writing, so a count of omitted lines and the line after it stay together.
 */
#include "RefusalLog.h"

#include "PlayerLog.h"

#include <glib.h>

namespace {

// Budgets of sources gone quiet are dropped once there are this many.
constexpr size_t kSourcesKept = 64;

}  // namespace

RefusalLog& RefusalLog::shared()
{
    static RefusalLog log;
    return log;
}

void RefusalLog::refused(const void* source, const std::string& what, const std::string& why, const std::string& subject)
{
    refusedAt(g_get_monotonic_time(), source, what, why, subject);
}

void RefusalLog::refusedAt(int64_t nowUs, const void* source, const std::string& what, const std::string& why,
                           const std::string& subject)
{
    const int64_t window = kWindowSeconds * G_USEC_PER_SEC;
    std::lock_guard<std::mutex> hold(m_lock);
    // Runs only when a new source meets a full map. Budgets with an unreported count stay, so the
    // map can grow past the limit.
    if (m_budgets.size() >= kSourcesKept && !m_budgets.count(source)) {
        for (auto it = m_budgets.begin(); it != m_budgets.end();)
            it = nowUs - it->second.windowStartUs >= window && it->second.left == 0 ? m_budgets.erase(it) : std::next(it);
    }
    auto [at, made] = m_budgets.try_emplace(source);
    Budget& budget = at->second;
    // A new window resets the lines but not the omitted count, which the next logged line still
    // has to report.
    if (made || nowUs - budget.windowStartUs >= window) {
        budget.windowStartUs = nowUs;
        budget.lines = 0;
    }
    if (budget.lines >= kLines) {
        ++budget.left;
        return;
    }
    ++budget.lines;
    if (budget.left > 0) {
        writeDebugLog(g_szLogPrefix, " : %u more web loads were refused and not logged", budget.left);
        budget.left = 0;
    }
    writeDebugLog(g_szLogPrefix, " : %s refused (%s): %s", what.c_str(), why.c_str(), subject.c_str());
}
