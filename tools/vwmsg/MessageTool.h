#pragma once
// vwmsg: speaks the window-message protocol from the command line, for the demo, for tests and
// for anyone driving a player by hand.
//
//   vwmsg find <title>                                   exit 0 when the window is there
//   vwmsg send <title> <text> [--dwdata N] [--timeout MS]  WM_COPYDATA; prints the result
//   vwmsg sendmsg <title> <msg> [wParam [lParam]] [--timeout MS]
//   vwmsg post <title> <msg> [wParam [lParam]]
//   vwmsg listen <title> [--count N] [--reply N]         prints every message that arrives
//
// Texts given take the escapes \n \r \t \\ \xHH. Listening prints "LISTENING <title>" once ready,
// then one line per message:
//   SEND msg=74 wParam=0 lParam=0 dwData=1 cbData=12 text=RqAnySched\n
// with the text escaped the same way. Exit codes: 0 done, 1 failed or timed out, 2 no such window,
// 64 usage.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class MessageTool {
public:
    int run(int argc, char** argv);

    static std::string unescape(std::string_view text);
    static std::string escape(std::string_view text);

private:
    int find();
    int send();
    int sendMessage(bool post);
    int listen();
    int usage();
    // Options (--name value) are taken out of m_args; false when one is malformed.
    bool takeOption(const char* name, std::int64_t& value);

    std::vector<std::string> m_args;
    bool m_badOption = false;
};

}  // namespace platform
