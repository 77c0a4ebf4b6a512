// Playlist documents through their reader.
#include "FuzzSupport.h"
#include "XML_Parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz_support::writeInput("list.cpls", data, size);
    XML_Parser parser;
    stPlst playlist;
    // Nothing is checked afterwards, so an input fails only by a crash, hang or sanitizer report.
    parser.Read_PlaylistXML(path, &playlist);
    return 0;
}
