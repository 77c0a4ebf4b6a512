#include "engine/CanvasReader.h"

#include <glib.h>

#include "OfficeConverter.h"
#include "UnpackTiming.h"
#include "XML_Parser.h"
#include "platform/MessageLoop.h"

namespace lumora {

// What a result on its way to the main loop needs: the reader, while it lives (main thread only).
struct CanvasReader::Shared {
    CanvasReader* owner = nullptr;
};

namespace {

struct Delivery {
    std::shared_ptr<void> shared;  // CanvasReader::Shared
    unsigned generation = 0;
    std::unique_ptr<stCnvs> canvas;
};

}  // namespace

CanvasReader::CanvasReader(Drop drop)
    : m_drop(std::move(drop)),
      m_context(g_main_context_ref(platform::MessageLoop::current().context())),
      m_shared(std::make_shared<Shared>()) {
    m_shared->owner = this;
    m_worker = std::thread([this] { work(); });
}

CanvasReader::~CanvasReader() {
    m_shared->owner = nullptr;
    // A read waiting for the package extractor gives up, so that the player ends now.
    UnpackTiming::abandoned() = true;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    m_worker.join();
    UnpackTiming::abandoned() = false;
    g_main_context_unref(m_context);
}

void CanvasReader::Read(const std::string& path, const std::string& mediaFolder, Done done) {
    m_done = std::move(done);
    m_pending = true;
    {
        std::lock_guard lock(m_mutex);
        m_jobs.clear();  // a read not started yet is not wanted any more
        m_jobs.push_back({++m_generation, path, mediaFolder});
    }
    m_wake.notify_all();
}

void CanvasReader::Cancel() {
    if (!m_pending) return;
    m_pending = false;
    m_done = nullptr;
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_jobs.clear();
}

void CanvasReader::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        XML_Parser parser;
        std::unique_ptr<stCnvs> canvas;
        if (!parser.Read_CanvasXML(job.path, job.mediaFolder, canvas, -1)) canvas.reset();
        // Office documents become PDFs now, so that the zones find them ready; a stop or a newer
        // read ends a conversion under way.
        if (canvas)
            OfficeConverter::shared().convertCanvas(*canvas, [this, generation = job.generation] {
                std::lock_guard lock(m_mutex);
                return m_stopping || generation != m_generation;
            });

        auto* delivery = new Delivery{m_shared, job.generation, std::move(canvas)};
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            source,
            +[](gpointer data) -> gboolean {
                auto* d = static_cast<Delivery*>(data);
                auto* shared = static_cast<Shared*>(d->shared.get());
                if (shared->owner) shared->owner->deliver(d->generation, std::move(d->canvas));
                return G_SOURCE_REMOVE;
            },
            delivery, +[](gpointer data) { delete static_cast<Delivery*>(data); });
        g_source_attach(source, m_context);
        g_source_unref(source);
    }
}

void CanvasReader::deliver(unsigned generation, std::unique_ptr<stCnvs> canvas) {
    if (!m_pending || generation != m_generation) {
        if (canvas && m_drop) m_drop(*canvas);
        return;
    }
    m_pending = false;
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done) done(std::move(canvas));
}

}  // namespace lumora
