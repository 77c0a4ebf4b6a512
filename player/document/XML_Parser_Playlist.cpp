// The playlist document (".cpls"): canvases played one after another, optionally in step with
// other players.

#include "XML_Parser.h"

#include "CXmlNode.h"
#include "CXmlNodes.h"
#include "DocumentGlobals.h"
#include "DocumentPath.h"
#include "DocumentValue.h"
#include "PlayerLog.h"

#include <limits>

namespace {

int number(const CString& text)
{
    return static_cast<int>(DocumentValue::toUnsigned(text));
}

// A canvas's sync settings, read below its own Canvas element.
stSyncInfo readCanvasSync(const CXmlNode& canvas)
{
    stSyncInfo info;
    // The path is relative, so the search starts at this canvas and does not pick up the settings
    // of another one.
    auto value = [&](const char* name) { return canvas.SelectSingleNode(CString("SyncInformation/") + name)->GetValue(); };
    CString syncPlay = value("SyncPlay");
    // Without SyncPlay the other elements are not looked at and the result keeps the defaults of
    // stSyncInfo. A written "0" is not empty, so the rest is still read.
    if (syncPlay.empty()) {
        writeDebugLog(g_szLogPrefix, "SyncInfo.Master_IP=blank");
        return info;
    }
    info.bSyncPlay = number(syncPlay);
    info.Master_IP = value("Master_IP");
    writeDebugLog(g_szLogPrefix, "ppPlst->SyncInfo.Master_IP=%s", info.Master_IP.c_str());
    info.bIs_Master = number(value("Is_Master"));
    info.Sync_Count = number(value("Sync_Count"));
    info.Sync_Index = number(value("Sync_Index"));
    info.Master_Channel = number(value("Master_Channel"));
    return info;
}

}  // namespace

// Everything is gathered in locals and stored in plst and the two playlist flags only after the
// last check, so a refused document leaves the playlist as it was. Once openDocument has
// succeeded, each way out closes m_xml.
bool XML_Parser::Read_PlaylistXML(const CString& path, stPlst* plst)
{
    if (plst == nullptr)
        return false;
    auto root = openDocument(path, "Playlist", "An error occurs when opening a Playlist XML, please check.\nFile: ",
                             "Root is not Playlist!");
    if (!root)
        return false;
    writeDebugLog(g_szLogPrefix, "Open Playlist xml->\n File: %s", path.c_str());

    auto canvases = m_xml.SelectNodes("//Canvas");
    int count = canvases->GetLength();
    // 65535 canvases pass, 65536 are refused. A negative count must stop here too, as the cast to
    // size_t below would make it huge.
    if (count < 0 || count > std::numeric_limits<uint16_t>::max()) {
        writeDebugLog(g_szLogPrefix, "Parse Error : too many Canvas elements (%d)", count);
        m_xml.Close();
        return false;
    }

    stSyncInfo sync = plst->SyncInfo;
    sync.Master_IP = root->GetAttribute("MasterIP");
    CString isMaster = root->GetAttribute("IsMaster");
    uint8_t plstSync = 0;
    uint8_t plstHost = 0;
    // The mere presence of IsMaster turns sync on: "0" gives bSyncPlay 1 with bIs_Master 0, while
    // a missing or empty attribute sets both to 0.
    if (isMaster.empty()) {
        sync.bSyncPlay = 0;
        sync.bIs_Master = 0;
    } else {
        sync.bIs_Master = number(isMaster);
        sync.bSyncPlay = 1;
        plstHost = static_cast<uint8_t>(sync.bIs_Master);
        plstSync = 1;
    }
    sync.Sync_Count = number(root->GetAttribute("SyncCount"));
    sync.Sync_Index = number(root->GetAttribute("SyncIndex"));
    sync.Master_Channel = number(root->GetAttribute("Master_Channel"));

    int type = DocumentValue::keywordIndex(root->GetAttribute("Type"), {"Normal", "Touch", "3D"});
    // An unknown type is only logged; plst->Type then keeps its former value and the read still
    // succeeds.
    if (type < 0)
        writeDebugLog(g_szLogPrefix, "Parse Error : not supported Playlist type");

    CString folder = DocumentPath::folderOf(path);
    std::vector<stPlstCnvs> records(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto canvas = canvases->GetItem(i);
        stPlstCnvs& record = records[static_cast<size_t>(i)];
        record.Name = canvas->GetAttribute("Name");
        record.nIndex = i;
        record.StartTime = DocumentValue::toUnsigned(canvas->GetAttribute("StartTime"));
        record.EndTime = DocumentValue::toUnsigned(canvas->GetAttribute("EndTime"));
        record.Duration = DocumentValue::toUnsigned(canvas->GetAttribute("Duration"));
        // Names are resolved against the folder of the playlist itself, so the canvases have to
        // lie relative to it.
        record.Path = DocumentPath::join(folder, record.Name);
        record.SyncInfo = readCanvasSync(*canvas);
    }

    plst->Repeat = root->GetAttribute("Repeat");
    plst->SyncInfo = sync;
    if (type >= 0)
        plst->Type = type;
    // Taken from count, which equals the number of records; the vector itself is moved away in the
    // next step.
    plst->nCanvas = count;
    plst->ptrCanvas = std::move(records);
    g_bPlstSync = plstSync;
    g_bPlstHost = plstHost;
    m_xml.Close();
    return true;
}
