// Thumbnails of generated pictures: names, formats and sizes.
#include "MediaTestSupport.h"
#include "ThumbnailBatch.h"
#include "XML_Parser.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <sched.h>

using namespace media_test;
namespace fs = std::filesystem;

namespace {

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failed save
// therefore ends only this helper, not the test that called it.
void makePicture(const std::string& path, int width, int height, const char* format)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A row may be padded beyond its width * 3 bytes, so rows are found by the stride.
            guchar* p = pixels + y * stride + x * 3;
            p[0] = static_cast<guchar>(x * 255 / width);
            p[1] = static_cast<guchar>(y * 255 / height);
            p[2] = 128;
        }
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), format, nullptr, nullptr));
    g_object_unref(pixbuf);
}

struct PictureInfo {
    std::string format;
    int width = 0, height = 0;
};

// A file that isn't recognised as a picture gives an empty format name. The name is a fresh copy
// that has to be freed; the format object belongs to the library and is not.
PictureInfo infoOf(const std::string& path)
{
    PictureInfo info;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &info.width, &info.height);
    if (format) {
        gchar* name = gdk_pixbuf_format_get_name(format);
        info.format = name;
        g_free(name);
    }
    return info;
}

// Runs the body with this process allowed on one processor only (the count the player reads is its
// affinity mask), which every machine can do.
class OneProcessor {
public:
    OneProcessor()
    {
        // The saved mask serves twice: to choose the processor and to undo the change in the
        // destructor.
        sched_getaffinity(0, sizeof m_saved, &m_saved);
        cpu_set_t one;
        CPU_ZERO(&one);
        // Takes the first processor of the current mask and not simply number 0, which this
        // process may not be allowed to use.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &one);
                break;
            }
        sched_setaffinity(0, sizeof one, &one);
    }
    // Being a destructor, this also runs when a failed ASSERT leaves the block early.
    ~OneProcessor() { sched_setaffinity(0, sizeof m_saved, &m_saved); }

private:
    cpu_set_t m_saved;
};

}  // namespace

TEST(Thumbnail, NamesFormatsAndSizes)
{
    MediaFolder folder;
    const std::string media = folder.media();
    makePicture(media + "/full.jpg", 1920, 1080, "jpeg");
    makePicture(media + "/full.png", 1920, 1080, "png");
    makePicture(media + "/small.jpg", 400, 300, "jpeg");
    // PNG data under another extension: the picture has to be recognised by its content.
    makePicture(media + "/page.oti", 1200, 900, "png");

    struct Case {
        const char* picture;
        int regionWidth, regionHeight, aspect;
        bool force;
        int processors;
        const char* thumbnail;  // nullptr: no thumbnail, the path stays
        const char* format;
        int width, height;
    };
    // With 3 or 4 processors the name ends in 1 and the copy has full size; with 1 or 2 it ends in
    // 2 and a scaled copy is halved, 960x540 to 480x270. Aspects 0 and 1 keep the proportions:
    // 1920x1080 in 800x600 gives 800 * 1080 / 1920 = 450 lines. Aspect 2 stretches to 800x600.
    // Names with "uqd" go with copies that keep the picture's own size, and force turns a PNG into
    // a JPEG.
    const Case cases[] = {
        {"full.jpg", 960, 540, 0, false, 4, "full.jpg+oqd1.jpg", "jpeg", 960, 540},
        {"full.jpg", 960, 540, 0, false, 2, "full.jpg+oqd2.jpg", "jpeg", 480, 270},
        {"full.jpg", 800, 600, 0, false, 4, "full.jpg+oqd1.jpg", "jpeg", 800, 450},
        {"full.jpg", 800, 600, 1, false, 2, "full.jpg+oqd2.jpg", "jpeg", 400, 225},
        {"full.jpg", 800, 600, 2, false, 4, "full.jpg+oqd1.jpg", "jpeg", 800, 600},
        {"full.jpg", 1920, 1080, 0, false, 4, "full.jpg+uqd1.jpg", "jpeg", 1920, 1080},
        {"full.png", 960, 540, 0, false, 4, "full.png+oqd1.png", "png", 960, 540},
        {"full.png", 960, 540, 0, true, 4, "full.png+oqd1.jpg", "jpeg", 960, 540},
        {"small.jpg", 300, 200, 0, false, 4, "small.jpg+uqd1.jpg", "jpeg", 400, 300},
        {"small.jpg", 300, 200, 0, false, 2, "small.jpg+uqd2.jpg", "jpeg", 400, 300},
        {"full.jpg", 960, 540, 0, false, 3, "full.jpg+oqd1.jpg", "jpeg", 960, 540},
        {"full.jpg", 960, 540, 0, false, 1, "full.jpg+oqd2.jpg", "jpeg", 480, 270},
        {"page.oti", 300, 200, 0, false, 4, "page.oti.jpg", "jpeg", 1200, 900},
        // A region without width or height: nothing to fit into, no division by zero.
        {"full.jpg", 0, 0, 0, false, 4, nullptr, "", 0, 0},
        {"full.jpg", 960, 0, 0, false, 4, nullptr, "", 0, 0},
        {"full.jpg", 0, 540, 2, false, 4, nullptr, "", 0, 0},
    };
    for (const Case& c : cases) {
        // Several cases expect the same name, so a copy left by an earlier case could hide a call
        // that wrote nothing.
        for (const auto& item : fs::directory_iterator(media))
            if (item.path().string().find("qd") != std::string::npos || item.path().filename() == "page.oti.jpg")
                fs::remove(item.path());
        XML_Parser parser;
        CString path = media + "/" + c.picture;
        std::string title = std::string(c.picture) + " in " + std::to_string(c.regionWidth) + "x"
                            + std::to_string(c.regionHeight) + " aspect " + std::to_string(c.aspect)
                            + " cpus " + std::to_string(c.processors);
        // The path goes in naming the picture and comes back naming the thumbnail, which the
        // checks below open through it.
        bool made = parser.MakeThumbnail(path, c.regionWidth, c.regionHeight, c.aspect, c.force, c.processors);
        if (!c.thumbnail) {
            EXPECT_FALSE(made) << title;
            EXPECT_EQ(path, media + "/" + c.picture) << title;
            continue;
        }
        // Without a thumbnail there is nothing to measure, so a failure here ends the whole test,
        // later cases included.
        ASSERT_TRUE(made) << title;
        EXPECT_EQ(path, media + "/" + c.thumbnail) << title;
        PictureInfo info = infoOf(path);
        EXPECT_EQ(info.format, c.format) << title;
        EXPECT_EQ(info.width, c.width) << title;
        EXPECT_EQ(info.height, c.height) << title;
    }
    // Written under a temporary name and renamed: none is left behind.
    for (const auto& item : fs::directory_iterator(media))
        EXPECT_EQ(item.path().string().find(".tmp"), std::string::npos) << item.path();
}

// Without a count given, the count is the processors the player may run on.
TEST(Thumbnail, TheCountIsTheProcessorsThePlayerMayRunOn)
{
    MediaFolder folder;
    makePicture(folder.media() + "/full.jpg", 1920, 1080, "jpeg");
    XML_Parser parser;
    CString path = folder.media() + "/full.jpg";
    {
        // The restriction has to be in force during the call, since no count is passed.
        OneProcessor one;
        ASSERT_TRUE(parser.MakeThumbnail(path, 960, 540, 0, false));
    }
    // One processor falls in the halved group: the name ends in 2 and the width is 960 / 2 = 480.
    EXPECT_EQ(path, folder.media() + "/full.jpg+oqd2.jpg");
    EXPECT_EQ(infoOf(path).width, 480);
}

TEST(Thumbnail, NotAPictureOrTooShortAPath)
{
    MediaFolder folder;
    writeFile(folder.media() + "/notes.jpg", "not a picture");
    XML_Parser parser;
    CString path = folder.media() + "/notes.jpg";
    // The .jpg extension doesn't help: the content can't be read as a picture, and the path stays
    // as it was.
    EXPECT_FALSE(parser.MakeThumbnail(path, 960, 540, 0, false));
    EXPECT_EQ(path, folder.media() + "/notes.jpg");
    // A path too short to hold a name with an extension is turned down as well.
    CString shortPath = "ab";
    EXPECT_FALSE(parser.MakeThumbnail(shortPath, 960, 540, 0, false));
}

TEST(Thumbnail, AFailedSaveIsLoggedAndKeepsThePath)
{
    MediaFolder folder;
    makePicture(folder.media() + "/full.jpg", 1920, 1080, "jpeg");
    // A folder where the thumbnail should go: the rename onto it fails.
    fs::create_directories(folder.media() + "/full.jpg+oqd1.jpg/x");
    // No count is passed, so whether the name ends in 1 or 2 depends on the machine. Both names
    // are blocked to make the save fail everywhere.
    fs::create_directories(folder.media() + "/full.jpg+oqd2.jpg/x");
    XML_Parser parser;
    CString path = folder.media() + "/full.jpg";
    LogCapture log;
    EXPECT_FALSE(parser.MakeThumbnail(path, 960, 540, 0, false));
    EXPECT_EQ(path, folder.media() + "/full.jpg");
    EXPECT_EQ(log.text(), "[Lumora] [CH_PLAYER] Failed to create Thumbnail\n");
    // A failed rename must not leave the temporary file behind either.
    for (const auto& item : fs::directory_iterator(folder.media()))
        EXPECT_EQ(item.path().string().find(".tmp"), std::string::npos) << item.path();
}

// The copies asked for while a canvas is read are made together: each content that still names
// its file gets exactly its own copy; contents whose list was replaced, and regions the canvas
// does not have, are left alone; a content asked for twice is made once, with the later values.
TEST(Thumbnail, ABatchMakesEachWantedCopyOnceForItsOwnContent)
{
    // Three regions with 40 contents each, 120 in all. The names carry region and content number,
    // so a copy that lands on the wrong content shows in its path.
    stCnvs canvas;
    canvas.ptrRegion.resize(3);
    for (size_t r = 0; r < canvas.ptrRegion.size(); ++r) {
        canvas.ptrRegion[r].ptrContent = ContentList::make(ContentKind::Media, 40);
        auto records = canvas.ptrRegion[r].ptrContent.records<stContent>();
        for (size_t c = 0; c < records.size(); ++c)
            records[c].path = "r" + std::to_string(r) + "c" + std::to_string(c) + ".png";
    }
    ThumbnailBatch batch;
    batch.begin();
    // The width 100 + r marks the region a request came from; the callback puts it into the new
    // path.
    for (int r = 0; r < 3; ++r)
        for (size_t c = 0; c < 40; ++c)
            batch.add({r, c, "r" + std::to_string(r) + "c" + std::to_string(c) + ".png", 100 + r, 50, 0, false});
    batch.add({1, 7, "r1c7.png", 999, 50, 0, false});  // asked again: the later width counts
    batch.add({2, 3, "r2c3.png", 100, 50, 0, false});
    // The request still says r2c3.png and the content no longer does, so the batch has to compare
    // the two names when it runs and skip this one.
    canvas.ptrRegion[2].ptrContent.records<stContent>()[3].path = "other.png";  // the list changed since
    batch.add({5, 0, "r5c0.png", 100, 50, 0, false});  // no such region
    // The same name written again changes nothing: the request still matches and the copy is made.
    canvas.ptrRegion[0].ptrContent.records<stContent>()[39].path = "r0c39.png";
    batch.add({0, 40, "r0c40.png", 100, 50, 0, false});  // no such content

    // The copies may be made on several threads at once, so the callback guards the map that they
    // share.
    std::mutex mutex;
    std::map<std::string, int> made;
    // Takes the place of the real thumbnail maker: it counts each path it is given and, on
    // success, changes the path to one that shows the width.
    batch.run(canvas, [&](CString& path, int width, int, int, bool) {
        std::lock_guard lock(mutex);
        ++made[path];
        if (path == "r0c5.png")
            return false;  // a copy that fails keeps the original
        path += "+copy" + std::to_string(width);
        return true;
    });

    // Running the batch also ends the collecting that begin() started.
    EXPECT_FALSE(batch.collecting());
    // 120 contents less the one whose name changed gives 119. The failing r0c5.png counts because
    // it was tried, and the requests for region 5 and content 40 would show up here as extra
    // names.
    EXPECT_EQ(made.size(), 3u * 40u - 1u);
    for (const auto& [path, count] : made)
        EXPECT_EQ(count, 1) << path;
    EXPECT_EQ(made.count("r2c3.png"), 0u);
    for (size_t r = 0; r < 3; ++r) {
        auto records = canvas.ptrRegion[r].ptrContent.records<stContent>();
        for (size_t c = 0; c < records.size(); ++c) {
            std::string original = "r" + std::to_string(r) + "c" + std::to_string(c) + ".png";
            // Traced: region 2, content 0 becomes r2c0.png+copy102, while region 1, content 7
            // takes the width of its second request and becomes r1c7.png+copy999.
            std::string expected = original + "+copy" + std::to_string(r == 1 && c == 7 ? 999 : 100 + r);
            if (r == 0 && c == 5)
                expected = original;
            if (r == 2 && c == 3)
                expected = "other.png";
            EXPECT_EQ(records[c].path, expected);
        }
    }
}
