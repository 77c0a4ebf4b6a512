#include "HttpRequest.h"

#include <libsoup/soup.h>

namespace {

constexpr gsize kReadChunk = 64 * 1024;

// One session for the requests that go through the system's proxies, one for those that go
// straight to their server. Sessions live on the main loop for the whole process.
SoupSession* session(bool useProxy)
{
    static SoupSession* proxied = nullptr;
    static SoupSession* direct = nullptr;
    SoupSession*& s = useProxy ? proxied : direct;
    if (!s) {
        s = useProxy ? soup_session_new() : soup_session_new_with_options("proxy-resolver", nullptr, nullptr);
    }
    return s;
}

}  // namespace

struct HttpRequest::Job {
    HttpRequest* owner = nullptr;  // null once cancelled: the reply goes nowhere
    HttpRequest::Done done;
    HttpRequest::Reply reply;
    size_t maxBody = 0;
    SoupMessage* message = nullptr;
    GCancellable* cancellable = nullptr;
    GInputStream* stream = nullptr;
    guint deadline = 0;
    bool timedOut = false;

    ~Job()
    {
        if (deadline)
            g_source_remove(deadline);
        if (stream)
            g_object_unref(stream);
        if (message)
            g_object_unref(message);
        if (cancellable)
            g_object_unref(cancellable);
    }

    // Delivers the reply (when anyone still waits for it) and ends the job.
    void finish()
    {
        if (deadline) {
            g_source_remove(deadline);
            deadline = 0;
        }
        if (stream) {
            g_input_stream_close_async(stream, G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
        }
        HttpRequest* waiting = owner;
        Done callback = std::move(done);
        if (waiting) {
            waiting->m_job = nullptr;
            if (callback)
                callback(reply);
        }
        delete this;
    }

    void fail(const char* what, GError* error)
    {
        reply.error = what;
        if (error) {
            reply.error += ": ";
            reply.error += error->message;
        }
        if (timedOut)
            reply.error = "no reply within the time limit";
        finish();
    }

    static gboolean onDeadline(gpointer data)
    {
        auto* job = static_cast<Job*>(data);
        job->deadline = 0;
        job->timedOut = true;
        g_cancellable_cancel(job->cancellable);
        return G_SOURCE_REMOVE;
    }

    static void onRead(GObject* source, GAsyncResult* result, gpointer data)
    {
        auto* job = static_cast<Job*>(data);
        GError* error = nullptr;
        GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        if (!bytes) {
            job->fail("reading the reply failed", error);
            g_clear_error(&error);
            return;
        }
        if (!job->owner) {
            g_bytes_unref(bytes);
            job->finish();
            return;
        }
        gsize size = 0;
        const char* data_ = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        if (size == 0) {
            g_bytes_unref(bytes);
            job->finish();
            return;
        }
        if (job->reply.body.size() + size > job->maxBody) {
            g_bytes_unref(bytes);
            job->reply.tooLarge = true;
            job->reply.body.clear();
            job->fail("the reply is larger than allowed", nullptr);
            return;
        }
        job->reply.body.append(data_, size);
        g_bytes_unref(bytes);
        job->readMore();
    }

    void readMore()
    {
        g_input_stream_read_bytes_async(stream, kReadChunk, G_PRIORITY_DEFAULT, cancellable, &Job::onRead, this);
    }

    static void onSent(GObject* source, GAsyncResult* result, gpointer data)
    {
        auto* job = static_cast<Job*>(data);
        GError* error = nullptr;
        GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
        if (!stream) {
            job->fail("the request failed", error);
            g_clear_error(&error);
            return;
        }
        job->stream = stream;
        job->reply.responded = true;
        job->reply.status = soup_message_get_status(job->message);
        if (!job->owner) {
            job->finish();
            return;
        }
        job->readMore();
    }
};

HttpRequest::~HttpRequest()
{
    cancel();
}

void HttpRequest::cancel()
{
    if (!m_job)
        return;
    m_job->owner = nullptr;
    m_job->done = nullptr;
    g_cancellable_cancel(m_job->cancellable);
    m_job = nullptr;
}

void HttpRequest::start(const Options& options, Done done)
{
    cancel();
    auto* job = new Job;
    job->owner = this;
    job->done = std::move(done);
    job->maxBody = options.maxBody;
    job->cancellable = g_cancellable_new();
    m_job = job;

    job->message = soup_message_new(options.method.c_str(), options.url.c_str());
    if (!job->message) {
        // Answered from an idle: a reply never runs inside start().
        job->reply.error = "not an address: " + options.url;
        g_idle_add(
            [](gpointer data) {
                static_cast<Job*>(data)->finish();
                return G_SOURCE_REMOVE;
            },
            job);
        return;
    }
    SoupMessageHeaders* headers = soup_message_get_request_headers(job->message);
    for (const auto& [name, value] : options.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (!options.body.empty()) {
        GBytes* body = g_bytes_new(options.body.data(), options.body.size());
        // The Content-Type header given above stays as it is.
        soup_message_set_request_body_from_bytes(job->message, nullptr, body);
        g_bytes_unref(body);
    }
    if (options.timeoutSeconds > 0)
        job->deadline = g_timeout_add_seconds(options.timeoutSeconds, &Job::onDeadline, job);
    soup_session_send_async(session(options.useProxy), job->message, G_PRIORITY_DEFAULT, job->cancellable,
                            &Job::onSent, job);
}
