/*
 * Requests arrive at one handler on the test's own thread, so no locking is needed, but nothing is
 * answered while the test blocks outside the main loop. The handler first records the request,
 * then picks the answer: a function set for the path wins over a fixed answer, and a path with
 * neither gets 404. Held answers are fully prepared and merely paused, so changing a path's answer
 * later doesn't alter them.
 */
#pragma once
// An HTTP server on 127.0.0.1 inside the test, served by the test's main loop (libsoup), that
// answers each path as the test says and keeps every request it got. Tests iterate the main
// context until a condition holds (runUntil).

#include <glib.h>
#include <libsoup/soup.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class FakeHttpServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string query;  // as sent, still percent-encoded
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };
    struct Answer {
        unsigned status = 200;
        std::string body;
        std::string contentType = "text/xml";
        bool hold = false;  // kept unanswered until release()
        std::vector<std::pair<std::string, std::string>> headers = {};  // further response headers
    };

    // Port 0 lets the system pick a free port, so test programs can run side by side. The chosen
    // port is read back from the listening URI; if listening fails there is no URI and m_port
    // stays 0.
    FakeHttpServer()
    {
        m_server = soup_server_new(nullptr, nullptr);
        // The null path registers the handler for all paths, so unexpected requests are recorded
        // too.
        soup_server_add_handler(m_server, nullptr, &FakeHttpServer::handle, this, nullptr);
        GError* error = nullptr;
        soup_server_listen_local(m_server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
        GSList* uris = soup_server_get_uris(m_server);
        if (uris) {
            m_port = g_uri_get_port(static_cast<GUri*>(uris->data));
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        }
        if (error)
            g_error_free(error);
    }
    ~FakeHttpServer()
    {
        // Held messages are unpaused while the server still exists, before it is disconnected and
        // released.
        release();
        soup_server_disconnect(m_server);
        g_object_unref(m_server);
    }

    int port() const { return m_port; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    void answer(const std::string& path, Answer answer) { m_answers[path] = std::move(answer); }
    // Answers `path` with a redirect (301, 302, 303, 307 or 308) to `location`.
    void redirect(const std::string& path, unsigned status, const std::string& location)
    {
        // The three values leave hold false and the further headers empty. The target is kept
        // apart in m_locations, and handle() adds it as the Location header.
        m_answers[path] = {status, "", "text/plain"};
        m_locations[path] = location;
    }
    // Answers from a function of the request (the n-th of its path, counted from 0); none: the
    // fixed answer again.
    void answerWith(const std::string& path, std::function<Answer(const Request&, int)> make)
    {
        if (make)
            m_makers[path] = std::move(make);
        else
            m_makers.erase(path);
    }

    const std::vector<Request>& requests() const { return m_requests; }
    int count(const std::string& path) const
    {
        int n = 0;
        for (const Request& r : m_requests)
            n += r.path == path;
        return n;
    }
    // Lets every held answer go out.
    void release()
    {
        // Clearing the list afterwards keeps a second call, such as the destructor's, from
        // unpausing the same message again.
        for (SoupServerMessage* message : m_held)
            soup_server_message_unpause(message);
        m_held.clear();
    }

    // Runs the main loop until the condition holds or `ms` have passed.
    static bool runUntil(const std::function<bool()>& condition, int ms = 5000)
    {
        // The monotonic clock counts microseconds, so the default 5000 ms becomes 5,000,000. The
        // condition is tested before the deadline, so one that comes true during the last
        // iteration still counts.
        const gint64 deadline = g_get_monotonic_time() + gint64(ms) * 1000;
        while (!condition()) {
            if (g_get_monotonic_time() > deadline)
                return false;
            // A wake-up every 10 ms, so that the condition is looked at while nothing else runs.
            bool fired = false;
            guint wake = g_timeout_add(10, [](gpointer data) {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            }, &fired);
            // TRUE lets the iteration sleep until a source is ready; the timeout above bounds that
            // sleep.
            g_main_context_iteration(nullptr, TRUE);
            // A timeout that fired has already removed itself, and removing it twice would draw a
            // GLib warning. One that hasn't fired must go now, because it points to this round's
            // local variable.
            if (!fired)
                g_source_remove(wake);
        }
        return true;
    }

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data)
    {
        auto* self = static_cast<FakeHttpServer*>(data);
        Request request;
        request.method = soup_server_message_get_method(message);
        request.path = path;
        GUri* uri = soup_server_message_get_uri(message);
        if (const char* query = g_uri_get_query(uri))
            request.query = query;
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
        const char *name, *value;
        while (soup_message_headers_iter_next(&iter, &name, &value))
            request.headers.emplace_back(name, value);
        SoupMessageBody* body = soup_server_message_get_request_body(message);
        GBytes* bytes = soup_message_body_flatten(body);
        gsize size = 0;
        const char* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // An empty body can come with a null data pointer, which the string must not be given. The
        // explicit size keeps zero bytes inside a body.
        request.body.assign(raw ? raw : "", size);
        g_bytes_unref(bytes);
        // Counted before the request is stored, so the first request of a path gets 0 and the
        // third gets 2. A maker that looks at requests() already finds the current one there.
        int nth = self->count(request.path);
        self->m_requests.push_back(request);

        Answer answer;
        if (auto maker = self->m_makers.find(path); maker != self->m_makers.end())
            answer = maker->second(request, nth);
        else if (auto fixed = self->m_answers.find(path); fixed != self->m_answers.end())
            answer = fixed->second;
        else
            answer.status = 404;
        soup_server_message_set_status(message, answer.status, nullptr);
        if (auto moved = self->m_locations.find(path); moved != self->m_locations.end())
            soup_message_headers_append(soup_server_message_get_response_headers(message), "Location",
                                        moved->second.c_str());
        for (const auto& [name, value] : answer.headers)
            soup_message_headers_append(soup_server_message_get_response_headers(message), name.c_str(), value.c_str());
        // The body is copied because the answer is a local variable, gone before libsoup sends the
        // response.
        soup_server_message_set_response(message, answer.contentType.c_str(), SOUP_MEMORY_COPY, answer.body.data(),
                                         answer.body.size());
        if (answer.hold) {
            soup_server_message_pause(message);
            self->m_held.push_back(message);
        }
    }

    SoupServer* m_server = nullptr;
    int m_port = 0;
    std::map<std::string, Answer> m_answers;
    std::map<std::string, std::string> m_locations;
    std::map<std::string, std::function<Answer(const Request&, int)>> m_makers;
    std::vector<Request> m_requests;
    std::vector<SoupServerMessage*> m_held;
};
