#pragma once
// Unpacks one package into a folder, entry by entry, in one pass.

#include <string>

class PackageReader;
class TargetFolder;

class Extractor {
public:
    // Results of a run (the process exit codes).
    static constexpr int kOk = 0;
    static constexpr int kPackageNotOpened = -10;
    static constexpr int kFileNotCreated = -21;   // also a file that could not be written
    static constexpr int kDataMissing = -22;      // the package ends inside a file's data, or cannot be read
    static constexpr int kSizeUnreadable = -23;   // a file's size field is not octal

    // ostrel: 0, or one of the negative codes above.
    static int run(const std::string& packagePath, const std::string& targetFolder);

    // extractEntry: 0 done, -1 file not created, -2 data missing, -3 size unreadable.
    static int extractEntry(TargetFolder& target, const unsigned char* header, PackageReader& reader);

private:
    static std::string entryName(const unsigned char* header);
};
