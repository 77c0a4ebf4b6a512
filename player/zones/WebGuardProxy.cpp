/*
 * Turns each accepted client into a heap-allocated Session that moves itself on by callbacks:
 * greeting, request, lookup, judgement, connection, reply, then copying between the two streams.
 * Each callback starts the next operation or leads to ended(), which deletes the Session. start()
 * binds the socket on the caller's thread and leaves the service and the socket client to run() on
 * the new one. Shutdown starts in the destructor, which asks for stopInThread(); that cancels the
 * sessions, and the last one to end quits the loop so that the thread can be joined.
 */
#include "WebGuardProxy.h"

#include "RefusalLog.h"
#include "Socks5Request.h"
#include "WebGrants.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>

// One client connection, from its greeting to the end of its data. At most one operation of it
// is under way at a time; its callbacks all run on the proxy's thread, and the last one frees it.
struct WebGuardProxy::Session {
    WebGuardProxy* proxy = nullptr;
    GSocketConnection* client = nullptr;
    GSocketConnection* upstream = nullptr;
    GCancellable* cancel = g_cancellable_new();
    // A reference of the session's own; null once the deadline has fired or relay() has dropped
    // it.
    GSource* deadline = nullptr;
    // Bytes read but not yet used up by a parser; they may hold half a message, or a greeting with
    // the request right behind it.
    std::vector<uint8_t> received;
    std::array<uint8_t, 512> chunk{};
    // The asynchronous write reads from this buffer until onSent(), so it must outlive the
    // caller's reply array, which is gone by then.
    std::vector<uint8_t> sending;
    bool greeted = false;
    Socks5Request::Connect request;
    std::vector<GInetAddress*> addresses;  // those that passed, tried in turn
    size_t nextAddress = 0;

    // Runs from ended(), when no operation is pending any more; the streams can then be closed
    // here without waiting for a callback.
    ~Session()
    {
        if (deadline) {
            g_source_destroy(deadline);
            g_source_unref(deadline);
        }
        for (GInetAddress* address : addresses)
            g_object_unref(address);
        for (GSocketConnection* connection : {client, upstream})
            if (connection) {
                g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
                g_object_unref(connection);
            }
        g_object_unref(cancel);
    }

    GInputStream* input() const { return g_io_stream_get_input_stream(G_IO_STREAM(client)); }
    GOutputStream* output() const { return g_io_stream_get_output_stream(G_IO_STREAM(client)); }
    // Deletes this session: a caller must return without touching a member afterwards.
    void end() { proxy->ended(this); }

    void readMore()
    {
        g_input_stream_read_async(input(), chunk.data(), chunk.size(), G_PRIORITY_DEFAULT, cancel, &Session::onRead, this);
    }

    // Sends `bytes` to the client, then goes on with `next` (or ends when there is none).
    void send(const uint8_t* bytes, size_t size, void (*next)(Session*))
    {
        sending.assign(bytes, bytes + size);
        // Set before the write starts, because onSent() decides by it whether the session goes on
        // or ends.
        afterSend = next;
        g_output_stream_write_all_async(output(), sending.data(), sending.size(), G_PRIORITY_DEFAULT, cancel,
                                        &Session::onSent, this);
    }
    void (*afterSend)(Session*) = nullptr;

    // For refusals and failures: with no next step given, the session ends once the reply is
    // written.
    void answer(uint8_t code)
    {
        const auto reply = Socks5Request::reply(code);
        send(reply.data(), reply.size(), nullptr);
    }

    static void onRead(GObject* stream, GAsyncResult* result, gpointer data)
    {
        auto* self = static_cast<Session*>(data);
        const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
        // 0 means that the client closed its side, a negative count an error or a cancelled read;
        // in each case there is no one left to answer.
        if (count <= 0) {
            self->end();
            return;
        }
        self->received.insert(self->received.end(), self->chunk.begin(), self->chunk.begin() + count);
        self->handshake();
    }

    static void onSent(GObject* stream, GAsyncResult* result, gpointer data)
    {
        auto* self = static_cast<Session*>(data);
        if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr) || !self->afterSend) {
            self->end();
            return;
        }
        self->afterSend(self);
    }

    // Called again after each read, and parses from the start of `received` each time. If a client
    // sends the greeting 05 01 00 as 05 01 and then 00, the first call finds it incomplete and
    // reads on, and the second sees all three bytes and replies.
    void handshake()
    {
        size_t used = 0;
        if (!greeted) {
            bool noAuthentication = false;
            switch (Socks5Request::parseGreeting(received.data(), received.size(), used, noAuthentication)) {
            case Socks5Request::Status::NeedMore:
                readMore();
                return;
            case Socks5Request::Status::Bad:
                end();
                return;
            case Socks5Request::Status::Done:
                break;
            }
            // Only the greeting's own bytes go. A request that arrived in the same read stays, and
            // afterGreeting() parses it without waiting for more data, which might never come.
            received.erase(received.begin(), received.begin() + static_cast<long>(used));
            greeted = true;
            const auto reply = Socks5Request::greetingReply(noAuthentication);
            // When the client does not offer to go without authentication, it still gets its
            // reply, and the null next step then ends the session.
            send(reply.data(), reply.size(), noAuthentication ? &Session::afterGreeting : nullptr);
            return;
        }
        switch (Socks5Request::parseConnect(received.data(), received.size(), used, request)) {
        case Socks5Request::Status::NeedMore:
            readMore();
            return;
        case Socks5Request::Status::Bad:
            answer(Socks5Request::kGeneralFailure);
            return;
        case Socks5Request::Status::Done:
            break;
        }
        // The client waits for the answer before it sends data, so nothing follows the request.
        received.clear();
        // Command 1 is CONNECT in SOCKS5; BIND (2) and UDP ASSOCIATE (3) are turned down with
        // their own reply code.
        if (request.command != 1) {
            answer(Socks5Request::kCommandNotSupported);
            return;
        }
        if (request.literal) {
            GInetAddress* address = g_inet_address_new_from_string(request.host.c_str());
            if (!address) {
                answer(Socks5Request::kAddressTypeNotSupported);
                return;
            }
            // A list of one lets a literal address pass through the same judge() as a looked-up
            // name. Freeing the list also drops its reference to the address; judge() takes
            // references of its own for those it keeps.
            GList* one = g_list_append(nullptr, address);
            judge(one);
            g_resolver_free_addresses(one);
            return;
        }
        GResolver* resolver = g_resolver_get_default();
        g_resolver_lookup_by_name_async(resolver, request.host.c_str(), cancel, &Session::onResolved, this);
        g_object_unref(resolver);
    }

    static void afterGreeting(Session* self)
    {
        if (self->received.empty())
            self->readMore();
        else
            self->handshake();
    }

    static void onResolved(GObject* resolver, GAsyncResult* result, gpointer data)
    {
        auto* self = static_cast<Session*>(data);
        GError* error = nullptr;
        GList* found = g_resolver_lookup_by_name_finish(G_RESOLVER(resolver), result, &error);
        if (!found) {
            // A cancelled lookup means the deadline or the shutdown, so the session ends without a
            // reply; a real failure is told to the client.
            const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_error_free(error);
            if (cancelled)
                self->end();
            else
                self->answer(Socks5Request::kHostUnreachable);
            return;
        }
        self->judge(found);
        g_resolver_free_addresses(found);
    }

    // Keeps the addresses that pass; with none, the connection is refused and logged.
    void judge(GList* found)
    {
        // Read afresh for each connection, so an address the PC got a moment ago counts. A
        // function set as m_own is called on the proxy's thread.
        const std::vector<std::string> own = proxy->m_own ? proxy->m_own() : WebGrants::ownAddresses();
        std::string refusal;
        for (GList* item = found; item; item = item->next) {
            auto* address = G_INET_ADDRESS(item->data);
            gchar* text = g_inet_address_to_string(address);
            const AddressRules::Verdict verdict = proxy->m_grants.judge(request.host, request.port, text, own);
            g_free(text);
            if (verdict.allowed)
                addresses.push_back(G_INET_ADDRESS(g_object_ref(address)));
            else if (refusal.empty())
                refusal = verdict.reason;
        }
        if (addresses.empty()) {
            // Brackets keep an IPv6 host apart from its port in the log: "::1" with port 80 is
            // written as "[::1]:80".
            const bool v6 = request.host.find(':') != std::string::npos;
            RefusalLog::shared().refused(proxy, "Web connection", refusal,
                                         (v6 ? "[" + request.host + "]" : request.host) + ":" + std::to_string(request.port));
            answer(Socks5Request::kNotAllowed);
            return;
        }
        connectNext();
    }

    void connectNext()
    {
        if (nextAddress >= addresses.size()) {
            answer(Socks5Request::kHostUnreachable);
            return;
        }
        // The index moves on before the attempt, so a failure in onConnected() tries the following
        // address. With two addresses, the third call finds nextAddress at 2 and answers "host
        // unreachable".
        GSocketAddress* target = g_inet_socket_address_new(addresses[nextAddress++], request.port);
        g_socket_client_connect_async(proxy->m_client, G_SOCKET_CONNECTABLE(target), cancel, &Session::onConnected, this);
        g_object_unref(target);
    }

    static void onConnected(GObject* client, GAsyncResult* result, gpointer data)
    {
        auto* self = static_cast<Session*>(data);
        GError* error = nullptr;
        self->upstream = g_socket_client_connect_finish(G_SOCKET_CLIENT(client), result, &error);
        if (!self->upstream) {
            const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_error_free(error);
            if (cancelled)
                self->end();
            else
                self->connectNext();
            return;
        }
        const auto reply = Socks5Request::reply(Socks5Request::kSucceeded);
        // The copying starts only after this reply is fully written; otherwise bytes from the
        // server could reach the client ahead of it.
        self->send(reply.data(), reply.size(), &Session::relay);
    }

    // Connected: the bytes go both ways until both sides have ended. A live connection has no
    // deadline (a WebSocket may stay quiet for long).
    static void relay(Session* self)
    {
        if (self->deadline) {
            g_source_destroy(self->deadline);
            g_source_unref(self->deadline);
            self->deadline = nullptr;
        }
        g_io_stream_splice_async(G_IO_STREAM(self->client), G_IO_STREAM(self->upstream),
                                 GIOStreamSpliceFlags(G_IO_STREAM_SPLICE_WAIT_FOR_BOTH), G_PRIORITY_DEFAULT,
                                 self->cancel, &Session::onSpliced, self);
    }

    static void onSpliced(GObject*, GAsyncResult* result, gpointer data)
    {
        auto* self = static_cast<Session*>(data);
        g_io_stream_splice_finish(result, nullptr);
        self->end();
    }

    static gboolean onDeadline(gpointer data)
    {
        auto* self = static_cast<Session*>(data);
        // The operation under way ends with "cancelled", and so the session.
        g_cancellable_cancel(self->cancel);
        // The session is not freed here, since its pending operation still points to it. The
        // reference is dropped and cleared so that ~Session() does not release the source a second
        // time; G_SOURCE_REMOVE takes it out of the context.
        g_source_unref(self->deadline);
        self->deadline = nullptr;
        return G_SOURCE_REMOVE;
    }

    static gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data)
    {
        auto* proxy = static_cast<WebGuardProxy*>(data);
        // A session added now would have missed the round of cancelling in stopInThread() and
        // could hold up the end of the thread.
        if (proxy->m_stopping)
            return TRUE;
        auto* session = new Session;
        session->proxy = proxy;
        // The service drops its own reference after the signal, so the session needs one to keep
        // the connection open.
        session->client = G_SOCKET_CONNECTION(g_object_ref(connection));
        session->deadline = g_timeout_source_new_seconds(kHandshakeSeconds);
        g_source_set_callback(session->deadline, &Session::onDeadline, session, nullptr);
        // Attached to the proxy's own context, so that onDeadline() runs on the same thread as the
        // session's other callbacks and needs no lock.
        g_source_attach(session->deadline, proxy->m_context);
        proxy->m_sessions.push_back(session);
        session->readMore();
        return TRUE;
    }
};

WebGuardProxy::WebGuardProxy(WebGrants& grants) : m_grants(grants) {}

WebGuardProxy::~WebGuardProxy()
{
    // Not joinable when start() was not called or returned false; then only what start() had made
    // is left to release. The join comes before the releases because the thread uses the loop, the
    // context and the socket until it ends.
    if (m_thread.joinable()) {
        g_main_context_invoke(
            m_context,
            [](gpointer self) {
                static_cast<WebGuardProxy*>(self)->stopInThread();
                return G_SOURCE_REMOVE;
            },
            this);
        m_thread.join();
    }
    if (m_socket)
        g_object_unref(m_socket);
    if (m_loop)
        g_main_loop_unref(m_loop);
    if (m_context)
        g_main_context_unref(m_context);
}

bool WebGuardProxy::start()
{
    GError* error = nullptr;
    m_socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    // Port 0 lets the system pick a free one; the real number is read back below, before the
    // thread starts, so port() and uri() are valid as soon as start() returns true.
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    g_object_unref(loopback);
    // Each step runs only if the one before it succeeded, so `error` is set at most once. Clients
    // that connect before run() has its service wait in the socket's queue.
    bool listening = m_socket && g_socket_bind(m_socket, address, FALSE, &error) && g_socket_listen(m_socket, &error);
    g_object_unref(address);
    if (listening) {
        GSocketAddress* bound = g_socket_get_local_address(m_socket, &error);
        listening = bound != nullptr;
        if (bound) {
            m_port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
            g_object_unref(bound);
        }
    }
    if (error)
        g_error_free(error);
    if (!listening)
        return false;
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    m_thread = std::thread([this] { run(); });
    return true;
}

std::string WebGuardProxy::uri() const
{
    return "socks5://127.0.0.1:" + std::to_string(m_port);
}

void WebGuardProxy::run()
{
    g_main_context_push_thread_default(m_context);
    // Made here, so that their sources belong to this thread's context.
    m_client = g_socket_client_new();
    // The address judged is the address connected to: no proxy of the system's in between.
    g_socket_client_set_enable_proxy(m_client, FALSE);
    m_service = g_socket_service_new();
    g_signal_connect(m_service, "incoming", G_CALLBACK(&Session::onIncoming), this);
    g_socket_listener_add_socket(G_SOCKET_LISTENER(m_service), m_socket, nullptr, nullptr);
    g_main_loop_run(m_loop);
    // Disconnected before the release, so that the service cannot call back into the proxy if
    // something else still holds it.
    g_signal_handlers_disconnect_by_data(m_service, this);
    g_object_unref(m_service);
    g_object_unref(m_client);
    m_service = nullptr;
    m_client = nullptr;
    // What the closed listener and the ended sessions left to run.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    g_main_context_pop_thread_default(m_context);
}

void WebGuardProxy::stopInThread()
{
    m_stopping = true;
    g_socket_service_stop(m_service);
    g_socket_listener_close(G_SOCKET_LISTENER(m_service));
    // With no session left to call ended(), the loop has to be quit here.
    if (m_sessions.empty()) {
        g_main_loop_quit(m_loop);
        return;
    }
    // Cancelling leaves m_sessions as it is during this loop: the operations report back later
    // through the main context, and ended() takes the sessions out then.
    for (Session* session : m_sessions)
        g_cancellable_cancel(session->cancel);
}

void WebGuardProxy::ended(Session* session)
{
    m_sessions.erase(std::remove(m_sessions.begin(), m_sessions.end(), session), m_sessions.end());
    delete session;
    // Quitting waits for the last session, because a pending operation still holds a pointer to
    // its session and to the proxy.
    if (m_stopping && m_sessions.empty())
        g_main_loop_quit(m_loop);
}
