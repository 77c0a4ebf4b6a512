// Screen-sized copies of pictures, so that a zone never scales a large picture while it plays.
#include "XML_Parser.h"

#include "DocumentPath.h"
#include "PlayerLog.h"
#include "UsableProcessors.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <unistd.h>

namespace {

struct PixbufUnref {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

constexpr int kAspectFull = 2;
constexpr int kLargestKeptWidth = 480;

// The text after the last "." in lower case.
CString extensionOf(const CString& path)
{
    size_t dot = path.rfind('.');
    CString extension = dot == CString::npos ? CString() : path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
    return extension;
}

// Saves under a temporary name beside the target and renames it, so that a zone never sees a
// half-written picture.
bool saveAtomically(GdkPixbuf* pixbuf, const CString& target, bool png)
{
    static std::atomic<unsigned> counter{0};
    CString native = DocumentPath::toNative(target);
    CString temporary = native + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    GError* error = nullptr;
    bool saved = png ? gdk_pixbuf_save(pixbuf, temporary.c_str(), "png", &error, nullptr)
                     : gdk_pixbuf_save(pixbuf, temporary.c_str(), "jpeg", &error, "quality", "90", nullptr);
    if (error)
        g_error_free(error);
    if (saved && g_rename(temporary.c_str(), native.c_str()) == 0)
        return true;
    g_unlink(temporary.c_str());
    return false;
}

}  // namespace

bool XML_Parser::MakeThumbnail(CString& path, int width, int height, int aspect, bool forceJpeg)
{
    return MakeThumbnail(path, width, height, aspect, forceJpeg, usableProcessorCount());
}

bool XML_Parser::MakeThumbnail(CString& path, int width, int height, int aspect, bool forceJpeg, int processors)
{
    if (path.size() < 3)
        return false;
    const CString extension = extensionOf(path);

    // The header gives the size; a picture that is reduced is then decoded straight at its new
    // size (JPEG decodes at a fraction of the cost), the others in full.
    const CString native = DocumentPath::toNative(path);
    int pictureWidth = 0, pictureHeight = 0;
    if (!gdk_pixbuf_get_file_info(native.c_str(), &pictureWidth, &pictureHeight))
        return false;
    if (pictureWidth <= 0 || pictureHeight <= 0)
        return false;
    auto load = [&native](int scaledWidth, int scaledHeight) {
        GError* error = nullptr;
        Pixbuf loaded(scaledWidth > 0 ? gdk_pixbuf_new_from_file_at_scale(native.c_str(), scaledWidth, scaledHeight, FALSE, &error)
                                : gdk_pixbuf_new_from_file(native.c_str(), &error));
        if (error)
            g_error_free(error);
        return loaded;
    };
    const int divisor = processors < 3 ? 2 : 1;

    CString name;
    Pixbuf result;
    if (extension == "oti") {
        // An Office page already drawn at its size: only the JPEG form is needed.
        name = path;
        result = load(0, 0);
    } else if (pictureWidth > width && pictureWidth > kLargestKeptWidth) {
        if (width <= 0 || height <= 0) {
            // No region to fit into: the zone shows the picture itself.
            writeDebugLog(g_szLogPrefix, "Failed to create Thumbnail");
            return false;
        }
        int targetWidth, targetHeight;
        if (aspect == kAspectFull) {
            targetWidth = width / divisor;
            targetHeight = height / divisor;
        } else {
            double factor = std::max(static_cast<double>(pictureWidth) / width, static_cast<double>(pictureHeight) / height);
            targetWidth = static_cast<int>(std::floor(pictureWidth / factor + 0.5)) / divisor;
            targetHeight = static_cast<int>(std::floor(pictureHeight / factor + 0.5)) / divisor;
        }
        name = path + "+oqd" + std::to_string(divisor);
        result = load(std::max(targetWidth, 1), std::max(targetHeight, 1));
    } else {
        name = path + "+uqd" + std::to_string(divisor);
        result = load(0, 0);
    }

    const bool png = extension == "png" && !forceJpeg;
    name += png ? ".png" : ".jpg";
    if (!result)
        return false;
    if (!saveAtomically(result.get(), name, png)) {
        writeDebugLog(g_szLogPrefix, "Failed to create Thumbnail");
        return false;
    }
    path = name;
    return true;
}
