#pragma once
// The page-drawing program's one document: loaded from its path, each page asked for drawn fitted
// into the room given (its aspect kept, on white paper) into a memfd, sealed against shrinking,
// that the answer carries to the player and that serves the pages one after the other.

#include "PdfPageWire.h"

#include <cstddef>

typedef struct _PopplerDocument PopplerDocument;

class PdfPageRenderer {
public:
    PdfPageRenderer() = default;
    ~PdfPageRenderer();
    PdfPageRenderer(const PdfPageRenderer&) = delete;
    PdfPageRenderer& operator=(const PdfPageRenderer&) = delete;

    // Answers an open or a render; `memfd` gets the page's pixels (or -1), valid until the next
    // answer and not the caller's to close.
    PdfPageWire::PdfPageAnswer answer(const PdfPageWire::Request& request, int& memfd);
    void close();

private:
    bool load(const PdfPageWire::Request& request);
    bool draw(int page, int width, int height, PdfPageWire::PdfPageAnswer& answer, int& memfd);
    bool reserve(size_t size);
    void releaseBuffer();

    PopplerDocument* m_document = nullptr;
    uint32_t m_documentNumber = 0;
    int m_buffer = -1;  // the memfd of the pixels
    void* m_pixels = nullptr;
    size_t m_bufferSize = 0;
};
