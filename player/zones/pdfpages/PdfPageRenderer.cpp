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
    if (m_document && m_documentNumber == request.head.document)
        return true;
    close();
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
    PopplerPage* source = poppler_document_get_page(m_document, page - 1);
    if (!source)
        return false;
    double pageWidth = 0, pageHeight = 0;
    poppler_page_get_size(source, &pageWidth, &pageHeight);
    if (!(pageWidth > 0) || !(pageHeight > 0)) {
        g_object_unref(source);
        return false;
    }
    const double scale = std::min(width / pageWidth, height / pageHeight);
    const int w = std::clamp(static_cast<int>(std::lround(pageWidth * scale)), 1, width);
    const int h = std::clamp(static_cast<int>(std::lround(pageHeight * scale)), 1, height);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w);
    const size_t size = static_cast<size_t>(stride) * h;

    const int fd = memfd_create("pdf-page", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    void* pixels = MAP_FAILED;
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0)
        pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        if (fd >= 0)
            ::close(fd);
        g_object_unref(source);
        return false;
    }
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels), CAIRO_FORMAT_RGB24, w, h, stride);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, w / pageWidth, h / pageHeight);
    poppler_page_render(source, cr);
    cairo_destroy(cr);
    g_object_unref(source);
    const bool drawn = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    munmap(pixels, size);
    // Sealed, so that the player may map the pixels without the file changing under it.
    if (!drawn || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return false;
    }
    answer.width = w;
    answer.height = h;
    answer.stride = stride;
    memfd = fd;
    return true;
}
