// Schedule documents: the reader, then the time table and every occurrence the scheduler hands out.
#include "CScheduler.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz_support::writeInput("today.sce", data, size);
    CScheduler scheduler;
    CString media;
    if (!scheduler.SetScheduleXML(path, media)) return 0;
    stOutSchd out;
    // Each entry repeats at most until its end; a bounded walk covers the table's arithmetic.
    for (int i = 0; i < 64 && !scheduler.GetNextSchedule(&out, true); ++i) {
    }
    return 0;
}
