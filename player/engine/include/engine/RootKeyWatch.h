#pragma once
// The player's hot keys from the whole display: Escape, F6, F11 and F12 reach the player whichever
// window has the focus (a zone's own program, another channel's window, none). They are read as
// XInput2 raw key events on the root window, which the X server hands to every client that asks:
// each channel's player hears the keys, where a passive grab could be held by one client only.
// A key held down acts once; its auto-repeat is ignored.

#include <functional>
#include <set>

namespace lumora {

class RootKeyWatch {
public:
    // Called on the main thread with the key's virtual-key code (27, 117, 122, 123).
    using Handler = std::function<void(unsigned virtualKey)>;

    explicit RootKeyWatch(Handler handler);
    ~RootKeyWatch();
    RootKeyWatch(const RootKeyWatch&) = delete;
    RootKeyWatch& operator=(const RootKeyWatch&) = delete;

    // False when the display is not an X display or has no XInput2: the keys then come only from
    // the player's own window while it has the focus.
    bool Start();
    bool Active() const { return m_active; }

    // The virtual-key code of an X key symbol, 0 for the keys the player does not take.
    static unsigned VirtualKeyOf(unsigned long keysym);

private:
    struct Filter;
    void onRawKey(int keycode, bool pressed);

    Handler m_handler;
    bool m_active = false;
    int m_opcode = 0;
    std::set<int> m_down;  // keycodes pressed and not yet released
};

}  // namespace lumora
