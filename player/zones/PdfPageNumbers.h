#pragma once
// Page numbers of a document (from 1), the same in the player and in its page-drawing program.

struct PdfPageNumbers {
    // The first page for a start page: page 1 for 0 and for a start beyond the last page.
    static int firstPage(int pageCount, int startPage) { return startPage < 1 || pageCount < startPage ? 1 : startPage; }
    // The page after `page`, page 1 after the last.
    static int pageAfter(int page, int pageCount) { return page >= pageCount ? 1 : page + 1; }
};
