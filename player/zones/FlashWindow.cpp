/*
 * Ties one Flash control to one zone window: the factory makes the control, its widget goes into
 * the window, and hiding only parks that window. create() must succeed before playMovie(), which
 * uses the control without checking it.
 */
#include "FlashWindow.h"

#include "PlayerLog.h"

bool FlashWindow::create(const ZoneRect& zone, bool windowless, const FlashControl::Factory& factory)
{
    m_rcZone = zone;
    m_bWindowless = windowless;
    m_control = factory ? factory(windowless) : nullptr;
    if (!m_control) {
        writeDebugLog(g_szLogPrefix, "%s", windowless ? " : Fail to create FlashWnd!" : " : Fail to create ActiveX of ShockwaveFlash");
        return false;
    }
    m_wnd.createWith(zone, m_control->widget());
    hide();
    return true;
}

void FlashWindow::destroy()
{
    // The window lets go of the control's widget before the control goes.
    m_wnd.destroy();
    m_control.reset();
}

void FlashWindow::show()
{
    if (!m_wnd.visible())
        m_wnd.show();
}

void FlashWindow::hide()
{
    m_wnd.parkAt(m_rcZone.left, m_rcZone.top);
}

void FlashWindow::moveToZone()
{
    m_wnd.move(m_rcZone);
}

bool FlashWindow::playMovie(const std::string& path, const std::string& lastMovie)
{
    // The control is not asked what it holds: the caller's lastMovie alone decides between a
    // rewind and a fresh load.
    if (path == lastMovie) {
        m_control->rewind();
        m_control->play();
        return true;
    }
    if (!m_control->loadMovie(path)) {
        writeDebugLog(g_szLogPrefix, " : Fail to load the movie %s", path.c_str());
        return false;
    }
    if (m_bWindowless)
        m_control->play();
    return true;
}
