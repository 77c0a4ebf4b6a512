/*
 * Makes the files that the zone tests show and play, and lets a test wait for their effect. The
 * writers take a target path and report failure as false: pictures go through gdk-pixbuf, clips
 * and tones through a child process started by launch, documents through cairo or as text
 * assembled here. The folder in the path has to exist first, which is what TempFolder provides.
 * settle drives the GLib main loop from the caller's thread, so callbacks run while it waits.
 */
#include "ZoneFixtures.h"

#include <cairo-pdf.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace zone_fixtures {

bool writePicture(const std::string& path, int width, int height, uint32_t rgba, const char* type, bool alpha)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    if (!pixbuf)
        return false;
    gdk_pixbuf_fill(pixbuf, alpha ? rgba : (rgba | 0xFF));
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), type, &error, nullptr);
    if (error)
        g_error_free(error);
    g_object_unref(pixbuf);
    return saved;
}

bool launch(std::vector<std::string> pipeline)
{
    // Must come before argv is filled: argv borrows pointers into these strings, and inserting
    // afterwards would move them.
    pipeline.insert(pipeline.begin(), {"gst-launch-1.0", "-q"});
    std::vector<char*> argv;
    for (std::string& part : pipeline)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    gint status = -1;
    GError* error = nullptr;
    const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                           G_SPAWN_STDERR_TO_DEV_NULL),
                                  nullptr, nullptr, nullptr, nullptr, &status, &error);
    if (error)
        g_error_free(error);
    // The wait status means something only if the child was started, hence the order; exit code 0
    // alone counts as success.
    return ran && g_spawn_check_wait_status(status, nullptr);
}

bool makeClip(const std::string& path, const Clip& clip)
{
    char colour[32];
    // The alpha byte is set to opaque here: rgb 0x00FF00 becomes 0xFF00FF00.
    g_snprintf(colour, sizeof colour, "foreground-color=0x%08X", 0xFF000000u | clip.rgb);
    std::vector<std::string> pipeline = {
        "videotestsrc", "pattern=solid-color", colour, "num-buffers=" + std::to_string(clip.frames), "!",
        "video/x-raw,width=" + std::to_string(clip.width) + ",height=" + std::to_string(clip.height) +
            ",framerate=" + std::to_string(clip.fps) + "/1",
        "!", "videoconvert", "!", "openh264enc", "!", "h264parse", "!", "mp4mux", "name=mux", "faststart=true", "!", "filesink",
        "location=" + path};
    if (clip.audio) {
        // Whole buffers only, rounded down so the tone does not outlast the picture: 30 frames at
        // 30 fps are 44100 samples, which make 43 buffers. fps must not be 0.
        const int samples = clip.frames * 44100 / clip.fps;
        for (const char* part : {"audiotestsrc", "samplesperbuffer=1024"})
            pipeline.push_back(part);
        pipeline.push_back("num-buffers=" + std::to_string(samples / 1024));
        for (const char* part : {"!", "audioconvert", "!", "avenc_aac", "!", "mux."})
            pipeline.push_back(part);
    }
    // file_size throws when the file is missing, so it is asked only after a run that succeeded;
    // an empty file counts as failure.
    return launch(pipeline) && std::filesystem::file_size(path) > 0;
}

bool makeTone(const std::string& path, int ms)
{
    // The length is cut to whole buffers of about 23 ms: 1000 ms give 43, while 10 ms would give 0
    // and are raised to 1.
    const int buffers = std::max(1, ms * 44100 / 1000 / 1024);
    return launch({"audiotestsrc", "samplesperbuffer=1024", "num-buffers=" + std::to_string(buffers), "!",
                   "audioconvert", "!", "wavenc", "!", "filesink", "location=" + path});
}

bool writeColourPdf(const std::string& path, const std::vector<uint32_t>& colours, double width, double height)
{
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
    cairo_t* cr = cairo_create(surface);
    for (uint32_t colour : colours) {
        cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                             (colour & 0xFF) / 255.0);
        cairo_paint(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes out the rest of the file, so the status is read after it to catch write
    // errors.
    cairo_surface_finish(surface);
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

bool writeNestedFormPdf(const std::string& path, const std::vector<PdfPage>& pages)
{
    std::vector<std::string> objects(2);  // the catalog and the page tree come first
    // An object's number is its place in the list plus one. With two slots reserved the first call
    // returns "3", and pages can name object 2 as their parent before it has its text.
    auto add = [&](const std::string& body) {
        objects.push_back(body);
        return std::to_string(objects.size());
    };
    auto stream = [](const std::string& dictionary, const std::string& data) {
        return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    auto fill = [](uint32_t colour) {
        char text[64];
        std::snprintf(text, sizeof text, "%.3f %.3f %.3f rg", ((colour >> 16) & 0xFF) / 255.0,
                      ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0);
        return std::string(text);
    };
    std::string kids;
    for (const PdfPage& page : pages) {
        std::string resources, content = fill(page.colour) + " 0 0 640 360 re f";
        if (page.nesting > 0) {
            // The innermost form fills a square; each one above draws the one below twice, halved.
            std::string form = add(stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", fill(page.colour) + " 0 0 10 10 re f"));
            // Each level adds one object but doubles the drawing: nesting 3 paints the innermost
            // square 4 times, nesting 16 paints it 32768 times. The halves sit at (0,0) and (5,5),
            // so nesting 2 covers two opposite quarters of the page.
            for (int level = 1; level < page.nesting; ++level)
                form = add(stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /F " + form +
                                      " 0 R >> >>",
                                  "q 0.5 0 0 0.5 0 0 cm /F Do Q q 0.5 0 0 0.5 5 5 cm /F Do Q"));
            resources = " /Resources << /XObject << /F " + form + " 0 R >> >>";
            // Scales the 10 x 10 form to the page: 10 * 64 = 640 and 10 * 36 = 360.
            content = "q 64 0 0 36 0 0 cm /F Do Q";
        }
        const std::string contents = add(stream("", content));
        kids += add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 640 360] /Contents " + contents + " 0 R" + resources +
                    " >>") +
                " 0 R ";
    }
    // Filled in last, because the page tree needs the numbers of all pages in kids.
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended: the xref table wants the byte where "N 0 obj"
        // begins.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[24];
        // Readers find entries by position, so each must be exactly 20 bytes; the blank before the
        // line break is part of that.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    // Binary mode, so that no line break is rewritten and the offsets stay true.
    std::ofstream out(path, std::ios::binary);
    out << pdf;
    return static_cast<bool>(out);
}

bool writeColourSlides(const std::string& path, const std::vector<uint32_t>& colours)
{
    std::string styles, slides;
    for (size_t i = 0; i < colours.size(); ++i) {
        char colour[8];
        // The mask drops anything above 24 bits, which keeps the text at seven characters plus the
        // terminator.
        std::snprintf(colour, sizeof colour, "#%06x", colours[i] & 0xFFFFFF);
        const std::string n = std::to_string(i + 1);
        styles += "<style:style style:name=\"bg" + n + "\" style:family=\"drawing-page\">"
                  "<style:drawing-page-properties draw:fill=\"solid\" draw:fill-color=\"" + colour +
                  "\" presentation:background-visible=\"true\"/></style:style>";
        slides += "<draw:page draw:name=\"Slide" + n + "\" draw:style-name=\"bg" + n +
                  "\" draw:master-page-name=\"Plain\"/>";
    }
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\" "
           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.3\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.presentation\">"
           "<office:automatic-styles><style:page-layout style:name=\"PM1\"><style:page-layout-properties "
           "fo:page-width=\"28cm\" fo:page-height=\"15.75cm\" style:print-orientation=\"landscape\"/>"
           "</style:page-layout>"
        << styles
        << "</office:automatic-styles><office:master-styles><style:master-page style:name=\"Plain\" "
           "style:page-layout-name=\"PM1\"/></office:master-styles><office:body><office:presentation>"
        << slides << "</office:presentation></office:body></office:document>\n";
    return static_cast<bool>(out);
}

const std::vector<uint32_t>& pageColours()
{
    static const std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
                                                  0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080};
    return colours;
}

bool settle(const std::function<bool()>& condition, int timeoutMs)
{
    // The clock counts microseconds. The condition is tested before the deadline, so one that
    // already holds gives true even with a timeout of 0.
    const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    while (!condition()) {
        if (g_get_monotonic_time() > deadline)
            return false;
        // Does not block, so the condition is looked at again even when nothing arrives on the
        // loop. A slow callback can overrun the deadline.
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(2000);
    }
    return true;
}

TempFolder::TempFolder()
{
    char pattern[] = "/tmp/zones-test-XXXXXX";
    // g_mkdtemp rewrites the X's in place, so it needs a writable array; on failure the path stays
    // empty.
    m_path = g_mkdtemp(pattern) ? pattern : "";
}

TempFolder::~TempFolder()
{
    // Takes removal errors, so that they do not throw out of the destructor.
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

}  // namespace zone_fixtures
