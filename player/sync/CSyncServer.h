#pragma once
// The master's end of the group: the listening socket and one connection per slave, in the
// order they were accepted. Only neighbours on this PC's own networks are let in, and a slave
// counts as a member only once it has reported with a handle inside the group (CONNECT_DONE);
// before that its frames act on nothing but the clock request.

#include "CSyncPeer.h"
#include "SyncEvent.h"
#include "SyncFrameReader.h"

#include <functional>
#include <vector>

class CSyncServer : public CSyncPeer {
public:
    CSyncServer(int port, platform::WindowId window, std::unique_ptr<ISocket> socket = nullptr);
    ~CSyncServer();

    // The handles a member may have: 1 .. groupSize.
    void SetGroupSize(int groupSize) { m_groupSize = groupSize; }
    // Who may connect (default: LocalNetwork::Contains); tests replace it.
    void SetAdmission(std::function<bool(const std::string&)> admit) { m_admit = std::move(admit); }

    char Listen();
    // Takes one waiting connection; false when none could be taken or it was turned away.
    bool Accept();
    void CloseAllClient();
    // A slave's connection closed: it leaves the list. The handle it had joined with, or 0.
    int RemoveClient(SOCKET socket);

    // Sends a frame: ids 2 and 6 to `target`, the others to every slave in accept order. Ids 3,
    // 8 and 9 carry the play start and the preparation time; 8 and 9 the index; 2 and 9 the group
    // time read just before each send.
    void SendIPCMessage(int id, SOCKET target = INVALID_SOCKET, int index = 0);
    // Reads what one slave's connection holds and reports every frame that acts, in order.
    std::vector<SyncEvent> Receive(SOCKET socket);

    std::vector<SOCKET> Clients() const;
    std::string AddressOf(SOCKET socket) const;

private:
    struct Client {
        SOCKET socket;
        std::string address;
        SyncFrameReader reader;
        int handle = 0;  // 0 until it has reported
    };
    Client* Find(SOCKET socket);
    const Client* Find(SOCKET socket) const;

    std::vector<Client> m_clients;
    int m_groupSize = 0;
    std::function<bool(const std::string&)> m_admit;
};
