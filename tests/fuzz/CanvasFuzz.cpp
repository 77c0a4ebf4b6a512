// Canvas documents through their reader, then placed on a display and through the trigger
// election as the canvas preparation does. The first 8 bytes choose the display's left and top
// edges (a channel's display need not start at 0); the rest is the document.
#include "FuzzSupport.h"
#include "XML_Parser.h"
#include "engine/CanvasScale.h"
#include "engine/TriggerElection.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    int32_t left, top;
    std::memcpy(&left, data, 4);
    std::memcpy(&top, data + 4, 4);
    std::string media = fuzz_support::workFolder() + "/Media";
    static bool made = [&] { fuzz_support::resetFolder(media); return true; }();
    (void)made;
    std::string path = fuzz_support::writeInput("canvas.cts", data + 8, size - 8);

    XML_Parser parser;
    std::unique_ptr<stCnvs> canvas;
    if (!parser.Read_CanvasXML(path, media, canvas, -1) || !canvas) return 0;
    lumora::CanvasScale scale(left, top, 1920, 1080);
    lumora::TriggerElection election;
    uint8_t trigger = 0;
    for (size_t i = 0; i < canvas->ptrRegion.size(); ++i) {
        stRegion& region = canvas->ptrRegion[i];
        if (region.type == ZONE_WINDOW) scale.TakeBackground(region);
        ZoneRect rect = scale.Map(region);
        (void)rect;
        election.Consider(static_cast<uint8_t>(i), region, trigger);
    }
    return 0;
}
