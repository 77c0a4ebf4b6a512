#pragma once
// The screen capture that the agent asks for ("CaptureOverlay"): a picture of the whole X screen
// (every monitor, video included as it is on screen) scaled so that its longer side is 400
// pixels, written as "ScreenCapture.jpg" into the common working directory. It runs on a thread
// of its own, so the request is answered at once and the main loop never waits for it; one
// capture at a time. The old picture is removed first and the new one written under a temporary
// name and renamed, so the agent never reads half a file; `written` runs on the main loop only
// when a picture was written.

#include <functional>
#include <string>

namespace lumora {

class ScreenCapture {
public:
    static constexpr int kLongerSide = 400;
    static constexpr const char* kFileName = "ScreenCapture.jpg";

    // False when a capture runs already (logged) or the thread cannot start.
    static bool Begin(std::function<void()> written);
    static bool Busy();

    // The capture itself (on the calling thread): the X screen into `path`; true when written.
    static bool CaptureFullScreen(const std::string& path);
};

}  // namespace lumora
