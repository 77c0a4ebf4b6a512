/*
 * Lays out texts on a GTask worker and brings the lines back to the main context, where finished()
 * hands them to the caller's callback. Job and worker share one atomic pointer, which cancel()
 * sets to null. The worker reads it before each text and the completion reads it once more, so a
 * cancelled run ends early and its lines are dropped.
 */
#include "TextLayoutJob.h"

#include <gio/gio.h>
#include <pango/pango.h>

#include <utility>

struct TextLayoutJob::Work {
    std::shared_ptr<std::atomic<TextLayoutJob*>> job;
    std::vector<std::string> texts;
    TextStyle style;
    std::vector<TextLine> lines;
};

void TextLayoutJob::start(std::vector<std::string> texts, const TextStyle& style, Done done)
{
    // Each start gets an atomic of its own, so work from an earlier start keeps seeing its null
    // and cannot answer for this one.
    cancel();
    m_pending = std::make_shared<std::atomic<TextLayoutJob*>>(this);
    m_done = std::move(done);
    auto* work = new Work{m_pending, std::move(texts), style, {}};
    GTask* task = g_task_new(nullptr, nullptr,
                             [](GObject*, GAsyncResult* result, gpointer) {
                                 auto* work = static_cast<Work*>(g_task_get_task_data(G_TASK(result)));
                                 if (TextLayoutJob* job = work->job->load())
                                     job->finished(std::move(work->lines));
                             },
                             nullptr);
    g_task_set_task_data(task, work, [](gpointer data) { delete static_cast<Work*>(data); });
    g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
        auto* work = static_cast<Work*>(data);
        // The worker's own font map: Pango's font maps are not shared between threads.
        PangoContext* context = TextStyle::newContext();
        for (const std::string& text : work->texts) {
            if (!work->job->load())
                break;
            work->lines.push_back(TextLine::prepared(text, context, work->style));
        }
        g_object_unref(context);
        g_task_return_boolean(task, TRUE);
    });
    g_object_unref(task);
}

void TextLayoutJob::cancel()
{
    if (m_pending)
        m_pending->store(nullptr);
    m_pending.reset();
    m_done = nullptr;
}

void TextLayoutJob::finished(std::vector<TextLine> lines)
{
    // Cleared before the callback runs, so that busy() is already false there and the callback may
    // call start() again.
    m_pending.reset();
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(std::move(lines));
}
