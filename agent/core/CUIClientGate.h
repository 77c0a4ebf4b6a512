#pragma once
// Decides on a connection's first line whether its peer speaks the UI's line protocol. A web page
// can make the browser on this PC send HTTP to the UI port (a form post, an image, a redirect
// followed by a feed reader), and the commands' keyword test would find command words in its
// request line, headers or body. Nothing of a connection is carried out before its first line is
// complete; a first line that is an HTTP request line or a "Host:"/"Origin:" header, or that is
// longer than any UI line may be, refuses the connection.

#include <string>
#include <string_view>

class CUIClientGate {
public:
    enum class Verdict { Undecided, UIClient, Refused };

    // Adds received text (already cut at its first zero byte). Empty lines before the first line
    // are skipped, as the line buffer drops them.
    Verdict take(std::string_view text);
    Verdict verdict() const { return m_verdict; }
    // Once the verdict is UIClient: everything held so far, to be cut into lines as received.
    std::string release();
    // The line that decided (cut to its limit when it was too long).
    const std::string& firstLine() const { return m_firstLine; }

    // An HTTP request line ("<method> <target> HTTP/<version>") or a Host or Origin header line.
    static bool isHttpLine(std::string_view line);

private:
    Verdict m_verdict = Verdict::Undecided;
    std::string m_held;
    std::string m_firstLine;
};
