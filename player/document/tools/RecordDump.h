#pragma once
// Writes the records a document was read into as "name=value" lines, one field a line, in a
// fixed order: what the document tests compare against their fixture tables.

#include "CScheduler.h"
#include "DocumentRecords.h"

#include <string>

namespace RecordDump {

std::string schedule(const stSchd& schd, const CString& mediaPath);
std::string playlist(const stPlst& plst);
std::string canvas(const stCnvs& canvas);
// The occurrences the scheduler hands out when advanced, at most `limit`.
std::string occurrences(CScheduler& scheduler, int limit);

}  // namespace RecordDump
