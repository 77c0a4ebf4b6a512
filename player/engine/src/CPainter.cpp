// CPainter: construction and the channel's identity. The other concerns of the class live in
// CPainterCommands.cpp (commands and reports), CPainterMainWindow.cpp (main window, standby screen,
// timers and thread messages), CPainterSchedule.cpp (schedule running), CPainterPlaylist.cpp
// (playlists and canvas files started directly), CPainterMessage.cpp (the message overlay),
// CPainterCanvas.cpp (canvas preparation and lifecycle), CPainterSync.cpp (synchronised play) and
// CPainterExit.cpp (exit, watchdog messages and hot keys).
#include "engine/CPainter.h"
#include "engine/StandbyLogo.h"

#include "CPlstSyncMgr.h"
#include "CScheduler.h"
#include "CTextViewer.h"
#include "CZoneMngr.h"
#include "GroupTimer.h"
#include "GtkZoneHost.h"
#include "engine/CWatchDog.h"
#include "engine/CanvasZones.h"
#include "engine/CommandLine.h"
#include "engine/DebugLog.h"
#include "engine/DisplayTable.h"
#include "engine/GroupMovieSync.h"
#include "engine/PainterWindow.h"
#include "engine/PlayerGlobals.h"
#include "PainterShared.h"

namespace lumora {

CPainter::CPainter()
    : m_scheduler(std::make_unique<CScheduler>()), m_window(std::make_unique<PainterWindow>(*this)) {}

CPainter::~CPainter() {
    DeleteSyncManager();
    m_canvasReader.reset();
    {
        std::lock_guard<std::mutex> lock(m_escapeRelayMutex);
        m_escapeRelayStop = true;
    }
    m_escapeRelayWake.notify_all();
    m_msgReader.reset();
    if (m_escapeRelay.joinable()) m_escapeRelay.join();
    m_pMsgViewer.reset();
    m_pMsgFrame.reset();
    m_pMsgCnvs.reset();
    m_logo.reset();
    m_zones.reset();
    m_pCnvs.reset();
}

void CPainter::SetChannel(const std::string& channelName) {
    m_strChannel = channelName;
    m_strChannelForStatus = channelName;
    m_strTitle = "ChPlayer_" + channelName;
}

void CPainter::SetChannelNumber() {
    int number = ChannelNumberFromName(m_strChannel);
    g_stChannelInfo.channel_launcher = number;
    CWatchDog::s_channel = number;
    m_unLaunChNumber = static_cast<unsigned>(number);
    writeDebugLog(g_szLogPrefix, "g_stChannelInfo.channel_launcher =%d, nchnumber =%d", number, number);
}

int CPainter::BuildDisplayTable() {
    return DisplayTable::Build(g_stChannelInfo, DisplayTable::QueryMonitors()) ? 1 : 0;
}

void CPainter::ReadSetupIni() { m_setup = SetupIni::Read(painter::workFile("VitrelSetup.ini")); }

}  // namespace lumora
