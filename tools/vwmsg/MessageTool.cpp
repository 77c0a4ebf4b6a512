/*
 * Looks up a window by title, sends or posts a message to it, or opens a window itself and prints
 * what arrives. run copies the arguments to m_args and picks the command; commands with options
 * strip them through takeOption first, because the checks that follow count only the positional
 * words. Results go to stdout and complaints to stderr. The exit code tells a failed delivery (1)
 * from a missing window (2) and wrong usage (64).
 */
#include "MessageTool.h"

#include "platform/MessageLoop.h"
#include "platform/RemoteWindow.h"
#include "platform/Window.h"

#include <glib-unix.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace platform {

namespace {

// Base 0 lets the prefix choose: "0x10" is 16 and "010" is 8. value is written only on success, so
// callers keep their defaults.
bool parseNumber(const std::string& text, std::int64_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (*end != '\0' || errno != 0) {
        // Large unsigned values (wParam, dwData) are taken as their 64-bit pattern.
        errno = 0;
        // 0xFFFFFFFFFFFFFFFF overflows the signed parse and ends up as -1 here. strtoull would
        // also accept a minus sign and wrap around, so text starting with one is refused.
        unsigned long long u = std::strtoull(text.c_str(), &end, 0);
        if (*end != '\0' || errno != 0 || text[0] == '-') return false;
        v = static_cast<long long>(u);
    }
    value = v;
    return true;
}

}  // namespace

std::string MessageTool::unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        char e = text[++i];
        switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '\\': out += '\\'; break;
            case 'x': {
                auto hex = [](char h) { return g_ascii_xdigit_value(h); };
                // i stands on the x, so both digits must lie within the text: \x41 gives 4 * 16 +
                // 1 = 65, an A. Otherwise the backslash and the x are kept and what follows is
                // read as usual.
                if (i + 2 < text.size() + 0 && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
                    out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
                    i += 2;
                } else {
                    out += "\\x";
                }
                break;
            }
            default: out += '\\'; out += e;
        }
    }
    return out;
}

// unescape turns the result back into the same bytes. Control characters are spelled out, which
// keeps a message on one output line; bytes from 0x80 up pass unchanged, so UTF-8 stays readable.
std::string MessageTool::escape(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\x";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

// False means either absent or malformed; only the second sets m_badOption, which callers check
// once after taking all their options. The first match anywhere counts, even where a title or text
// was meant.
bool MessageTool::takeOption(const char* name, std::int64_t& value) {
    for (size_t i = 0; i < m_args.size(); ++i) {
        if (m_args[i] != name) continue;
        if (i + 1 >= m_args.size() || !parseNumber(m_args[i + 1], value)) {
            m_badOption = true;
            return false;
        }
        // Name and number both go, so "send T hi --timeout 500" is down to three words. A repeated
        // option stays and counts as positional words.
        m_args.erase(m_args.begin() + static_cast<long>(i), m_args.begin() + static_cast<long>(i) + 2);
        return true;
    }
    return false;
}

int MessageTool::run(int argc, char** argv) {
    // A pipe would otherwise be buffered in blocks, and a reader would not see listen's lines as
    // they come.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    for (int i = 1; i < argc; ++i) m_args.emplace_back(argv[i]);
    if (m_args.size() < 2) return usage();
    std::string command = m_args[0];
    if (command == "find") return find();
    if (command == "send") return send();
    if (command == "sendmsg") return sendMessage(false);
    if (command == "post") return sendMessage(true);
    if (command == "listen") return listen();
    return usage();
}

int MessageTool::usage() {
    std::fputs("usage: vwmsg find <title>\n"
               "       vwmsg send <title> <text> [--dwdata N] [--timeout MS]\n"
               "       vwmsg sendmsg <title> <msg> [wParam [lParam]] [--timeout MS]\n"
               "       vwmsg post <title> <msg> [wParam [lParam]]\n"
               "       vwmsg listen <title> [--count N] [--reply N]\n"
               "send and sendmsg print the window's answer as \"result N\" (a player answers 0, or -1\n"
               "for an empty text).\n",
               stderr);
    return 64;
}

int MessageTool::find() {
    if (m_args.size() != 2) return usage();
    bool found = RemoteWindow::find(m_args[1]);
    std::printf("%s\n", found ? "found" : "not found");
    return found ? 0 : 2;
}

int MessageTool::send() {
    std::int64_t dwData = 0, timeout = RemoteWindow::kDefaultTimeout.count();
    takeOption("--dwdata", dwData);
    takeOption("--timeout", timeout);
    if (m_badOption || m_args.size() != 3) return usage();
    const std::string& title = m_args[1];
    if (!RemoteWindow::find(title)) {
        std::fprintf(stderr, "no window \"%s\"\n", title.c_str());
        return 2;
    }
    // A dwData given as 0xFFFFFFFFFFFFFFFF was parsed as -1; the cast restores its 64 bits.
    auto result = RemoteWindow::send(title, Message::copyData(static_cast<std::uint64_t>(dwData), unescape(m_args[2])),
                                     std::chrono::milliseconds(timeout));
    if (!result) {
        std::fprintf(stderr, "send to \"%s\" failed\n", title.c_str());
        return 1;
    }
    // The answer is only printed: a window that answers -1 still gives exit code 0.
    std::printf("result %lld\n", static_cast<long long>(*result));
    return 0;
}

int MessageTool::sendMessage(bool post) {
    std::int64_t timeout = RemoteWindow::kDefaultTimeout.count();
    // For post the option is not taken, so in "post T 5 --timeout 9" it is read as the wParam and
    // refused.
    if (!post) takeOption("--timeout", timeout);
    std::int64_t msg = 0, wParam = 0, lParam = 0;
    // Words left out keep 0; the size tests come first, so no missing word is read.
    if (m_badOption || m_args.size() < 3 || m_args.size() > 5 || !parseNumber(m_args[2], msg) ||
        (m_args.size() > 3 && !parseNumber(m_args[3], wParam)) || (m_args.size() > 4 && !parseNumber(m_args[4], lParam)))
        return usage();
    const std::string& title = m_args[1];
    if (!RemoteWindow::find(title)) {
        std::fprintf(stderr, "no window \"%s\"\n", title.c_str());
        return 2;
    }
    Message message = Message::of(static_cast<std::uint32_t>(msg), static_cast<std::uint64_t>(wParam), lParam);
    if (post) {
        bool ok = RemoteWindow::post(title, message);
        if (!ok) std::fprintf(stderr, "post to \"%s\" failed\n", title.c_str());
        return ok ? 0 : 1;
    }
    auto result = RemoteWindow::send(title, message, std::chrono::milliseconds(timeout));
    if (!result) {
        std::fprintf(stderr, "send to \"%s\" failed\n", title.c_str());
        return 1;
    }
    std::printf("result %lld\n", static_cast<long long>(*result));
    return 0;
}

int MessageTool::listen() {
    std::int64_t count = 0, reply = 0;
    takeOption("--count", count);
    takeOption("--reply", reply);
    if (m_badOption || m_args.size() != 2) return usage();
    MessageLoop& loop = MessageLoop::current();
    std::int64_t seen = 0;
    // Posts reach the window through the queue, SENDs at once: both print here, in arrival order.
    auto print = [&](const char* kind, const Message& m) {
        std::printf("%s msg=%u wParam=%llu lParam=%lld dwData=%llu cbData=%zu text=%s\n", kind, m.msg,
                    static_cast<unsigned long long>(m.wParam), static_cast<long long>(m.lParam),
                    static_cast<unsigned long long>(m.dwData), m.data.size(), escape(m.text()).c_str());
        // A count of 0 means no limit; with --count 2 the second message is printed and then asks
        // the loop to quit.
        if (count > 0 && ++seen >= count) loop.postQuit(0);
    };
    Window window([&](const Message& m) -> std::int64_t {
        print(m.sent ? "SEND" : "POST", m);
        return reply;
    });
    if (!window.setTitle(m_args[1])) {
        std::fprintf(stderr, "cannot listen as \"%s\": %s\n", m_args[1].c_str(), window.endpointError().c_str());
        return 1;
    }
    // GLib calls this from the main loop rather than in signal context, so it may run ordinary
    // code; continuing keeps the source for a second signal.
    auto quit = [](gpointer data) -> gboolean {
        static_cast<MessageLoop*>(data)->postQuit(0);
        return G_SOURCE_CONTINUE;
    };
    g_unix_signal_add(SIGTERM, quit, &loop);
    g_unix_signal_add(SIGINT, quit, &loop);
    // Printed only once the title is taken, so a script can wait for this line before it sends.
    std::printf("LISTENING %s\n", m_args[1].c_str());
    return loop.run();
}

}  // namespace platform
