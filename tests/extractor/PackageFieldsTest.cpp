// The header fields and entry names as the extractor reads them.
#include "PackageReader.h"
#include "PackageWriter.h"
#include "TargetFolder.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(PackageFields, ParseOctal)
{
    // The first value is 4 x 4096 + 7 x 512 + 4 x 8 = 20,000. An empty field counts as 0, but a
    // blank, a letter or the digit 8 makes the whole field unreadable, even after good digits.
    struct Case { const char* field; int64_t value; } cases[] = {
        {"00000047040", 20000}, {"", 0}, {"17", 15}, {"00000000000", 0},
        {"8", -1}, {" 17", -1}, {"17 ", -1}, {"12x", -1},
        {"777777777777", 68719476735LL},  // all twelve bytes, no NUL: read to the field's end
    };
    for (const Case& c : cases) {
        // Zeroed first, so a shorter text ends in a NUL; the copy stops at 12 bytes, which leaves
        // the longest case without one.
        unsigned char field[12] = {};
        memcpy(field, c.field, strnlen(c.field, 12));
        EXPECT_EQ(PackageReader::parseOctal(field, 12), c.value) << '"' << c.field << '"';
    }
}

TEST(PackageFields, ChecksumCountsTheFieldAsBlanks)
{
    PackageWriter::Entry entry;
    entry.name = "docs\\a.txt";
    entry.data = "x";
    std::string good = PackageWriter::header(entry);
    EXPECT_TRUE(PackageReader::checksumMatches(reinterpret_cast<const unsigned char*>(good.data())));
    entry.badChecksum = true;
    std::string bad = PackageWriter::header(entry);
    EXPECT_FALSE(PackageReader::checksumMatches(reinterpret_cast<const unsigned char*>(bad.data())));
    // A byte far beyond the POSIX header still counts: the sum covers all 16,384 bytes.
    good[16000] = 1;
    // The header left this byte at 0, so the sum is now one higher than the stored checksum.
    EXPECT_FALSE(PackageReader::checksumMatches(reinterpret_cast<const unsigned char*>(good.data())));
}

TEST(PackageFields, EntryNamesStayInsideTheTarget)
{
    // A part that is exactly .. makes the name unusable, even in a/../b, which would stay inside;
    // ..x is an ordinary name. Leading slashes, empty parts and single dots drop out, and a name
    // with nothing left is refused.
    struct Case { const char* name; bool usable; const char* relative; } cases[] = {
        {"docs\\a.txt", true, "docs/a.txt"},
        {"my files/report 1.txt", true, "my files/report 1.txt"},
        {"./docs/", true, "docs"},
        {"/etc/passwd", true, "etc/passwd"},
        {"\\\\server\\share\\x", true, "server/share/x"},
        {"a//b\\.\\c", true, "a/b/c"},
        {"..", false, ""},
        {"../x", false, ""},
        {"docs\\..\\..\\x", false, ""},
        {"a/../b", false, ""},
        {"", false, ""},
        {"/", false, ""},
        {"..x/y..", true, "..x/y.."},
    };
    for (const Case& c : cases) {
        std::string relative;
        EXPECT_EQ(TargetFolder::relativeName(c.name, relative), c.usable) << c.name;
        // What relative holds after a refusal is left open.
        if (c.usable) {
            EXPECT_EQ(relative, c.relative) << c.name;
        }
    }
}
