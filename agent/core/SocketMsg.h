#pragma once
// Lines to the management UI client.

#include <atomic>
#include <chrono>
#include <string>

// The accepted UI connection (m_docUISocket); -1 while no client was accepted.
extern std::atomic<int> g_docUISocket;

// How long one line may wait for room in the connection. A client that takes no lines for so
// long is hung: its connection is shut down, so that the senders go on and the next client can
// connect.
constexpr std::chrono::milliseconds kUISendLimit{10000};

// Sends one line: "\n" is appended when the text holds none; the whole text goes out in one
// send (MSG_NOSIGNAL added, so a dead client never ends the agent). Returns the bytes sent or -1.
// Safe from any thread: lines of different threads never interleave, and the server never
// closes or replaces the connection while a line is being sent. Never call it on a main loop.
int sendSocketMsg(int sock, const std::string& text, int flags);
// The same on the current UI connection.
int sendToUI(const std::string& text);

// For the UI server: replaces (closing the old one) the current connection under the send lock;
// a new connection's sends wait at most `sendLimit`.
void replaceUISocket(int newSocket, std::chrono::milliseconds sendLimit = kUISendLimit);
