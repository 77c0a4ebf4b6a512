// Lines of the text family drawn in tiles: what a frame shows of a line many tiles long is what
// Pango draws of it in one piece, whether the line was laid out on the main thread or prepared
// on a worker; and the worker's answers come on the main loop, only for the job still wanted.
#include "ContentRecords.h"
#include "TextBlock.h"
#include "TextFont.h"
#include "TextLayoutJob.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kViewWidth = 900;
constexpr int kViewHeight = 70;

// A feed-like line: numbered headlines, so that no two tiles look alike.
std::string headlines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "Headline " + std::to_string(i) + ": Caf\u00e9 \u65e5\u672c | ";
    return text;
}

void configure(TextFont& font, bool underline)
{
    stTextCommon style;
    style.font = "DejaVu Sans";
    style.fontSize = 40;
    style.underline = underline ? 1 : 0;
    style.charSpace = 2;
    font.configure(style, 1.0, TextFont::SizeRule::CellPixels);
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Surface view()
{
    return Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kViewWidth, kViewHeight), cairo_surface_destroy);
}

// The view of the line with its box's corner at (x, 10): through the block, or by Pango directly.
Surface drawnByBlock(const TextBlock& block, int x)
{
    Surface surface = view();
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    block.draw(cr, 0, x, 10);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return surface;
}

Surface drawnByPango(const TextFont& font, const std::string& text, int x)
{
    Surface surface = view();
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    PangoLayout* layout = font.layout(text);
    cairo_move_to(cr, x, 10);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return surface;
}

struct Difference {
    int largest = 0;
    int inked = 0;
};

Difference compare(cairo_surface_t* a, cairo_surface_t* b)
{
    Difference d;
    const int stride = cairo_image_surface_get_stride(a);
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    for (int y = 0; y < kViewHeight; ++y)
        for (int x = 0; x < kViewWidth; ++x) {
            const int alphaA = pa[y * stride + x * 4 + 3];
            const int alphaB = pb[y * stride + x * 4 + 3];
            d.largest = std::max(d.largest, std::abs(alphaA - alphaB));
            d.inked += alphaB > 128;
        }
    return d;
}

bool runUntil(const std::function<bool()>& condition)
{
    const gint64 end = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (!condition()) {
        if (g_get_monotonic_time() > end)
            return false;
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

std::vector<TextLine> prepare(const std::string& text, const TextFont& font)
{
    TextLayoutJob job;
    std::vector<TextLine> lines;
    bool answered = false;
    job.start({text}, font.style(), [&](std::vector<TextLine> made) {
        lines = std::move(made);
        answered = true;
    });
    EXPECT_FALSE(answered) << "the answer comes from the main loop, not from start()";
    EXPECT_TRUE(runUntil([&] { return answered; }));
    return lines;
}

TEST(TextLine, ALongLineDrawsInTilesAsPangoDrawsItInOnePiece)
{
    for (bool underline : {false, true}) {
        TextFont font;
        configure(font, underline);
        const std::string text = headlines(400);
        TextBlock here, prepared;
        here.set({text}, font);
        prepared.adopt(prepare(text, font), font);
        ASSERT_EQ(prepared.size(), 1u);
        ASSERT_GT(here.width(0), 6 * TextLine::kTileWidth) << "a line of several tiles and passes";
        EXPECT_EQ(prepared.width(0), here.width(0));
        EXPECT_EQ(prepared.text(0), text);
        // Views at the start, across the first tile's edge, across the first pass's edge, deep
        // inside and at the end of the line.
        const int width = here.width(0);
        for (int shown : {0, TextLine::kTileWidth - 400, TextLine::kTilesPerPass * TextLine::kTileWidth - 450,
                          5 * TextLine::kTileWidth + 123, width - kViewWidth + 50}) {
            const Surface expected = drawnByPango(font, text, -shown);
            for (const TextBlock* block : {&here, &prepared}) {
                const Difference d = compare(drawnByBlock(*block, -shown).get(), expected.get());
                const char* kind = block == &here ? "laid out here" : "prepared on a worker";
                EXPECT_LE(d.largest, 2) << kind << ", view from " << shown << ", underline " << underline;
                EXPECT_GT(d.inked, 500) << kind << ", view from " << shown;
            }
        }
    }
}

TEST(TextLayoutJob, OnlyTheJobStillWantedAnswers)
{
    TextFont font;
    configure(font, false);
    const std::string longText = headlines(300);

    // A job started anew drops the answer of the one before.
    TextLayoutJob job;
    std::vector<std::string> answers;
    job.start({longText}, font.style(), [&](std::vector<TextLine> lines) { answers.push_back(lines[0].text()); });
    job.start({"Second", "two lines"}, font.style(), [&](std::vector<TextLine> lines) {
        answers.push_back(lines[0].text() + "/" + lines[1].text());
    });
    EXPECT_TRUE(job.busy());
    ASSERT_TRUE(runUntil([&] { return !job.busy(); }));
    EXPECT_EQ(answers, std::vector<std::string>{"Second/two lines"});

    // Cancelled and destroyed jobs never answer, while their workers are still at work; a job
    // started after them does.
    TextLayoutJob cancelled;
    bool cancelledAnswered = false;
    cancelled.start({longText}, font.style(), [&](std::vector<TextLine>) { cancelledAnswered = true; });
    cancelled.cancel();
    EXPECT_FALSE(cancelled.busy());
    bool destroyedAnswered = false;
    for (int i = 0; i < 4; ++i) {
        auto gone = std::make_unique<TextLayoutJob>();
        gone->start({longText}, font.style(), [&](std::vector<TextLine>) { destroyedAnswered = true; });
    }
    TextLayoutJob last;
    bool lastAnswered = false;
    last.start({longText, longText}, font.style(), [&](std::vector<TextLine>) { lastAnswered = true; });
    ASSERT_TRUE(runUntil([&] { return lastAnswered; }));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_FALSE(cancelledAnswered);
    EXPECT_FALSE(destroyedAnswered);
}

}  // namespace
