#pragma once
// The agent's pop-ups on its X display ($DISPLAY): the message pop-up (one static text, closed by
// its own timer), the USB reading pop-up (shown while a copy runs) and the question box of the
// file operations ("Warning", Yes/No/Cancel). Small undecorated windows above everything in
// Arial 10, transient for no other program's window.
//
// The windows live on the main loop and never hold it: any thread may ask for one, and a
// question's answer goes back to the thread that waits for it. The display is opened for the
// first pop-up (an X server that starts after the agent is found then) and kept from then on.
// Without a display the texts go to the log only.

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class CAgentPopups {
public:
    enum class Answer { Yes, No, Cancel, NoScreen };
    using PopupId = std::uint64_t;

    // How long showReading() waits for its window to be on screen.
    static constexpr std::chrono::milliseconds kShowWait{3000};

    // Made and destroyed on the thread that runs `context` (the agent's main loop).
    explicit CAgentPopups(GMainContext* context);
    ~CAgentPopups();
    CAgentPopups(const CAgentPopups&) = delete;
    CAgentPopups& operator=(const CAgentPopups&) = delete;

    // IDD_MESSAGE_POPUP: the text for `life`, then the pop-up closes itself.
    void showMessage(const std::string& text, std::chrono::milliseconds life);
    // IDD_USB_READING, until close(). Returns once the window is on screen, or cannot be (at most
    // kShowWait); never call it on the loop's thread.
    PopupId showReading();
    void close(PopupId id);
    // The question box: waits for the answer (NoScreen without a display or on the loop's thread;
    // Cancel when the agent ends first).
    Answer ask(const std::string& caption, const std::string& text);

    // The agent ends (loop thread): every window goes, waiting questions get Cancel, later
    // requests are only logged.
    void shutdown();

    static const char* const kReadingText;

    struct State;  // shared with the loop's callbacks, which may outlive a request

private:
    std::shared_ptr<State> m_state;
};
