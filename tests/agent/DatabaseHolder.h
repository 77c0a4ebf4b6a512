#pragma once
// Another process that holds the settings database write-locked (an exclusive transaction, as a
// program writing many rows does) until release(); the lock goes with the process.

#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>

class DatabaseHolder {
public:
    explicit DatabaseHolder(const std::string& dbPath) {
        int ready[2];
        if (pipe(ready) != 0) return;
        if (pipe(m_release) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        m_child = fork();
        if (m_child == 0) {
            sqlite3* other = nullptr;
            sqlite3_open(dbPath.c_str(), &other);
            char c = sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) == SQLITE_OK ? 'r' : 'f';
            if (write(ready[1], &c, 1) != 1) _exit(1);
            if (read(m_release[0], &c, 1) < 0) _exit(1);
            _exit(0);
        }
        char c = 0;
        held = m_child > 0 && read(ready[0], &c, 1) == 1 && c == 'r';
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~DatabaseHolder() { release(); }
    DatabaseHolder(const DatabaseHolder&) = delete;
    DatabaseHolder& operator=(const DatabaseHolder&) = delete;

    // Returns once the lock is gone.
    void release() {
        if (m_child > 0) {
            char c = 'g';
            if (write(m_release[1], &c, 1) != 1) ::kill(m_child, SIGKILL);
            waitpid(m_child, nullptr, 0);
            m_child = -1;
        }
        for (int& fd : m_release)
            if (fd >= 0) ::close(std::exchange(fd, -1));
    }

    bool held = false;

private:
    pid_t m_child = -1;
    int m_release[2] = {-1, -1};
};
