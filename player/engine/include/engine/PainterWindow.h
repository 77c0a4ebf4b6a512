#pragma once
// What the main window stands on: its endpoint "ChPlayer_<channel>" on the main loop, its GTK
// toplevel, its window timers, and the messages it sends to windows found by title.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/ChannelInfo.h"
#include "platform/Message.h"

typedef struct _GtkLayout GtkLayout;

namespace lumora {

class CPainter;

class PainterWindow {
public:
    explicit PainterWindow(CPainter& painter);
    ~PainterWindow();
    PainterWindow(const PainterWindow&) = delete;
    PainterWindow& operator=(const PainterWindow&) = delete;

    // Listens as `title` and shows a black toplevel of that title. False when the endpoint
    // cannot be opened.
    bool Create(const std::string& title);

    // WM_COPYDATA (SEND) to the window titled `title`, without waiting: `onDone` runs later on the
    // main loop, true when the window answered, false when it is not found, refused or did not
    // answer in time. Sends to one title arrive in the order they were made.
    void SendCopyData(const std::string& title, uint64_t dwData, const std::string& text,
                      std::function<void(bool answered)> onDone);
    // A posted message, never waited for; false when the window is not found.
    bool Post(const std::string& title, unsigned msg, uint64_t wParam, int64_t lParam);
    // A message to this thread's own queue; it reaches CPainter after what is already queued.
    void PostToSelf(unsigned msg, uint64_t wParam, int64_t lParam);

    void SetTimer(unsigned id, unsigned milliseconds);
    void KillTimer(unsigned id);

    void MoveTo(const stRect& rect);

    // The container of the zone widgets; its (0, 0) is the window's top-left corner.
    GtkLayout* Layout() const;
    platform::ThreadId MainThread() const;
    void Show();
    void Hide();
    bool IsVisible() const;
    void SetCursorVisible(bool visible);
    // A notice that neither blocks the loop nor waits for an answer; it closes itself.
    void ShowTimedNotice(const std::string& text, const std::string& caption, unsigned milliseconds);
    // A box of `text` titled `caption` with an OK button, until it is closed; blocks nothing. While
    // one is open no second one comes.
    void ShowAboutBox(const std::string& caption, const std::string& text);
    // Keeps what is on screen now in front of the zones until ReleaseLastFrame (at most a few
    // seconds), so that a change of canvas shows no black screen while the zones of one canvas
    // close and the next one's are made. Does nothing while the window is not on screen.
    void HoldLastFrame();
    void ReleaseLastFrame();
    // Takes the window off the screen and gives up its title (the endpoint).
    void Destroy();

    int Run();
    void Quit(int exitCode);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace lumora
