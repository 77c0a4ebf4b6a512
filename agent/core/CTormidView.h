#pragma once
// The agent's controller. Its start-up opens the serial port and the database, syncs the
// settings, starts the first monitor scan and arms the timers; its window procedure takes every
// private message of the worker threads, so that what they change is changed on this thread.
// It carries out the UI commands (IUICommandTarget) and serves the display control
// (IDisplayHost).

#include "CAgentPopups.h"
#include "CTormidDoc.h"
#include "CUDPServer.h"
#include "CUIServer.h"
#include "IUICommandTarget.h"

#include "control/IDisplayHost.h"
#include "ec/EcControl.h"

#include <platform/Message.h>
#include <platform/Window.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CTormidView : public IUICommandTarget, public IDisplayHost {
public:
    static constexpr std::uint32_t kUIServerDelayMs = 20000;
    static constexpr std::uint32_t kSelfDiagnosisPeriodMs = 120000;

    // Made on the thread whose loop serves the view.
    explicit CTormidView(CTormidDoc& doc);
    ~CTormidView() override;

    // Start-up; false when the agent must end (the database could not be opened). The settings
    // sync runs on the settings lane; start-up ends on this loop once it is done (the monitor
    // scan, the UI server timer and the self-diagnosis timer come then).
    bool OnInitialUpdate();
    std::int64_t WindowProc(const platform::Message& message);
    void OnTimer(std::uint32_t id);

    // The hidden frame's menu commands.
    void OnPowerOn();
    void OnBroadcast();  // the broadcast runs on a worker thread (1.5 s of waiting for replies)

    platform::WindowId windowId() const { return m_window->id(); }
    bool hasTimer(std::uint32_t id) const { return m_window->hasTimer(id); }
    void killTimer(std::uint32_t id) { m_window->killTimer(id); }

    // IUICommandTarget (UI-server thread)
    void playerDBUpload() override;
    void finishConnection() override;
    void playerNicChanged() override;
    void requestConnection() override;
    void menuShow(bool on) override;
    void updateFinish(const std::string& option, const std::string& file) override;
    void displayClock(const std::string& line) override;
    void clockRequest(const std::string& line) override;
    void passThrough(const std::string& line) override;
    void powerOff() override;
    void reboot() override;
    void tileReset() override;
    void remoteCapture() override;
    void requestSerial() override;
    void rtcTimer(int flag, const std::string& time) override;
    void exitAgent() override;

    // IDisplayHost (reader and scan threads)
    int sendUILine(const std::string& line) override;
    std::string deviceUUID() override;
    std::string managerIP() override;
    void deliverSerialAck() override;
    void setCheckDisplayDBTimer() override;

    // Where ExitPerivox sends WM_CLOSE (the main frame).
    void setMainWindow(platform::WindowId frame) { m_mainWindow = frame; }

    std::string m_viewAutoPlayFolder;
    std::string m_viewUpdateFile;
    std::string m_viewBIOSFile;

private:
    void startScanFromStoredRange();  // FinishConnection
public:
    // Called when the loop has ended, before the document goes: no more waits for the view's
    // thread, the UI server, the discovery listener and a running broadcast search end.
    void shutdown();
private:
    void OnInitialSettingDone();  // start-up after the settings sync
    void OnStartUIServer();
    void OnSettingsPass();       // WM_PLAYERDB_UPLOAD
    void OnManagerAddress();     // WM_APP
    void OnCopyAutoPlay();       // WM_COPY_AUTOPLAY
    void OnUpdateRequest(std::uint32_t message);
    int isConnectedAsDB();
    void sendToView(std::uint32_t message);

    CTormidDoc& m_doc;
    std::unique_ptr<platform::Window> m_window;
    CAgentPopups m_popups;  // on the view's loop
    platform::WindowId m_mainWindow = 0;
    ec::EcControl m_ec;
    CUIServer m_uiServer;
    CUDPServer m_udpServer;
    std::mutex m_csBroadcast;
    std::thread m_broadcastThread;
    std::atomic<bool> m_bBroadcasting{false};
    std::atomic<bool> m_bClosing{false};
    std::atomic<bool> m_bShutDown{false};
};

extern CTormidView* gpView;
