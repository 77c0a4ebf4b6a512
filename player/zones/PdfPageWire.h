#pragma once
// What the player and its page-drawing program (PdfPages) say to each other over one
// SOCK_SEQPACKET socket pair: one request or one answer a packet, answered strictly in order.
//
//   request: PdfPageRequest, then `pathLength` bytes of the document's path (no NUL)
//   answer:  PdfPageAnswer, with the page's pixels in a memfd sealed against shrinking, passed
//            along (SCM_RIGHTS) when a page was drawn: RGB24 (cairo), `height` rows of `stride`
//            bytes. The program draws its next page into the same memfd: the player reads a page
//            before it asks for the next.
//
// A close is not answered. The program draws one page at a time and keeps one document open: it
// loads the path again whenever the request's document number differs from the one it holds.

#include <cstdint>
#include <string>

namespace PdfPageWire {

constexpr uint32_t kRequestMagic = 0x31515050;  // "PPQ1"
constexpr uint32_t kAnswerMagic = 0x31415050;   // "PPA1"
constexpr uint32_t kMaxPath = 4096;
// The largest page handed over (a 8K screen), so that no answer asks for more memory than that.
constexpr int kMaxSide = 8192;
// The program's end of the socket in its own descriptor table.
constexpr int kChildDescriptor = 3;

enum Kind : uint32_t {
    kOpen = 1,    // the document at its first page for `page` as start page (see PdfPageNumbers)
    kRender = 2,  // page `page` of the document
    kClose = 3,   // let the document go
};

enum Status : uint32_t {
    kDrawn = 0,      // the page is in the memfd (or the size asked for was 0: no memfd)
    kNotLoaded = 1,  // the document could not be loaded or has no pages
    kNoPage = 2,     // the document is there, that page could not be drawn
};

struct PdfPageRequest {
    uint32_t magic = kRequestMagic;
    uint32_t kind = kOpen;
    uint32_t id = 0;        // comes back in the answer
    uint32_t document = 0;  // the player's number of the document
    int32_t page = 0;
    int32_t width = 0;  // the room the page is fitted into (pixels)
    int32_t height = 0;
    uint32_t pathLength = 0;
};

struct PdfPageAnswer {
    uint32_t magic = kAnswerMagic;
    uint32_t id = 0;
    uint32_t status = kNotLoaded;
    int32_t pageCount = 0;
    int32_t page = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

struct Request {
    PdfPageRequest head;
    std::string path;
};

// Each returns false when the packet could not be sent or was not one of its kind. The socket
// may be non-blocking: a send never waits when the peer takes nothing (it fails instead).
bool sendRequest(int socket, const Request& request);
// True with a request; false at the end of the stream or on a malformed packet.
bool receiveRequest(int socket, Request& request);
// `memfd` is passed along when >= 0 (and stays the caller's).
bool sendAnswer(int socket, const PdfPageAnswer& answer, int memfd);
// `memfd` gets the descriptor that came along (close-on-exec), or -1.
enum class Received { Answer, Nothing, Ended, Malformed };
Received receiveAnswer(int socket, PdfPageAnswer& answer, int& memfd);

}  // namespace PdfPageWire
