#pragma once
// A TCP server on 127.0.0.1 that answers each request with the exact bytes the test wrote for its
// path, then closes the connection or keeps it open without a further byte (a server that stalls).
// It serves from a thread of its own, so that it answers while the test's main loop runs the
// zones. With no answers at all it is a listener that only counts who connects and what arrives
// (a stand-in for a local service that must never be reached).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RawHttpServer {
public:
    enum class Then { Close, Stall };
    struct Answer {
        std::string bytes;
        Then then = Then::Close;
    };

    RawHttpServer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::pipe2(m_wake, O_CLOEXEC);
        m_thread = std::thread([this] { run(); });
    }
    ~RawHttpServer()
    {
        m_stopping = true;
        ::write(m_wake[1], "x", 1);
        m_thread.join();
        for (int fd : m_stalled)
            ::close(fd);
        ::close(m_listen);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    // The answer to requests for `path` (without the query); other paths get a 404.
    void answer(const std::string& path, Answer answer)
    {
        std::lock_guard lock(m_mutex);
        m_answers[path] = std::move(answer);
    }
    // The answer to every path that has none of its own.
    void answerEveryPath(Answer answer)
    {
        std::lock_guard lock(m_mutex);
        m_everyPath = std::move(answer);
        m_hasEveryPath = true;
    }
    int connections() const { return m_connections; }
    std::string received() const
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

    // "HTTP/1.1 200 OK" with the given headers and body bytes as they stand.
    static std::string reply(const std::string& headers, const std::string& body, const char* status = "200 OK")
    {
        return std::string("HTTP/1.1 ") + status + "\r\n" + headers + "\r\n" + body;
    }

private:
    void run()
    {
        for (;;) {
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0)
                continue;
            if (m_stopping)
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            ++m_connections;
            serve(client);
        }
    }

    // Reads one request (its head and a body of Content-Length bytes), then answers it.
    void serve(int client)
    {
        std::string request;
        size_t headEnd = std::string::npos;
        size_t wanted = 0;
        while (headEnd == std::string::npos || request.size() < headEnd + 4 + wanted) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0)
                break;
            char buffer[4096];
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<size_t>(n));
            if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
                const char* length = strcasestr(request.c_str(), "\r\nContent-Length:");
                if (length && static_cast<size_t>(length - request.c_str()) < headEnd)
                    wanted = std::strtoul(length + 17, nullptr, 10);
            }
        }
        Answer answer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", Then::Close};
        {
            std::lock_guard lock(m_mutex);
            m_received += request;
            const size_t pathStart = request.find(' ');
            const size_t pathEnd = request.find_first_of(" ?", pathStart + 1);
            if (pathStart != std::string::npos && pathEnd != std::string::npos) {
                auto found = m_answers.find(request.substr(pathStart + 1, pathEnd - pathStart - 1));
                if (found != m_answers.end())
                    answer = found->second;
                else if (m_hasEveryPath)
                    answer = m_everyPath;
                else if (m_answers.empty())
                    answer = {"", Then::Stall};  // a listener says nothing
            }
        }
        ::send(client, answer.bytes.data(), answer.bytes.size(), MSG_NOSIGNAL);
        if (answer.then == Then::Stall)
            m_stalled.push_back(client);
        else
            ::close(client);
    }

    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    Answer m_everyPath;
    bool m_hasEveryPath = false;
    std::string m_received;
    std::vector<int> m_stalled;
    std::thread m_thread;
};
