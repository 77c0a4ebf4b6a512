#include "HttpRequest.h"

#include "RedirectPolicy.h"

#include <platform/TestOverrides.h>

#include <libsoup/soup.h>

namespace {

constexpr gsize kReadChunk = 64 * 1024;
constexpr GUriFlags kUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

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

bool isRedirect(guint status)
{
    return status == SOUP_STATUS_MOVED_PERMANENTLY || status == SOUP_STATUS_FOUND || status == SOUP_STATUS_SEE_OTHER ||
           status == SOUP_STATUS_TEMPORARY_REDIRECT || status == SOUP_STATUS_PERMANENT_REDIRECT;
}

std::string shown(GUri* uri)
{
    gchar* text = g_uri_to_string_partial(uri, G_URI_HIDE_PASSWORD);
    std::string result(text ? text : "");
    g_free(text);
    return result;
}

}  // namespace

std::chrono::milliseconds HttpRequest::defaultTimeLimit()
{
    return std::chrono::milliseconds(
        platform::testOverride("VITREL_TEST_HTTP_TIME_LIMIT_MS", 1, kTimeLimit.count(), kTimeLimit.count()));
}

struct HttpRequest::Job {
    HttpRequest* owner = nullptr;  // null once cancelled: the reply goes nowhere
    HttpRequest::Done done;
    HttpRequest::Reply reply;
    HttpRequest::Options options;  // the method and body of the next hop
    GUri* original = nullptr;
    std::string target;            // the address of the hop under way (for the log)
    int redirects = 0;
    std::string connectRefusal;    // why a followed redirect's connection was not made
    SoupMessage* message = nullptr;
    GCancellable* cancellable = nullptr;
    GInputStream* stream = nullptr;
    guint deadline = 0;
    bool timedOut = false;

    ~Job()
    {
        if (deadline)
            g_source_remove(deadline);
        dropStream();
        dropMessage();
        if (original)
            g_uri_unref(original);
        if (cancellable)
            g_object_unref(cancellable);
    }

    void dropStream()
    {
        if (!stream)
            return;
        g_input_stream_close_async(stream, G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
        g_object_unref(stream);
        stream = nullptr;
    }

    void dropMessage()
    {
        if (!message)
            return;
        // libsoup may hold the message a little longer: its events must not reach a job that is gone.
        g_signal_handlers_disconnect_by_data(message, this);
        g_object_unref(message);
        message = nullptr;
    }

    // Delivers the reply (when anyone still waits for it) and ends the job.
    void finish()
    {
        if (deadline) {
            g_source_remove(deadline);
            deadline = 0;
        }
        dropStream();
        HttpRequest* waiting = owner;
        Done callback = std::move(done);
        if (waiting) {
            waiting->m_job = nullptr;
            if (callback)
                callback(reply);
        }
        delete this;
    }

    void fail(std::string what, GError* error)
    {
        reply.error = std::move(what);
        if (error) {
            reply.error += ": ";
            reply.error += error->message;
        }
        if (timedOut)
            reply.error = "no whole reply within the time limit";
        // What came of a body before the failure is no body: a cut value or feed is never shown.
        reply.complete = false;
        reply.body.clear();
        finish();
    }

    // Sends one hop. A hop that follows a redirect away from the content's own server gets a
    // connection of its own, so that the address it goes to is seen and judged before connecting.
    void send(GUri* uri, bool judgeConnection)
    {
        target = shown(uri);
        connectRefusal.clear();
        message = soup_message_new_from_uri(options.method.c_str(), uri);
        if (!message) {
            fail("not an address: " + target, nullptr);
            return;
        }
        unsigned flags = SOUP_MESSAGE_NO_REDIRECT;
        if (judgeConnection) {
            flags |= SOUP_MESSAGE_NEW_CONNECTION;
            g_signal_connect(message, "network-event", G_CALLBACK(&Job::onNetworkEvent), this);
        }
        soup_message_set_flags(message, static_cast<SoupMessageFlags>(flags));
        SoupMessageHeaders* headers = soup_message_get_request_headers(message);
        for (const auto& [name, value] : options.headers)
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (!options.body.empty()) {
            GBytes* body = g_bytes_new(options.body.data(), options.body.size());
            // The Content-Type header given above stays as it is.
            soup_message_set_request_body_from_bytes(message, nullptr, body);
            g_bytes_unref(body);
        }
        soup_session_send_async(session(options.useProxy), message, G_PRIORITY_DEFAULT, cancellable, &Job::onSent,
                                this);
    }

    static void onNetworkEvent(SoupMessage*, GSocketClientEvent event, GIOStream* connection, gpointer data)
    {
        if (event != G_SOCKET_CLIENT_CONNECTING || !G_IS_SOCKET_CONNECTION(connection))
            return;
        auto* job = static_cast<Job*>(data);
        GSocketConnection* socketConnection = G_SOCKET_CONNECTION(connection);
        GSocketAddress* remote = g_socket_connection_get_remote_address(socketConnection, nullptr);
        std::string reason;
        if (!remote) {
            reason = "its address is unknown";
        } else if (G_IS_PROXY_ADDRESS(remote)) {
            // The proxy connects on; the target's name was judged before the hop was sent.
        } else if (G_IS_INET_SOCKET_ADDRESS(remote)) {
            GInetAddress* address = g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(remote));
            reason = RedirectPolicy::connectRefusal(address);
            if (!reason.empty()) {
                gchar* text = g_inet_address_to_string(address);
                reason += std::string(" (") + text + ")";
                g_free(text);
            }
        } else {
            reason = "not an internet address";
        }
        if (remote)
            g_object_unref(remote);
        if (reason.empty())
            return;
        job->connectRefusal = reason;
        // Closed before its connect: not even a connection attempt reaches that address.
        g_socket_close(g_socket_connection_get_socket(socketConnection), nullptr);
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
            job->fail("the reply was cut", error);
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
            job->reply.complete = true;
            job->finish();
            return;
        }
        if (job->reply.body.size() + size > job->options.maxBody) {
            g_bytes_unref(bytes);
            job->reply.tooLarge = true;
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

    // Follows the redirect that `message` answered, as libsoup would (303, a 302 to an unsafe
    // method and a 301 to a POST become a GET; other redirects keep a GET or HEAD), when the
    // policy allows it. False: the reply is handed on as it is.
    bool followRedirect(guint status)
    {
        const bool safe = options.method == "GET" || options.method == "HEAD";
        const bool asGet = status == SOUP_STATUS_SEE_OTHER || (status == SOUP_STATUS_FOUND && !safe) ||
                           (status == SOUP_STATUS_MOVED_PERMANENTLY && options.method == "POST");
        if (!asGet && !safe)
            return false;
        const char* location = soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
        if (!location)
            return false;
        GUri* next = g_uri_parse_relative(soup_message_get_uri(message), location, kUriFlags, nullptr);
        if (!next) {
            fail(std::string("the redirect goes to no address: ") + location, nullptr);
            return true;
        }
        const std::string nextText = shown(next);
        std::string refusal = ++redirects > RedirectPolicy::kMaxRedirects
                                  ? "more than " + std::to_string(RedirectPolicy::kMaxRedirects) + " redirects"
                                  : RedirectPolicy::refusal(original, next);
        if (!refusal.empty()) {
            g_uri_unref(next);
            fail("the redirect to " + nextText + " is refused: " + refusal, nullptr);
            return true;
        }
        if (asGet) {
            if (options.method != "HEAD")
                options.method = "GET";
            options.body.clear();
        }
        dropStream();
        dropMessage();
        send(next, !RedirectPolicy::sameOrigin(original, next));
        g_uri_unref(next);
        return true;
    }

    static void onSent(GObject* source, GAsyncResult* result, gpointer data)
    {
        auto* job = static_cast<Job*>(data);
        GError* error = nullptr;
        GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
        if (!stream) {
            if (!job->connectRefusal.empty() && !job->timedOut)
                job->fail("the redirect to " + job->target + " is refused: " + job->connectRefusal, nullptr);
            else
                job->fail("the request failed", error);
            g_clear_error(&error);
            return;
        }
        job->stream = stream;
        if (!job->owner) {
            job->finish();
            return;
        }
        const guint status = soup_message_get_status(job->message);
        if (isRedirect(status) && job->followRedirect(status))
            return;
        job->reply.responded = true;
        job->reply.status = status;
        if (const char* type = soup_message_headers_get_one(soup_message_get_response_headers(job->message), "Content-Type"))
            job->reply.contentType = type;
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
    job->options = options;
    job->cancellable = g_cancellable_new();
    m_job = job;

    job->original = g_uri_parse(options.url.c_str(), kUriFlags, nullptr);
    const char* scheme = job->original ? g_uri_get_scheme(job->original) : nullptr;
    const char* host = job->original ? g_uri_get_host(job->original) : nullptr;
    if (!scheme || (g_ascii_strcasecmp(scheme, "http") != 0 && g_ascii_strcasecmp(scheme, "https") != 0) || !host ||
        !*host) {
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
    if (options.timeLimit.count() > 0)
        job->deadline = g_timeout_add(static_cast<guint>(options.timeLimit.count()), &Job::onDeadline, job);
    job->send(job->original, false);
}
