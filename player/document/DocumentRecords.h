#pragma once
// The plain records that the schedule, playlist and canvas documents are read into, and the
// records of the scheduler. Times are whole seconds since 1970-01-01 00:00 in local time.

#include "CString.h"
#include "ContentList.h"

#include <cstdint>
#include <vector>

// Synchronised play settings.
struct stSyncInfo {
    CString Master_IP;       // the master player's address; empty when the document leaves it blank
    CString Current_IP;      // this PC's own address, filled by the player engine
    int bSyncPlay = 0;
    int bIs_Master = 0;
    int Sync_Count = 0;
    int Sync_Index = 0;
    int Master_Channel = 0;  // 1 to 4
};

enum SchdType : int { SCHD_NORMAL = 0, SCHD_PLAYNOW = 1, SCHD_MESSAGE = 2, SCHD_EXPORT = 3 };

// One Schedule element.
struct stSchdEntry {
    CString Idx;
    CString Name;
    uint64_t StartDateTime = 0;  // first start
    uint32_t Duration = 0;
    uint64_t EndDate = 0;        // the day a repeating entry ends; 0 when Repeat is "NONE"
    CString Repeat;              // "NONE", "ALL" or weekday names separated by single blanks
    CString CanvasPath;          // full path of the canvas file
    CString CanvasType;
};

// One schedule document.
struct stSchd {
    int Type = SCHD_NORMAL;
    uint16_t nSchedule = 0;
    std::vector<stSchdEntry> ptrSchedule;  // nSchedule entries
};

// The scheduler's time table: one per entry, same order.
struct stSchdTime {
    uint8_t weekMask = 0;  // 0 no repeat, 127 every day, else bit n for weekday n (bit 0 MON … bit 6 SUN)
    uint8_t curDay = 0;    // the weekday bit of the current occurrence
    uint64_t tmStart = 0;  // start of the next occurrence
    uint64_t tmEnd = 0;    // last second of the EndDate day; 0 marks an entry that is used up
    const stSchdEntry* pSchd = nullptr;
};

// The occurrence chosen by CScheduler::GetNextSchedule.
struct stOutSchd {
    int Type = SCHD_NORMAL;
    CString Idx;
    CString Name;
    uint64_t schdStartTime = 0;
    uint32_t duration = 0;
    CString CanvasPath;
    CString CanvasType;
};

enum PlstType : int { PLST_NORMAL = 0, PLST_TOUCH = 1, PLST_3D = 2 };

// One Canvas element of a playlist.
struct stPlstCnvs {
    CString Name;           // the canvas file name as written
    int nIndex = 0;         // position in the playlist, from 0
    uint32_t StartTime = 0;
    uint32_t EndTime = 0;
    uint32_t Duration = 0;
    CString Path;           // folder of the playlist file + the name
    stSyncInfo SyncInfo;    // from the canvas's SyncInformation element
};

// One playlist document.
struct stPlst {
    stSyncInfo SyncInfo;    // from the root attributes
    int nCanvas = 0;        // 0 to 65535
    int Type = PLST_NORMAL;
    CString Repeat;
    std::vector<stPlstCnvs> ptrCanvas;  // nCanvas records
};

// Region type codes.
enum ZoneType : int {
    ZONE_WINDOW = 0,
    ZONE_MOVIE = 1,
    ZONE_PHOTO = 2,
    ZONE_OFFICEIMAGE = 3,
    ZONE_FLASH = 4,
    ZONE_WEB = 5,
    ZONE_SOUND = 6,
    ZONE_PPT = 7,
    ZONE_DOC = 8,
    ZONE_XLS = 9,
    ZONE_PDF = 10,
    ZONE_TEXT = 11,
    ZONE_RSS = 12,
    ZONE_DATE = 13,
    ZONE_TIME = 14,
    ZONE_STRMMOVIE = 15,
    ZONE_STRMSOUND = 16,
    ZONE_DATASERVICE = 17,
    ZONE_FOLDER = 18,
    ZONE_EXTLINPUT = 19,
    ZONE_NULL = 20,
};

// One Region element. A region that no Media element set holds type ZONE_NULL and no contents.
struct stRegion {
    int32_t X = 0;
    int32_t Y = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
    int type = ZONE_NULL;
    uint8_t repeat = 0;        // 1 "INFINITE", 0 "NONE"
    uint8_t TransParency = 0;
    uint8_t nContent = 0;      // always ptrContent.size(); lists of more than 255 are refused
    ContentList ptrContent;    // records of the kind the type code names
    uint8_t bOfficeImage = 0;
    uint32_t BkColor = 0;
    uint16_t LineThickness = 0;
    uint32_t LineColor = 0;
};

// One canvas document.
struct stCnvs {
    CString Idx;
    CString Name;
    uint32_t Duration = 0;
    int n3DMode = 0;     // 0 2D; 1/2 "TD"; 3/4 other layouts; the even value for "RL"
    int nTouchMode = 0;  // 0 none, 1 touch, 2 touch and mouse
    uint8_t nRegion = 0; // at most 255
    std::vector<stRegion> ptrRegion;
};
using pstCnvs = stCnvs*;
