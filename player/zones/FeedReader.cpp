/*
 * Runs one read at a time: start() checks the scheme, fetches the body, hands it to a worker and
 * ends in parsed(), or answers earlier with an error. Each start() makes its own shared cell
 * holding the reader's address, and cancel() sets that cell to null. The idle answer and the parse
 * result look into their cell on the main loop before touching the reader, so a late one from an
 * older read falls away silently.
 */
#include "FeedReader.h"

#include <gio/gio.h>

namespace {

// The worker gets its own copies and never follows the reader pointer, which only the main loop
// reads and clears.
struct ParseJob {
    std::shared_ptr<FeedReader*> reader;
    std::string document;
    std::string separator;
    std::string contentType;  // its charset counts where the document names none
    FeedParser::Result result;
};

}  // namespace

FeedReader::~FeedReader()
{
    cancel();
}

// Also run by start() and the destructor. The cell must be cleared before it is released, as a
// pending job may still hold it.
void FeedReader::cancel()
{
    m_http.cancel();
    if (m_self)
        *m_self = nullptr;
    m_self.reset();
    m_parsing = false;
    m_done = nullptr;
}

void FeedReader::start(const std::string& url, const std::string& separator, Done done)
{
    cancel();
    m_done = std::move(done);
    m_self = std::make_shared<FeedReader*>(this);
    // Without a colon the whole text counts as the scheme and is refused; case does not matter, so
    // "HTTP:" passes.
    const std::string scheme = url.substr(0, url.find(':'));
    if (url.empty() || (g_ascii_strcasecmp(scheme.c_str(), "http") != 0 && g_ascii_strcasecmp(scheme.c_str(), "https") != 0)) {
        // Answered from the main loop as every other outcome.
        auto self = m_self;
        auto* pending = new std::shared_ptr<FeedReader*>(self);
        g_idle_add(
            [](gpointer data) {
                // Frees the heap copy of the cell on return, whether or not the reader still
                // waits.
                std::unique_ptr<std::shared_ptr<FeedReader*>> owner(static_cast<std::shared_ptr<FeedReader*>*>(data));
                if (FeedReader* reader = **owner) {
                    Outcome outcome;
                    outcome.error = "not an HTTP address";
                    // The callback is moved out and the cell released before the call, because the
                    // callback may start the next read, which sets both anew.
                    Done done = std::move(reader->m_done);
                    reader->m_self.reset();
                    if (done)
                        done(outcome);
                }
                return G_SOURCE_REMOVE;
            },
            pending);
        return;
    }

    HttpRequest::Options options;
    options.url = url;
    options.useProxy = true;
    m_http.start(options, [this, separator](const HttpRequest::Reply& reply) {
        // Only a whole 200 reply is a feed: a cut one is a failed read, never parsed.
        if (!reply.complete || reply.status != 200) {
            Outcome outcome;
            // The size limit is reported ahead of the status, and the transport's own error comes
            // last: a complete 404 gives "HTTP status 404", a 200 cut short gives reply.error.
            if (reply.tooLarge)
                outcome.error = "the feed is larger than 4 MB";
            else if (reply.responded && reply.status != 200)
                outcome.error = "HTTP status " + std::to_string(reply.status);
            else
                outcome.error = reply.error;
            Done done = std::move(m_done);
            m_self.reset();
            if (done)
                done(outcome);
            return;
        }
        // Parsing a large feed takes longer than a frame: it runs beside the main loop.
        m_parsing = true;
        auto* job = new ParseJob{m_self, reply.body, separator, reply.contentType, {}};
        GTask* task = g_task_new(nullptr, nullptr,
                                 [](GObject*, GAsyncResult* result, gpointer) {
                                     auto* job = static_cast<ParseJob*>(g_task_get_task_data(G_TASK(result)));
                                     if (FeedReader* reader = *job->reader)
                                         reader->parsed(job->result);
                                 },
                                 nullptr);
        // The task owns the job and frees it after the completion callback has read the result.
        g_task_set_task_data(task, job, [](gpointer data) { delete static_cast<ParseJob*>(data); });
        g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
            auto* job = static_cast<ParseJob*>(data);
            job->result = FeedParser::parse(job->document, job->separator, job->contentType);
            g_task_return_boolean(task, TRUE);
        });
        g_object_unref(task);
    });
}

// Reached only when the cell still points to this reader. A document without titles is a success
// with an empty line; only one that did not load is an error.
void FeedReader::parsed(const FeedParser::Result& result)
{
    m_parsing = false;
    Outcome outcome;
    outcome.ok = result.loaded;
    outcome.root = result.root;
    outcome.titles = result.text;
    if (!result.loaded)
        outcome.error = "not an XML document";
    Done done = std::move(m_done);
    m_self.reset();
    if (done)
        done(outcome);
}
