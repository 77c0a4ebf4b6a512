/*
 * Gives path-based readers a real file to open: the folder is made on first use, each write
 * replaces the file of that name, and normal process exit deletes the folder.
 */
#include "FuzzSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fuzz_support {

namespace {

struct Folder {
    std::string path;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vitrel-fuzz-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::string& workFolder() {
    static Folder folder;
    return folder.path;
}

std::string writeInput(const std::string& name, const uint8_t* data, size_t size) {
    std::string path = workFolder() + "/" + name;
    // The unnamed stream is destroyed when this statement ends, which flushes and closes the file
    // before a reader opens the path.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
    return path;
}

void resetFolder(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);  // removes links themselves, never what they point at
    std::filesystem::create_directories(path);
}

}  // namespace fuzz_support
