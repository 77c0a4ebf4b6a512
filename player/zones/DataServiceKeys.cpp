/*
 * Keeps one Registration per server in m_servers, and control moves through it in steps. request()
 * either joins the entry or creates it and starts a worker that reads the identity; back on the
 * main loop, attempt() sends the registration and calls itself again through a timer until a key
 * arrives or the tries run out; finish() then answers the waiters. The callbacks here carry the
 * server's name and look the entry up again, since cancel() may have removed it in between. The
 * table itself is used only on the main loop, so it has no lock.
 */
#include "DataServiceKeys.h"

#include "PlayerLog.h"

#include <gio/gio.h>

struct DataServiceKeys::Registration {
    stDataServiceContent content;
    std::vector<std::pair<uint64_t, Waiter>> waiters;
    RestClient client;
    RestClient::Identity identity;
    int tries = 0;
    // Source id of the timer between two tries, 0 when none is pending.
    guint pause = 0;
    // Shared with the IdentityJob, so the flag can still be read after this registration is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // Dropping a registration ends what it started: the identity result is ignored and a pending
    // timer is removed.
    ~Registration()
    {
        *alive = false;
        if (pause)
            g_source_remove(pause);
    }
};

namespace {

// The key of m_servers. Contents that differ in other fields but agree in address and port share
// one registration, which sends the content of the first request only.
std::string serverOf(const stDataServiceContent& content)
{
    return content.serverIP + ":" + std::to_string(content.serverPort);
}

struct IdentityJob {
    std::shared_ptr<bool> alive;
    std::string server;
    RestClient::Identity identity;
};

}  // namespace

DataServiceKeys& DataServiceKeys::instance()
{
    static DataServiceKeys keys;
    return keys;
}

uint64_t DataServiceKeys::request(const stDataServiceContent& content, Waiter waiter)
{
    const uint64_t ticket = m_nextTicket++;
    const std::string server = serverOf(content);
    auto found = m_servers.find(server);
    if (found != m_servers.end()) {
        found->second->waiters.emplace_back(ticket, std::move(waiter));
        return ticket;
    }
    auto registration = std::make_unique<Registration>();
    registration->content = content;
    registration->waiters.emplace_back(ticket, std::move(waiter));
    auto* job = new IdentityJob{registration->alive, server, {}};
    m_servers[server] = std::move(registration);

    // The identity comes from the database, which may be busy: read beside the main loop.
    GTask* task = g_task_new(nullptr, nullptr,
                             [](GObject*, GAsyncResult* result, gpointer) {
                                 auto* job = static_cast<IdentityJob*>(g_task_get_task_data(G_TASK(result)));
                                 // The name alone is not enough: if the entry was cancelled and
                                 // the server requested again during the read, the lookup would
                                 // find the new entry and start a second chain of tries on it.
                                 if (!*job->alive)
                                     return;
                                 DataServiceKeys& keys = instance();
                                 auto it = keys.m_servers.find(job->server);
                                 if (it == keys.m_servers.end())
                                     return;
                                 it->second->identity = job->identity;
                                 keys.attempt(job->server);
                             },
                             nullptr);
    g_task_set_task_data(task, job, [](gpointer data) { delete static_cast<IdentityJob*>(data); });
    // The worker writes only into its job, which the main loop reads after the task has returned.
    g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
        static_cast<IdentityJob*>(data)->identity = RestClient::ReadIdentity();
        g_task_return_boolean(task, TRUE);
    });
    g_object_unref(task);
    return ticket;
}

void DataServiceKeys::attempt(const std::string& server)
{
    auto it = m_servers.find(server);
    if (it == m_servers.end())
        return;
    Registration& r = *it->second;
    // Counted before the call, so the reply compares a number that includes this try: with kTries
    // at 10, the tenth failure ends it after nine pauses of 300 ms.
    ++r.tries;
    r.client.RegisterPlayer(r.content, r.identity, [this, server](const std::string& key) {
        auto found = m_servers.find(server);
        if (found == m_servers.end())
            return;
        Registration& reg = *found->second;
        if (!key.empty()) {
            finish(server, key);
            return;
        }
        writeDebugLog(g_szLogPrefix, "Key return Failed!");
        if (reg.tries >= kTries) {
            finish(server, {});
            return;
        }
        reg.pause = g_timeout_add_full(G_PRIORITY_DEFAULT, kPauseMs, [](gpointer data) {
            auto* name = static_cast<std::string*>(data);
            DataServiceKeys& keys = instance();
            auto entry = keys.m_servers.find(*name);
            if (entry != keys.m_servers.end()) {
                // This source ends by itself with G_SOURCE_REMOVE; a leftover id would make the
                // destructor remove a source that no longer exists.
                entry->second->pause = 0;
                keys.attempt(*name);
            }
            return G_SOURCE_REMOVE;
        }, new std::string(server), [](gpointer data) { delete static_cast<std::string*>(data); });
    });
}

void DataServiceKeys::finish(const std::string& server, const std::string& key)
{
    auto it = m_servers.find(server);
    if (it == m_servers.end())
        return;
    // Out of the table first: a waiter may ask again at once.
    std::unique_ptr<Registration> registration = std::move(it->second);
    m_servers.erase(it);
    for (auto& [ticket, waiter] : registration->waiters)
        if (waiter)
            waiter(key);
}

// Tickets start at 1, so 0 matches nothing, as does a ticket already answered.
void DataServiceKeys::cancel(uint64_t ticket)
{
    for (auto it = m_servers.begin(); it != m_servers.end(); ++it) {
        auto& waiters = it->second->waiters;
        for (auto w = waiters.begin(); w != waiters.end(); ++w) {
            if (w->first != ticket)
                continue;
            // Both erasures invalidate the iterators in use, so the loops must be left at once.
            waiters.erase(w);
            // Nobody waits any more: the registration stops.
            if (waiters.empty())
                m_servers.erase(it);
            return;
        }
    }
}
