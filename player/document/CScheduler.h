#pragma once
// Turns a schedule document into a time table and answers which canvas is due next. Times are
// whole seconds since 1970-01-01 00:00 in local time, as the schedule document writes them;
// comparing them with the clock is the caller's business.
//
// Note the answers: SetScheduleXML is true on success, while ReadSchedule, BuildTimeTable and
// GetNextSchedule answer false on success (true means failure, or "nothing left").

#include "CString.h"
#include "DocumentRecords.h"
#include "XML_Parser.h"

#include <array>
#include <vector>

// The weekday names of a Repeat text; weekday n is bit n of a week mask.
extern const std::array<const char*, 7> WeekdayNames;

class CScheduler {
public:
    CScheduler() = default;
    virtual ~CScheduler();
    CScheduler(const CScheduler&) = delete;
    CScheduler& operator=(const CScheduler&) = delete;

    // Clears, reads the schedule and builds its time table. True on success.
    bool SetScheduleXML(const CString& path, CString& mediaPath);
    // False when the schedule was read, true (after a log line) when it was not.
    bool ReadSchedule(const CString& path, stSchd* schd, CString& mediaPath);
    // False when the table was built from the schedule; true when it has no entries.
    bool BuildTimeTable();
    // False when an occurrence was written to `out`; true when none is left. With `advance`
    // the chosen entry moves on to its next occurrence.
    bool GetNextSchedule(stOutSchd* out, bool advance);
    void Clear();

    const stSchd& schedule() const { return m_schd; }
    const std::vector<stSchdTime>& timeTable() const { return m_pTimeTable; }

    // The weekday (0 Monday … 6 Sunday) on which a local-time second falls.
    static int weekdayOf(uint64_t localSeconds);

private:
    XML_Parser m_parser;
    stSchd m_schd;
    std::vector<stSchdTime> m_pTimeTable;
};
