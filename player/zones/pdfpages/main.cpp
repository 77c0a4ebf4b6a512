// PdfPages: draws the pages of PDF documents for one zone of the player, which starts it, talks
// to it over the socket at descriptor 3 (PdfPageWire) and kills it whenever a page takes too long
// or the zone goes. It ends with the player, and when the socket closes.
//
//   PdfPages <pid of the player>

#include "PdfPageRenderer.h"
#include "PdfPageWire.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: PdfPages <pid of the player>\n");
        return 2;
    }
    // Never outlives the player, even when the player ends without killing it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != static_cast<pid_t>(std::strtol(argv[1], nullptr, 10)))
        return 0;
    struct stat info;
    if (fstat(PdfPageWire::kChildDescriptor, &info) != 0 || !S_ISSOCK(info.st_mode)) {
        std::fprintf(stderr, "PdfPages: no socket at descriptor %d\n", PdfPageWire::kChildDescriptor);
        return 2;
    }
    PdfPageRenderer renderer;
    PdfPageWire::Request request;
    while (PdfPageWire::receiveRequest(PdfPageWire::kChildDescriptor, request)) {
        if (request.head.kind == PdfPageWire::kClose) {
            renderer.close();
            continue;
        }
        int memfd = -1;
        const PdfPageWire::PdfPageAnswer answer = renderer.answer(request, memfd);
        if (!PdfPageWire::sendAnswer(PdfPageWire::kChildDescriptor, answer, memfd))
            break;
    }
    return 0;
}
