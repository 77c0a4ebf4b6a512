// The schedule document (".sce"): when which canvas plays, and the schedule's sync settings.

#include "XML_Parser.h"

#include "CXmlNode.h"
#include "CXmlNodes.h"
#include "DocumentGlobals.h"
#include "DocumentPath.h"
#include "DocumentValue.h"
#include "PlayerLog.h"

#include <limits>

namespace {

// The text of the first element the path selects anywhere in the document; empty when missing.
CString firstText(const CXml& xml, const char* xpath)
{
    return xml.SelectSingleNode(xpath)->GetValue();
}

// The schedule-level sync settings from the six elements; `previous` supplies what an empty
// SyncPlay keeps (the master channel).
stSyncInfo readSyncSettings(const CXml& xml, const stSyncInfo& previous)
{
    // Starting from a copy lets the empty case keep Master_Channel: a previous channel 3 stays 3
    // while the other five fields are reset. When SyncPlay has text, all six are replaced.
    stSyncInfo info = previous;
    CString syncPlay = firstText(xml, "//SyncPlay");
    if (syncPlay.empty()) {
        info.bSyncPlay = 0;
        info.Master_IP.clear();
        writeDebugLog(g_szLogPrefix, "SyncInfo.Master_IP=blank");
        info.bIs_Master = 0;
        info.Sync_Count = 0;
        info.Sync_Index = 0;
        return info;
    }
    info.bSyncPlay = static_cast<int>(DocumentValue::toUnsigned(syncPlay));
    info.Master_IP = firstText(xml, "//Master_IP");
    writeDebugLog(g_szLogPrefix, "SyncInfo.Master_IP=%s", info.Master_IP.c_str());
    info.bIs_Master = static_cast<int>(DocumentValue::toUnsigned(firstText(xml, "//Is_Master")));
    info.Sync_Count = static_cast<int>(DocumentValue::toUnsigned(firstText(xml, "//Sync_Count")));
    info.Sync_Index = static_cast<int>(DocumentValue::toUnsigned(firstText(xml, "//Sync_Index")));
    info.Master_Channel = static_cast<int>(DocumentValue::toUnsigned(firstText(xml, "//Master_Channel")));
    return info;
}

}  // namespace

// Collects the entries and sync settings first and writes schd, SyncInfo, the flags and mediaPath
// only at the end, so a refused document changes none of them.
bool XML_Parser::Read_ScheduleXML(const CString& path, stSchd* schd, CString& mediaPath)
{
    if (schd == nullptr)
        return false;
    auto root = openDocument(path, "Period", "An error occurs when opening a schedule XML, please check.\nFile: ",
                             "Root is not Period!");
    if (!root)
        return false;
    writeDebugLog(g_szLogPrefix, "Open schedule xml->\n File: %s", path.c_str());

    CString canvasFolder = root->GetAttribute("CanvasPath");
    CString mediaFolder = root->GetAttribute("MediaPath");
    // The result is compared with the SCHD_ constants and stored as the schedule's type, so the
    // order of these words has to agree with those constants.
    int type = DocumentValue::keywordIndex(root->GetAttribute("Type"), {"NORMAL", "PLAYNOW", "MESSAGE", "EXPORT"});
    if (type < 0) {
        writeDebugLog(g_szLogPrefix, "Parse Error : not supported canvas type");
        m_xml.Close();
        return false;
    }
    if (type == SCHD_EXPORT) {
        // An exported schedule travels with its canvases and media in its own folder.
        canvasFolder = DocumentPath::folderOf(path);
        // Whatever CanvasPath and MediaPath the document gives is dropped in this case.
        mediaFolder = canvasFolder;
    }

    // The sync settings take effect only once the whole document has been read.
    bool readsSync = type != SCHD_MESSAGE;
    // readsSync is settled before the loop below can change type, so a message with a zero
    // Duration still leaves the current sync settings alone.
    stSyncInfo sync;
    if (readsSync)
        sync = readSyncSettings(m_xml, SyncInfo);

    // The three lists are paired by position: the n-th CanvasName and CanvasType in the document
    // go with the n-th Schedule.
    auto schedules = m_xml.SelectNodes("//Schedule");
    auto canvasNames = m_xml.SelectNodes("//CanvasName");
    auto canvasTypes = m_xml.SelectNodes("//CanvasType");
    int count = schedules->GetLength();
    // The upper limit of 65535 lets count fit the uint16_t cast for nSchedule unchanged.
    if (count < 0 || count > std::numeric_limits<uint16_t>::max()) {
        writeDebugLog(g_szLogPrefix, "Parse Error : too many Schedule elements (%d)", count);
        m_xml.Close();
        return false;
    }
    // GetItem(n) below needs a partner for each Schedule. With 3 schedules, 2 names are refused,
    // while 4 pass and the fourth is ignored.
    if (canvasNames->GetLength() < count || canvasTypes->GetLength() < count) {
        writeDebugLog(g_szLogPrefix, "Parse Error : %d Schedule elements but %d CanvasName and %d CanvasType elements",
                      count, canvasNames->GetLength(), canvasTypes->GetLength());
        m_xml.Close();
        return false;
    }

    std::vector<stSchdEntry> entries(static_cast<size_t>(count));
    for (int n = 0; n < count; ++n) {
        auto schedule = schedules->GetItem(n);
        stSchdEntry& entry = entries[static_cast<size_t>(n)];
        entry.Idx = schedule->GetAttribute("Idx");
        entry.Name = schedule->GetAttribute("Name");
        entry.StartDateTime = DocumentValue::toUnsigned(schedule->GetAttribute("StartDateTime"));
        entry.Duration = DocumentValue::toUnsigned(schedule->GetAttribute("Duration"));
        entry.Repeat = schedule->GetAttribute("Repeat");
        // A single entry with a zero duration turns the whole schedule into SCHD_PLAYNOW, whatever
        // Type the document gave. The folders were already chosen by the written type.
        if (entry.Duration == 0)
            type = SCHD_PLAYNOW;
        // An empty Repeat also differs from "NONE", so its EndDate is read; with "NONE" EndDate
        // keeps its default.
        if (entry.Repeat != "NONE")
            entry.EndDate = DocumentValue::toUnsigned(schedule->GetAttribute("EndDate"));
        entry.CanvasPath = DocumentPath::join(canvasFolder, canvasNames->GetItem(n)->GetValue());
        entry.CanvasType = canvasTypes->GetItem(n)->GetValue();
    }

    if (readsSync) {
        SyncInfo = sync;
        g_bSync = static_cast<uint8_t>(SyncInfo.bSyncPlay);
        g_bMaster = static_cast<uint8_t>(SyncInfo.bIs_Master);
        // Clears what an earlier Read_PlaylistXML may have set, so that a playlist's sync does not
        // stay in force beside the schedule's own.
        g_bPlstSync = 0;
        g_bPlstHost = 0;
    }
    schd->Type = type;
    schd->nSchedule = static_cast<uint16_t>(count);
    schd->ptrSchedule = std::move(entries);
    mediaPath = DocumentPath::toNative(mediaFolder);
    m_xml.Close();
    return true;
}
