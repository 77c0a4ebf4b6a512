/*
 * Runs the page-drawing program on one end of a socket pair and turns its answers, its end and its
 * time limit into two callbacks. send() numbers an open or render and arms a timer; onSocket()
 * matches the answer by that number, disarms the timer and hands over a copy of the pixels. A loss
 * goes through lose(), which tears everything down with stop() before it tells the owner. start()
 * begins with stop() too, so one object can start a program again. No lock guards the state: calls
 * belong on the thread whose main context the constructor took.
 */
#include "PdfPageProcess.h"

#include "platform/ChildProcess.h"
#include "platform/OwnFiles.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace PdfPageWire;

namespace {

std::string& chosenProgram()
{
    static std::string program;
    return program;
}

}  // namespace

std::string PdfPageProcess::program()
{
    if (!chosenProgram().empty())
        return chosenProgram();
    // The test for a regular file is needed because a directory can pass X_OK as well.
    return platform::OwnFiles::find("PdfPages", [](const std::string& path) {
        return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) && access(path.c_str(), X_OK) == 0;
    });
}

void PdfPageProcess::setProgram(const std::string& program)
{
    chosenProgram() = program;
}

PdfPageProcess::PdfPageProcess(Answered answered, Gone gone)
    : m_answered(std::move(answered)), m_gone(std::move(gone))
{
    // GLib gives null here for a thread that uses the global default context. The reference keeps
    // the context alive until the destructor has removed the sources from it.
    GMainContext* context = g_main_context_get_thread_default();
    m_context = g_main_context_ref(context ? context : g_main_context_default());
}

PdfPageProcess::~PdfPageProcess()
{
    stop();
    g_main_context_unref(m_context);
}

pid_t PdfPageProcess::pid() const
{
    return m_child ? m_child->pid() : -1;
}

bool PdfPageProcess::start(std::string& error)
{
    stop();
    const std::string file = program();
    if (file.empty()) {
        error = "PdfPages not found";
        return false;
    }
    int ends[2];
    // SOCK_SEQPACKET keeps message borders, so one receive takes one whole message; SOCK_CLOEXEC
    // keeps both ends out of other programs started meanwhile.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    // The flag is set on our end alone; the two ends have separate file status flags.
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    platform::ChildProcess::Options options;
    options.descriptors = {{ends[1], kChildDescriptor}};
    m_child = std::make_unique<platform::ChildProcess>();
    // The program dies with the thread that starts it (the main thread, which owns the views).
    const bool started = m_child->start({file, std::to_string(getpid())}, options);
    // With our copy of the program's end still open, the end of the program would not show as a
    // hang-up on ends[0].
    close(ends[1]);
    if (!started) {
        error = m_child->error();
        m_child.reset();
        close(ends[0]);
        return false;
    }
    m_socket = ends[0];
    m_socketSource = g_unix_fd_source_new(m_socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(m_socketSource, G_SOURCE_FUNC(+onSocket), this, nullptr);
    g_source_attach(m_socketSource, m_context);
    return true;
}

bool PdfPageProcess::send(const Request& request, std::chrono::milliseconds timeLimit)
{
    // A close passes even while a request is under way, and leaves m_request alone: with render 7
    // under way, the answer awaited is still number 7 after it.
    const bool answered = request.head.kind != kClose;
    if (!running() || (answered && m_underWay))
        return false;
    Request numbered = request;
    numbered.head.id = m_request.id + 1;
    if (!sendRequest(m_socket, numbered))
        return false;
    if (!answered)
        return true;
    m_request = numbered.head;
    m_underWay = true;
    // A limit of 0 or less becomes 1 ms; as a guint, -1 would be about 49 days.
    m_timeLimitSource = g_timeout_source_new(static_cast<guint>(std::max<int64_t>(timeLimit.count(), 1)));
    g_source_set_callback(m_timeLimitSource, onTimeLimit, this, nullptr);
    g_source_attach(m_timeLimitSource, m_context);
    return true;
}

gboolean PdfPageProcess::onSocket(gint, GIOCondition, gpointer data)
{
    auto* self = static_cast<PdfPageProcess*>(data);
    PdfPageAnswer answer;
    int memfd = -1;
    switch (receiveAnswer(self->m_socket, answer, memfd)) {
    case Received::Nothing:
        return G_SOURCE_CONTINUE;
    case Received::Ended:
        self->lose(Lost::Ended);
        return G_SOURCE_REMOVE;
    case Received::Malformed:
        self->lose(Lost::Garbled);
        return G_SOURCE_REMOVE;
    case Received::Answer:
        break;
    }
    const PdfPageRequest& asked = self->m_request;
    // A request with a width or height of 0 wants no pixels, so its answer counts without a page.
    const bool wantsPixels = answer.status == kDrawn && asked.width > 0 && asked.height > 0;
    Surface page;
    if (wantsPixels && memfd >= 0 && self->m_underWay && answer.id == asked.id)
        page = self->copyPage(answer, memfd);
    // The descriptor received with the answer is ours to close, whether or not its pixels were
    // used.
    if (memfd >= 0)
        close(memfd);
    // An answer to nothing asked, or pixels that do not fit what was asked: no program of ours.
    if (!self->m_underWay || answer.id != asked.id || (wantsPixels && !page)) {
        self->lose(Lost::Garbled);
        return G_SOURCE_REMOVE;
    }
    // Cleared before the callback, so that the owner can send the next request from inside it. A
    // timer left armed would kill the program during that next request.
    self->m_underWay = false;
    if (self->m_timeLimitSource) {
        g_source_destroy(self->m_timeLimitSource);
        g_source_unref(self->m_timeLimitSource);
        self->m_timeLimitSource = nullptr;
    }
    // The owner may let go of this object in there: nothing of it is touched afterwards.
    const Answered answered = self->m_answered;
    answered(answer, std::move(page));
    return G_SOURCE_CONTINUE;
}

gboolean PdfPageProcess::onTimeLimit(gpointer data)
{
    static_cast<PdfPageProcess*>(data)->lose(Lost::TimeLimit);
    return G_SOURCE_REMOVE;
}

void PdfPageProcess::lose(Lost why)
{
    // Read before stop() clears it.
    const bool underWay = m_underWay;
    stop();
    // PdfPageView destroys this object inside the callback, so a local copy keeps the function
    // alive until it returns.
    const Gone gone = m_gone;
    gone(why, underWay);
}

void PdfPageProcess::stop()
{
    // The sources go before the socket is closed, so that the loop does not watch a descriptor
    // number that may already belong to something else.
    for (GSource** source : {&m_socketSource, &m_timeLimitSource}) {
        if (*source) {
            g_source_destroy(*source);
            g_source_unref(*source);
            *source = nullptr;
        }
    }
    if (m_socket >= 0)
        close(m_socket);
    m_socket = -1;
    m_underWay = false;
    platform::ChildProcess::killWithoutWaiting(std::move(m_child));
}

// Checks the answer against the request before touching its memory. A null result makes onSocket()
// give the program up as Garbled.
PdfPageProcess::Surface PdfPageProcess::copyPage(const PdfPageAnswer& answer, int memfd) const
{
    const int maxWidth = std::min(m_request.width, kMaxSide);
    const int maxHeight = std::min(m_request.height, kMaxSide);
    if (answer.width < 1 || answer.height < 1 || answer.width > maxWidth || answer.height > maxHeight ||
        answer.stride != cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, answer.width))
        return nullptr;
    // Widened before multiplying, so that the product is not computed in int.
    const size_t size = static_cast<size_t>(answer.stride) * static_cast<size_t>(answer.height);
    struct stat info;
    // Sealed against shrinking: the pixels cannot vanish under the mapping while they are read
    // (a read past the end of a shrunk file would end the player).
    const int seals = fcntl(memfd, F_GET_SEALS);
    // The seals were read before the size: a seal cannot be taken off again, so a size measured
    // after it stays large enough. fcntl gives -1 for a descriptor that has no seals.
    if (fstat(memfd, &info) != 0 || static_cast<size_t>(info.st_size) < size || seals < 0 || !(seals & F_SEAL_SHRINK))
        return nullptr;
    void* address = mmap(nullptr, size, PROT_READ, MAP_SHARED, memfd, 0);
    if (address == MAP_FAILED)
        return nullptr;
    // Copied into a surface of our own: the program draws its next page into the same memory, and a
    // page on that memory is slower to put on screen.
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, answer.width, answer.height));
    if (cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface.get());
        const auto* from = static_cast<const unsigned char*>(address);
        unsigned char* to = cairo_image_surface_get_data(surface.get());
        // Our surface has its own stride, so rows are copied one by one, 4 bytes a pixel: 404
        // bytes for a width of 101.
        const int toStride = cairo_image_surface_get_stride(surface.get());
        for (int row = 0; row < answer.height; ++row)
            std::memcpy(to + static_cast<size_t>(row) * toStride, from + static_cast<size_t>(row) * answer.stride,
                        static_cast<size_t>(answer.width) * 4);
        cairo_surface_mark_dirty(surface.get());
    } else {
        surface.reset();
    }
    munmap(address, size);
    return surface;
}
