/*
 * Expands schedule entries into their occurrences one at a time, instead of listing them all in
 * advance. Loading clears the old state, has the parser fill the records, then builds one row per
 * entry with its next start, its last valid second and its weekday mask. Each query picks the row
 * with the earliest start and, on request, moves that row on. Rows point into the loaded records,
 * so both are cleared together, and an end of 0 marks a row as used up.
 */
#include "CScheduler.h"

#include "PlayerLog.h"

#include <cstring>

const std::array<const char*, 7> WeekdayNames = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};

namespace {

constexpr uint64_t kDay = 86400;
constexpr uint8_t kEveryDay = 127;

// Three-letter names separated by single blanks; unknown names are ignored.
uint8_t weekMaskOf(const CString& repeat)
{
    if (repeat == "NONE")
        return 0;
    if (repeat == "ALL")
        return kEveryDay;
    // "MON WED" sets bits 0 and 2, giving 5. A text without a known name leaves 0, which is
    // handled like "NONE".
    uint8_t mask = 0;
    std::string_view rest = repeat;
    while (true) {
        std::string_view name = rest.substr(0, 3);
        for (size_t n = 0; n < WeekdayNames.size(); ++n)
            if (name == WeekdayNames[n])
                mask |= uint8_t(1u << n);
        if (rest.size() <= 3 || rest.find(' ', 3) == std::string_view::npos)
            break;
        rest.remove_prefix(4);
    }
    return mask;
}

// Days from the weekday bit `day` to the next weekday in `mask` (1 to 7; 7 when no other day is in it).
uint64_t daysToNext(uint8_t mask, uint8_t& day)
{
    uint8_t bit = day;
    for (uint64_t steps = 1; steps <= 6; ++steps) {
        // Sunday (0x40) wraps to Monday (0x01). With mask 5 and day Wednesday (0x04), Monday is
        // reached after 5 steps.
        bit = bit == 0x40 ? 0x01 : uint8_t(bit << 1);
        if (mask & bit) {
            day = bit;
            return steps;
        }
    }
    return 7;
}

}  // namespace

CScheduler::~CScheduler()
{
    Clear();
}

int CScheduler::weekdayOf(uint64_t localSeconds)
{
    // 1970-01-01 was a Thursday (weekday 3).
    return static_cast<int>((localSeconds / kDay + 3) % 7);
}

void CScheduler::Clear()
{
    m_schd = stSchd();
    m_pTimeTable.clear();
}

bool CScheduler::SetScheduleXML(const CString& path, CString& mediaPath)
{
    Clear();
    if (ReadSchedule(path, &m_schd, mediaPath))
        return false;
    // The result is not passed on: a schedule that was read but has no entries still counts as
    // loaded.
    BuildTimeTable();
    return true;
}

bool CScheduler::ReadSchedule(const CString& path, stSchd* schd, CString& mediaPath)
{
    if (m_parser.Read_ScheduleXML(path, schd, mediaPath))
        return false;
    writeDebugLog(g_szLogPrefix, "Fail to read a schedule XML");
    return true;
}

bool CScheduler::BuildTimeTable()
{
    m_pTimeTable.clear();
    if (m_schd.ptrSchedule.empty())
        return true;
    m_pTimeTable.resize(m_schd.ptrSchedule.size());
    for (size_t n = 0; n < m_schd.ptrSchedule.size(); ++n) {
        const stSchdEntry& entry = m_schd.ptrSchedule[n];
        stSchdTime& time = m_pTimeTable[n];
        time.pSchd = &entry;
        time.weekMask = weekMaskOf(entry.Repeat);
        time.tmStart = entry.StartDateTime;
        // Adds 86399 seconds, so an EndDate at midnight keeps its whole day valid.
        time.tmEnd = entry.EndDate + (kDay - 1);
        // The week starts counting from the day of the first start; a first start on a day the
        // entry does not name moves on to the next day it names.
        time.curDay = uint8_t(1u << weekdayOf(entry.StartDateTime));
        if (time.weekMask != 0 && time.weekMask != kEveryDay && !(time.weekMask & time.curDay)) {
            time.tmStart += kDay * daysToNext(time.weekMask, time.curDay);
            if (time.tmStart > time.tmEnd)
                time.tmEnd = 0;
        }
    }
    return false;
}

bool CScheduler::GetNextSchedule(stOutSchd* out, bool advance)
{
    stSchdTime* next = nullptr;
    for (stSchdTime& time : m_pTimeTable)
        if (time.tmEnd != 0 && (next == nullptr || time.tmStart < next->tmStart))
            next = &time;
    // Leaving here on a null `out` also means that no row is advanced.
    if (next == nullptr || out == nullptr)
        return true;

    const stSchdEntry& entry = *next->pSchd;
    out->Type = m_schd.Type;
    out->Idx = entry.Idx;
    out->Name = entry.Name;
    out->CanvasPath = entry.CanvasPath;
    out->CanvasType = entry.CanvasType;
    out->schdStartTime = next->tmStart;
    out->duration = entry.Duration;
    if (!advance)
        return false;

    // A single occurrence is used up once taken. Daily rows leave curDay alone, as only rows with
    // named weekdays read it.
    if (next->weekMask == 0)
        next->tmEnd = 0;
    else if (next->weekMask == kEveryDay)
        next->tmStart += kDay;
    else
        next->tmStart += kDay * daysToNext(next->weekMask, next->curDay);
    // A start equal to the end is still valid.
    if (next->tmStart > next->tmEnd)
        next->tmEnd = 0;
    return false;
}
