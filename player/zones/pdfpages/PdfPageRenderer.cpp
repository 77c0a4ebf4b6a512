/*
 * Renders single PDF pages with poppler into a shared memory file. answer() opens the document
 * through load(), settles the page number and lets draw() scale the page, get memory from
 * reserve() and paint into it. The document and the buffer both outlive a request, so a later page
 * overwrites the earlier picture in the same memory. The status in the answer tells how far a
 * request came.
 */
#include "PdfPageRenderer.h"

#include "PdfPageNumbers.h"

#include <fcntl.h>
#include <poppler.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

using namespace PdfPageWire;

PdfPageRenderer::~PdfPageRenderer()
{
    close();
    releaseBuffer();
}

void PdfPageRenderer::close()
{
    if (m_document)
        g_object_unref(m_document);
    m_document = nullptr;
    m_documentNumber = 0;
}

bool PdfPageRenderer::load(const Request& request)
{
    // The document number alone decides on reuse; a different path under the same number does not
    // open another file.
    if (m_document && m_documentNumber == request.head.document)
        return true;
    close();
    // g_filename_to_uri() accepts only absolute paths, so a relative one is first resolved against
    // the working directory.
    g_autofree char* absolute = g_canonicalize_filename(request.path.c_str(), nullptr);
    g_autofree char* uri = g_filename_to_uri(absolute, nullptr, nullptr);
    if (!uri)
        return false;
    GError* error = nullptr;
    m_document = poppler_document_new_from_file(uri, nullptr, &error);
    if (error)
        g_error_free(error);
    if (!m_document)
        return false;
    m_documentNumber = request.head.document;
    return true;
}

// The status is set to the failure of the coming step before that step runs, so each early return
// already carries the right one. The descriptor in memfd still belongs to the renderer, which
// closes it in releaseBuffer(); it is -1 when nothing was drawn.
PdfPageAnswer PdfPageRenderer::answer(const Request& request, int& memfd)
{
    memfd = -1;
    PdfPageAnswer answer;
    answer.id = request.head.id;
    answer.status = kNotLoaded;
    if (request.path.empty() || !load(request))
        return answer;
    const int count = poppler_document_get_n_pages(m_document);
    if (count <= 0)
        return answer;
    answer.pageCount = count;
    // Only an opening request has its page chosen by firstPage(); other kinds are taken as they
    // stand and must lie in 1 .. count.
    answer.page = request.head.kind == kOpen ? PdfPageNumbers::firstPage(count, request.head.page) : request.head.page;
    answer.status = kNoPage;
    if (answer.page < 1 || answer.page > count)
        return answer;
    // A window without room shows no page, yet the document is open.
    if (request.head.width <= 0 || request.head.height <= 0) {
        answer.status = kDrawn;
        return answer;
    }
    if (draw(answer.page, std::min(request.head.width, kMaxSide), std::min(request.head.height, kMaxSide), answer,
             memfd))
        answer.status = kDrawn;
    return answer;
}

bool PdfPageRenderer::draw(int page, int width, int height, PdfPageAnswer& answer, int& memfd)
{
    // Page numbers in requests start at 1, poppler's index at 0.
    PopplerPage* source = poppler_document_get_page(m_document, page - 1);
    if (!source)
        return false;
    double pageWidth = 0, pageHeight = 0;
    poppler_page_get_size(source, &pageWidth, &pageHeight);
    // Written as a negated comparison so that NaN is rejected along with zero and negative sizes.
    if (!(pageWidth > 0) || !(pageHeight > 0)) {
        g_object_unref(source);
        return false;
    }
    // The smaller ratio keeps the whole page inside the box: 600 x 800 in 1920 x 1080 gives
    // min(3.2, 1.35) = 1.35, hence 810 x 1080. The clamp keeps a very narrow page at least one
    // pixel wide.
    const double scale = std::min(width / pageWidth, height / pageHeight);
    const int w = std::clamp(static_cast<int>(std::lround(pageWidth * scale)), 1, width);
    const int h = std::clamp(static_cast<int>(std::lround(pageHeight * scale)), 1, height);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w);
    const size_t size = static_cast<size_t>(stride) * h;

    if (!reserve(size)) {
        g_object_unref(source);
        return false;
    }
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(static_cast<unsigned char*>(m_pixels), CAIRO_FORMAT_RGB24, w, h, stride);
    cairo_t* cr = cairo_create(surface);
    // The reused buffer may still hold the last page, and a PDF page need not paint its own
    // background.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Scales by the rounded size, not by `scale`, so that the page fills the picture to its edges.
    cairo_scale(cr, w / pageWidth, h / pageHeight);
    poppler_page_render(source, cr);
    cairo_destroy(cr);
    g_object_unref(source);
    const bool drawn = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    if (!drawn)
        return false;
    answer.width = w;
    answer.height = h;
    answer.stride = stride;
    memfd = m_buffer;
    return true;
}

bool PdfPageRenderer::reserve(size_t size)
{
    // The buffer only grows: a smaller page uses the front of the present one, while a larger page
    // gets a new file and descriptor.
    if (m_buffer >= 0 && size <= m_bufferSize)
        return true;
    releaseBuffer();
    // Sealed against shrinking, so that the player may read it without the file vanishing under
    // its mapping; kept for the next page (the player has read a page before it asks for another),
    // so that its memory is touched once, not for every page.
    const int fd = memfd_create("pdf-page", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    void* pixels = MAP_FAILED;
    // The size must be set before the seals; F_SEAL_SEAL then bars adding further ones.
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0 &&
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) == 0)
        pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_buffer = fd;
    m_pixels = pixels;
    m_bufferSize = size;
    return true;
}

void PdfPageRenderer::releaseBuffer()
{
    if (m_pixels)
        munmap(m_pixels, m_bufferSize);
    if (m_buffer >= 0)
        ::close(m_buffer);
    // The reset lets a repeated call do nothing and makes reserve() start afresh after a failure.
    m_pixels = nullptr;
    m_buffer = -1;
    m_bufferSize = 0;
}
