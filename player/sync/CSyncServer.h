#pragma once
// The master's end of the group: the listening socket and one connection per slave, in the
// order they were accepted. Only neighbours on this PC's own networks are let in. A connection is
// a peer's only when it opens with a frame (anything else, a web page's request say, is closed at
// once), and it counts as a member only once it has reported with a handle inside the group
// (CONNECT_DONE); before that its frames act on nothing but the clock request. A connection is one
// member: the first handle it reports is its own for as long as it lasts. One that has not
// reported within kReportLimitUs is closed, and only so many such connections are kept at once,
// in all and from one address, so that silent neighbours cannot keep a real peer out.

#include "CSyncPeer.h"
#include "SyncEvent.h"
#include "SyncFrameReader.h"

#include <cstddef>
#include <functional>
#include <vector>

class CSyncServer : public CSyncPeer {
public:
    // A slave reports within two seconds of its connect once it has something to play.
    static constexpr int64_t kReportLimitUs = 5000000;
    // Connections kept without a handle: in all, and from one address (room for the players of
    // one PC's four channels, each perhaps with a connection on its way out).
    static constexpr size_t kUnreportedLimit = 64;
    static constexpr size_t kUnreportedPerAddress = 8;

    CSyncServer(int port, platform::WindowId window, std::unique_ptr<ISocket> socket = nullptr);
    ~CSyncServer();

    // The handles a member may have: 1 .. groupSize.
    void SetGroupSize(int groupSize) { m_groupSize = groupSize; }
    // Who may connect (default: LocalNetwork::Contains); tests replace it.
    void SetAdmission(std::function<bool(const std::string&)> admit) { m_admit = std::move(admit); }
    // The steady clock in microseconds that the report limit runs on (default: GroupClock::LocalUs).
    void SetSteadyClock(std::function<int64_t()> now) { m_now = std::move(now); }

    char Listen();
    // Takes one waiting connection; false when none could be taken or it was turned away.
    bool Accept();
    void CloseAllClient();
    // A slave's connection closed: it leaves the list. The handle it had reported, or 0.
    int RemoveClient(SOCKET socket);
    // Closes the connections that have not reported within kReportLimitUs, and sums up the
    // connections turned away since the last call.
    void CloseUnreported();
    // Whether CloseUnreported has anything to do (now or later).
    bool AwaitsReports() const { return Unreported() > 0 || m_turnAwayLogged; }
    size_t Unreported() const;

    // Sends a frame: ids 2 and 6 to `target`, the others to every slave in accept order. Ids 3,
    // 8 and 9 carry the play start and the preparation time; 8 and 9 the index; 2 and 9 the group
    // time read just before each send.
    void SendIPCMessage(int id, SOCKET target = INVALID_SOCKET, int index = 0);
    // Reads what one slave's connection holds (one receive) and reports every frame that acts, in
    // order. A connection that does not open with a frame is closed here.
    std::vector<SyncEvent> Receive(SOCKET socket);

    std::vector<SOCKET> Clients() const;
    std::string AddressOf(SOCKET socket) const;
    // The handle a connection reported: 0 before it has, or for a socket that is not listed.
    int HandleOf(SOCKET socket) const;
    // Whether a listed connection holds the handle.
    bool HasMember(int handle) const;

private:
    // What a connection's log tells at most once.
    enum Note : unsigned { kJunkNoted = 1, kOutsideNoted = 2, kEarlyNoted = 4, kSecondHandleNoted = 8 };
    enum class Opening { Undecided, Frame, NotFrame };
    struct Client {
        SOCKET socket;
        std::string address;
        int64_t acceptedUs;
        SyncFrameReader reader;
        int handle = 0;  // 0 until it has reported
        // The first header as it came in, until it is whole.
        uint8_t head[kSyncHeaderBytes] = {};
        size_t headBytes = 0;
        unsigned noted = 0;
    };
    static Opening CheckOpening(Client& client, const uint8_t* data, size_t size);
    // True the first time the connection comes to this note.
    static bool FirstTime(Client& client, Note note);
    void TurnAway(SOCKET socket, const std::string& address, const char* why);
    size_t UnreportedFrom(const std::string& address) const;
    Client* Find(SOCKET socket);
    const Client* Find(SOCKET socket) const;

    std::vector<Client> m_clients;
    int m_groupSize = 0;
    std::function<bool(const std::string&)> m_admit;
    std::function<int64_t()> m_now;
    // Of the connections turned away between two calls of CloseUnreported, the first gets a line
    // of its own and the others one line together.
    bool m_turnAwayLogged = false;
    size_t m_turnedAwayUnlogged = 0;
};
