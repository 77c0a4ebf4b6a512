#pragma once
// One page-drawing program (PdfPages) of a page view: started with an argv vector, spoken to over
// a socket pair (PdfPageWire) on the main loop, and killed, never waited for, when a page takes
// longer than its time limit or the object goes. poppler cannot be stopped while it draws; a
// process can, so a page that would take minutes costs no more than the time limit.
//
// At most one open or render is under way at a time; its answer, or the loss of the program,
// comes on the loop of the thread that made the object. Nothing here blocks.

#include "PdfPageWire.h"

#include <cairo.h>
#include <glib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace platform {
class ChildProcess;
}

class PdfPageProcess {
public:
    struct SurfaceFree {
        void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    };
    using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

    enum class Lost {
        TimeLimit,  // the request under way ran past its time limit: the program was killed
        Ended,      // the program ended
        Garbled,    // the program said what is no answer to the request: it was killed
    };
    // The answer to the request under way; `page` holds the pixels when it was drawn.
    using Answered = std::function<void(const PdfPageWire::PdfPageAnswer& answer, Surface page)>;
    // The program is gone; `underWay` tells whether a request was waiting for its answer.
    using Gone = std::function<void(Lost why, bool underWay)>;

    // The program file: PdfPages below Install_Dir, beside the running program, or in the build.
    static std::string program();
    // Tests name a program of their own ("" again searches).
    static void setProgram(const std::string& program);

    PdfPageProcess(Answered answered, Gone gone);
    // Kills a program still running, without waiting for it.
    ~PdfPageProcess();
    PdfPageProcess(const PdfPageProcess&) = delete;
    PdfPageProcess& operator=(const PdfPageProcess&) = delete;

    // False when the program could not be started; `error` then says why.
    bool start(std::string& error);
    bool running() const { return m_socket >= 0; }
    // An open or render is waiting for its answer.
    bool busy() const { return m_underWay; }
    pid_t pid() const;

    // Sends an open or a render (answered within `timeLimit`, or the program is killed) or a close
    // (not answered). False when the program is not running or did not take it.
    bool send(const PdfPageWire::Request& request, std::chrono::milliseconds timeLimit);

private:
    static gboolean onSocket(gint fd, GIOCondition condition, gpointer self);
    static gboolean onTimeLimit(gpointer self);
    // Kills the program and lets go of everything that watches it; then tells the owner.
    void lose(Lost why);
    void stop();
    Surface copyPage(const PdfPageWire::PdfPageAnswer& answer, int memfd) const;

    Answered m_answered;
    Gone m_gone;
    GMainContext* m_context = nullptr;
    std::unique_ptr<platform::ChildProcess> m_child;
    int m_socket = -1;
    GSource* m_socketSource = nullptr;
    GSource* m_timeLimitSource = nullptr;
    bool m_underWay = false;
    PdfPageWire::PdfPageRequest m_request;  // the one under way
};
