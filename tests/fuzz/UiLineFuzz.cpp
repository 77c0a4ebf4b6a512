// Lines from the management UI: the byte stream judged on its first line (a peer that speaks
// HTTP is refused), cut into lines (in the pieces the first byte chooses), each line recognised as
// a command, and the texts the display commands are made of.
#include "CUIClientGate.h"
#include "CUICommandHandler.h"
#include "CUILineBuffer.h"
#include "IUICommandTarget.h"
#include "control/DisplayProtocol.h"

#include <ctime>

namespace {

// Records nothing: the commands' own parsing is what runs.
class Target : public IUICommandTarget {
public:
    void playerDBUpload() override {}
    void finishConnection() override {}
    void playerNicChanged() override {}
    void requestConnection() override {}
    void menuShow(bool) override {}
    void updateFinish(const std::string&, const std::string&) override {}
    void displayClock(const std::string& line) override {
        std::tm when{};
        when.tm_year = 126;
        when.tm_mday = 17;
        clockCommand(line, when);
    }
    void clockRequest(const std::string&) override {}
    void passThrough(const std::string& line) override {
        passThroughCommand(line);
        ConvertSetID(line);
    }
    void powerOff() override {}
    void reboot() override {}
    void tileReset() override {}
    void remoteCapture() override {}
    void requestSerial() override {}
    void rtcTimer(int, const std::string&) override {}
    void exitAgent() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = data[0] % 64 + 1;
    std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    Target target;
    CUICommandHandler handler(target);
    CUIClientGate gate;
    CUILineBuffer buffer;
    for (size_t at = 0; at < stream.size(); at += piece) {
        std::string text(stream.substr(at, piece));
        if (gate.verdict() != CUIClientGate::Verdict::UIClient) {
            CUIClientGate::Verdict verdict = gate.take(text);
            if (verdict == CUIClientGate::Verdict::Refused) return 0;
            if (verdict == CUIClientGate::Verdict::Undecided) continue;
            text = gate.release();
        }
        for (const std::string& line : buffer.append(text)) {
            handler.handleMsginCommUI(line);
            CUICommandHandler::parseUpdateFinish(line);
            CUICommandHandler::parseRtcTimer(line);
        }
    }
    return 0;
}
