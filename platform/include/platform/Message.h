#pragma once
// One window message, as it travels through the thread queues and between processes.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A window of this process (in place of an HWND); 0 is no window (a thread message).
using WindowId = std::uint64_t;
// A thread that runs a message loop (its kernel thread id, as PostThreadMessage takes it).
using ThreadId = std::uint32_t;

// The window-message numbers the layer itself knows; programs define their own from WM_USER on.
constexpr std::uint32_t WM_QUIT = 0x0012;
constexpr std::uint32_t WM_COPYDATA = 0x004A;
constexpr std::uint32_t WM_KEYDOWN = 0x0100;
constexpr std::uint32_t WM_KEYUP = 0x0101;
constexpr std::uint32_t WM_TIMER = 0x0113;
constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
constexpr std::uint32_t WM_USER = 0x0400;

struct Message {
    std::uint32_t msg = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    std::uint64_t dwData = 0;  // WM_COPYDATA: the sender's dwData
    std::string data;          // WM_COPYDATA: the bytes as sent (texts carry their terminating NUL)
    WindowId window = 0;       // the window it is for; 0: the thread
    bool sent = false;         // set on delivery: it came by SendMessage (InSendMessage), not from the queue

    // WM_COPYDATA with a text: cbData = length + 1.
    static Message copyData(std::uint64_t dwData, std::string_view text) {
        Message m;
        m.msg = WM_COPYDATA;
        m.dwData = dwData;
        m.data.assign(text.data(), text.size());
        m.data.push_back('\0');
        return m;
    }
    static Message of(std::uint32_t msg, std::uint64_t wParam = 0, std::int64_t lParam = 0) {
        Message m;
        m.msg = msg;
        m.wParam = wParam;
        m.lParam = lParam;
        return m;
    }
    // The data read as a text: up to its first NUL, or all of it when there is none.
    std::string text() const { return data.substr(0, data.find('\0')); }
};

}  // namespace platform
