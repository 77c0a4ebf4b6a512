#pragma once
// The agent's private window messages, timer ids and view command ids.

#include <cstdint>

// View messages (CTormidView::WindowProc).
constexpr std::uint32_t WM_SERIAL_ACK = 1324;  // WM_USER + 300
constexpr std::uint32_t WM_CHANGE_IP = 1326;
constexpr std::uint32_t WM_CHANGE_MODE = 1327;
constexpr std::uint32_t WM_UPDATE_REQUEST = 1328;
constexpr std::uint32_t WM_FINISH_DBUPLOAD = 1329;
constexpr std::uint32_t WM_CHANGE_TIME = 1330;
constexpr std::uint32_t WM_PLAYERDB_UPLOAD = 1331;
constexpr std::uint32_t WM_UPDATE_BIOS_REQ = 1333;
constexpr std::uint32_t WM_CHANGE_ORIENTATION = 1334;
constexpr std::uint32_t WM_UPDATE_OS_REQ = 1335;
constexpr std::uint32_t WM_NIC_CHANGED = 1336;
constexpr std::uint32_t WM_COPY_AUTOPLAY = 1337;
// The start-up settings sync has ended on its lane (lParam: the display rows counted).
constexpr std::uint32_t WM_INITIAL_SETTING_DONE = 1340;
constexpr std::uint32_t WM_APP = 0x8000;
constexpr std::uint32_t WM_DISPLAYCHANGE = 0x007E;
constexpr std::uint32_t WM_COMMAND = 0x0111;

// Frame messages.
constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_TIMECHANGE = 0x001E;
constexpr std::uint32_t WM_DEVICECHANGE = 0x0219;

// Launcher messages.
constexpr std::uint32_t WM_AGENT_HEARTBEAT = 1124;  // WM_USER + 100
constexpr std::uint32_t WM_SHUTDOWN = 1125;        // WM_USER + 101

// View timers.
constexpr std::uint32_t CHECK_SELF_DIAGNOSIS = 1;  // 120,000 ms
constexpr std::uint32_t UPDATE_DIAGNOSIS_DB = 2;   // never set
constexpr std::uint32_t SCAN_STEP = 3;             // never set
constexpr std::uint32_t CHECK_SYSTEM_INFO = 5;     // 3,000 ms
constexpr std::uint32_t SEND_HEARTBEAT = 8;        // 20,000 ms
constexpr std::uint32_t CHECK_DISPLAY_DB = 9;      // 1,000 ms, once
constexpr std::uint32_t CHECK_CPU_USAGE = 10;      // 10,000 ms
constexpr std::uint32_t START_UI_SERVER = 12;      // 20,000 ms, once

// View commands of the hidden frame's menu (WM_COMMAND, wParam = id).
constexpr std::uint32_t ID_POWER_ON = 32772;
constexpr std::uint32_t ID_SERIAL_SCAN = 32774;
constexpr std::uint32_t ID_BROADCAST = 32776;
