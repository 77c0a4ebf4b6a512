#include "PictureLoader.h"

#include "DocumentPath.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <utility>

struct PictureLoader::Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool queued = false;    // waiting for the loop to be idle before its decode starts
    bool inFlight = false;  // being decoded on a worker thread
    std::string path;
    int width = 0;
    int height = 0;
    unsigned generation = 0;
    bool ready = false;
    Surface surface;
};

namespace {

constexpr int kMappedFrom = 256 * 1024;

std::atomic<unsigned> g_takenAhead{0};
std::atomic<unsigned> g_takenOnDemand{0};

struct Job {
    std::shared_ptr<PictureLoader::Shared> shared;
    std::string path;
    int width = 0;
    int height = 0;
    unsigned generation = 0;
};

// A decode ahead waiting for its turn on the main loop; the job goes to a worker, or is dropped.
struct Queued {
    Job* job;
};

void decodeInThread(GTask* task, gpointer, gpointer data, GCancellable*)
{
    auto* job = static_cast<Job*>(data);
    PictureLoader::Surface surface = PictureLoader::decode(job->path, job->width, job->height);
    {
        std::lock_guard lock(job->shared->mutex);
        if (job->shared->generation == job->generation) {
            job->shared->surface = std::move(surface);
            job->shared->ready = true;
            job->shared->inFlight = false;
        }
    }
    job->shared->done.notify_all();
    g_task_return_boolean(task, TRUE);
}

}  // namespace

PictureLoader::PictureLoader() : m_shared(std::make_shared<Shared>())
{
    // Pictures are buffers of megabytes, made on worker threads and freed on the main thread. With
    // malloc's sliding threshold such buffers come to live in the threads' heaps, which then keep
    // growing over the repeats of a canvas; a fixed threshold maps each one and gives it back whole.
    static const bool fixedThreshold = mallopt(M_MMAP_THRESHOLD, kMappedFrom) == 1;
    (void)fixedThreshold;
}

PictureLoader::~PictureLoader()
{
    clear();
}

PictureLoader::Surface PictureLoader::decode(const std::string& path, int width, int height)
{
    if (path.empty() || width < 0 || height < 0 || (width == 0) != (height == 0))
        return nullptr;
    GError* error = nullptr;
    const std::string native = DocumentPath::toNative(path);
    GdkPixbuf* pixbuf = width == 0 ? gdk_pixbuf_new_from_file(native.c_str(), &error)
                                   : gdk_pixbuf_new_from_file_at_scale(native.c_str(), width, height, FALSE, &error);
    if (error)
        g_error_free(error);
    if (!pixbuf)
        return nullptr;
    // A picture whose file says another size than the one asked for is scaled exactly to it.
    if (width != 0 && (gdk_pixbuf_get_width(pixbuf) != width || gdk_pixbuf_get_height(pixbuf) != height)) {
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, width, height, GDK_INTERP_BILINEAR);
        g_object_unref(pixbuf);
        pixbuf = scaled;
        if (!pixbuf)
            return nullptr;
    }
    const int w = gdk_pixbuf_get_width(pixbuf);
    const int h = gdk_pixbuf_get_height(pixbuf);
    Surface surface(cairo_image_surface_create(gdk_pixbuf_get_has_alpha(pixbuf) ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h));
    cairo_t* cr = cairo_create(surface.get());
    gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    g_object_unref(pixbuf);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    return surface;
}

PictureLoader::Surface PictureLoader::take(const std::string& path, int width, int height)
{
    // The picture handed out last is kept too: a zone that starts over (a canvas repeat, a list
    // that repeats by itself) asks for it again.
    if (m_last && m_lastPath == path && m_lastWidth == width && m_lastHeight == height) {
        ++g_takenAhead;
        return Surface(cairo_surface_reference(m_last.get()));
    }
    Surface surface;
    {
        std::unique_lock lock(m_shared->mutex);
        const bool wanted = m_shared->path == path && m_shared->width == width && m_shared->height == height;
        // Asked for before its decode began: it is decoded here, and the queued one is dropped.
        if (wanted && m_shared->queued) {
            ++m_shared->generation;
            m_shared->queued = false;
            m_shared->path.clear();
        }
        // The picture is being decoded ahead: its decode is nearer its end than a new one would be.
        if (wanted && m_shared->inFlight)
            m_shared->done.wait_for(lock, std::chrono::seconds(2), [&] { return !m_shared->inFlight; });
        if (wanted && m_shared->ready && m_shared->surface) {
            ++g_takenAhead;
            surface.reset(cairo_surface_reference(m_shared->surface.get()));
        }
    }
    if (!surface) {
        ++g_takenOnDemand;
        surface = decode(path, width, height);
    }
    m_last.reset(surface ? cairo_surface_reference(surface.get()) : nullptr);
    m_lastPath = path;
    m_lastWidth = width;
    m_lastHeight = height;
    return surface;
}

unsigned PictureLoader::takenAhead()
{
    return g_takenAhead;
}

unsigned PictureLoader::takenOnDemand()
{
    return g_takenOnDemand;
}

void PictureLoader::prefetch(const std::string& path, int width, int height)
{
    auto job = std::make_unique<Job>();
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->path == path && m_shared->width == width && m_shared->height == height)
            return;
        m_shared->path = path;
        m_shared->width = width;
        m_shared->height = height;
        m_shared->ready = false;
        m_shared->surface.reset();
        job->generation = ++m_shared->generation;
        m_shared->inFlight = false;
        m_shared->queued = !path.empty() && width > 0 && height > 0;
    }
    if (path.empty() || width <= 0 || height <= 0)
        return;
    job->shared = m_shared;
    job->path = path;
    job->width = width;
    job->height = height;
    // The decode starts once the loop has nothing more urgent: the picture being brought on
    // screen now is drawn and sent first, without a worker mapping and filling megabytes beside it.
    GSource* idle = g_idle_source_new();
    g_source_set_priority(idle, G_PRIORITY_LOW);
    g_source_set_callback(
        idle,
        [](gpointer data) -> gboolean {
            std::unique_ptr<Job> job(std::exchange(static_cast<Queued*>(data)->job, nullptr));
            {
                std::lock_guard lock(job->shared->mutex);
                if (job->shared->generation != job->generation || !job->shared->queued)
                    return G_SOURCE_REMOVE;  // dropped or replaced meanwhile
                job->shared->queued = false;
                job->shared->inFlight = true;
            }
            GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
            g_task_set_task_data(task, job.release(), [](gpointer d) { delete static_cast<Job*>(d); });
            g_task_run_in_thread(task, decodeInThread);
            g_object_unref(task);
            return G_SOURCE_REMOVE;
        },
        new Queued{job.release()},
        [](gpointer data) {
            auto* queued = static_cast<Queued*>(data);
            delete queued->job;
            delete queued;
        });
    GMainContext* context = g_main_context_ref_thread_default();
    g_source_attach(idle, context);
    g_main_context_unref(context);
    g_source_unref(idle);
}

void PictureLoader::clear()
{
    m_last.reset();
    m_lastPath.clear();
    Surface dropped;
    std::lock_guard lock(m_shared->mutex);
    ++m_shared->generation;
    m_shared->queued = false;
    m_shared->inFlight = false;
    m_shared->path.clear();
    m_shared->width = m_shared->height = 0;
    m_shared->ready = false;
    dropped = std::move(m_shared->surface);
}
