#include "CMainFrame.h"

#include "AgentLog.h"
#include "AgentSystemHooks.h"
#include "ViewMessages.h"

#include <platform/MessageLoop.h>

CMainFrame::CMainFrame()
    : m_window(std::make_unique<platform::Window>([this](const platform::Message& m) { return WindowProc(m); })) {
    // Players and the other programs find the agent by this exact title.
    if (!m_window->setTitle(kTitle))
        agentLog(AgentTag::MainFrm, "[ERROR]\twindow %s: %s", kTitle, m_window->endpointError().c_str());
}

std::int64_t CMainFrame::WindowProc(const platform::Message& message) {
    switch (message.msg) {
        case WM_CLOSE:
            m_window->loop().postQuit(0);
            break;
        case platform::WM_COPYDATA: {
            std::string text = message.text();
            agentLog(AgentTag::MainFrm, "Received CopyDataMsg: %s", text.c_str());
            handleCopyDataMsg(text);
            return 0;
        }
        case WM_TIMECHANGE:
            onTimeChange();
            break;
        default:
            break;
    }
    return 0;
}
