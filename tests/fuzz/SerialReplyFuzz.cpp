// The display line's bytes, in the pieces the first byte chooses: cut into acknowledgements and
// each read as the display control reads it.
#include "control/CAckFramer.h"
#include "control/DisplayProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = data[0] % 32 + 1;
    std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    CAckFramer framer;
    for (size_t at = 0; at < stream.size(); at += piece) {
        for (const std::string& ack : framer.Feed(stream.substr(at, piece))) {
            stAckFields fields = readAckFields(ack);
            decimalValue(fields.value);
            hexValue(fields.value);
            readICData(ack);
        }
        if (framer.pending().size() > CAckFramer::kMaxPending) __builtin_trap();
    }
    return 0;
}
