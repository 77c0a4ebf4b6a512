// Unpacking speed: the extractor on a package of 1,000 files (200 MB in all) against GNU tar
// on a tar of the same files, same disk, warm cache. Prints the median times and their ratio.
//
//   extractor_bench [work folder]   (default: a new folder below /tmp, removed at the end)

#include "PackageWriter.h"
#include "ProgramRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 1000;
constexpr uint64_t kTotalBytes = 200ull * 1000 * 1000;
// An odd number, so the median is a measured value with three on each side. The warming round
// comes on top.
constexpr int kRounds = 7;

// Times the program from its start to its exit, so loading it counts as well. The exit code goes
// back through the reference, and the caller must check it before using the time.
double secondsOf(const std::vector<std::string>& argv, const std::string& cwd, int& exitCode)
{
    auto start = std::chrono::steady_clock::now();
    exitCode = ProgramRun::run(argv, cwd).exitCode;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Works on a copy; seven values give index 3 after sorting.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    std::string work = argc > 1 ? argv[1] : makeTempFolder();
    const std::string source = work + "/source", target = work + "/target";
    const std::string package = work + "/bench.tc", tarFile = work + "/bench.tar";
    fs::create_directories(source);

    // 1,000 files of mixed sizes (a few large, many small) in 20 folders, 200 MB in all.
    std::mt19937_64 random(42);
    std::vector<double> weights(kFiles);
    for (double& w : weights)
        w = std::exponential_distribution<double>(1.0)(random);
    double weightSum = 0;
    for (double w : weights)
        weightSum += w;
    PackageWriter writer;
    uint64_t written = 0;
    // One block of random bytes is filled once and used for all files, which is much cheaper than
    // drawing 200 MB of random numbers.
    std::string block(1 << 20, '\0');
    for (char& c : block)
        c = static_cast<char>(random());
    for (int i = 0; i < kFiles; ++i) {
        std::string folder = "folder " + std::to_string(i % 20);
        // The first 20 files each open a new folder, so a folder exists on disk and in the package
        // before anything is put into it. File 37 later goes into "folder 17".
        if (i < 20) {
            fs::create_directories(source + "/" + folder);
            writer.addFolder(folder);
        }
        // Shares are rounded down, so the last file takes what is left and the sum is exactly the
        // total that is checked after each unpacking.
        uint64_t size = i == kFiles - 1 ? kTotalBytes - written
                                        : static_cast<uint64_t>(kTotalBytes * weights[i] / weightSum);
        written += size;
        std::string data;
        data.reserve(size);
        // A piece has at most 1,044,480 bytes, so a file of 3,000,000 bytes takes three.
        while (data.size() < size)
            data.append(block, (data.size() * 7) % 4096, std::min<uint64_t>(size - data.size(), block.size() - 4096));
        std::string name = folder + "/file " + std::to_string(i) + ".bin";
        writeWholeFile(source + "/" + name, data);
        writer.addFile(name, data);
    }
    if (!writer.write(package)) {
        fprintf(stderr, "cannot write %s\n", package.c_str());
        return 1;
    }
    // Packs from inside the source folder, so the names are relative and unpack straight into the
    // target.
    int code = ProgramRun::run({"/usr/bin/tar", "-cf", tarFile, "-C", source, "."}, work).exitCode;
    if (code != 0) {
        fprintf(stderr, "tar -c failed (%d)\n", code);
        return 1;
    }

    const std::string ostrel = binPath("Ostrel");
    std::vector<double> ostrelTimes, tarTimes;
    for (int round = -1; round < kRounds; ++round) {  // round -1 warms the cache
        // The two programs alternate within each round, so a slow spell of the disk does not fall
        // on one of them alone.
        for (int which = 0; which < 2; ++which) {
            removeTree(target);
            fs::create_directories(target);
            // Writes out what the removal and earlier rounds left pending, so that the timed
            // program does not share the disk with it. This and the clearing of the target are not
            // timed.
            ProgramRun::run({"/bin/sync"}, work);
            double seconds = which == 0 ? secondsOf({ostrel, package, target}, work, code)
                                        : secondsOf({"/usr/bin/tar", "-xf", tarFile, "-C", target}, work, code);
            if (code != 0) {
                fprintf(stderr, "%s failed (%d)\n", which == 0 ? "Ostrel" : "tar -x", code);
                return 1;
            }
            if (round >= 0)
                (which == 0 ? ostrelTimes : tarTimes).push_back(seconds);
            // Counts what arrived after each run, the warming one included, so that a program
            // cannot look fast by leaving files out. Folders are not counted.
            uint64_t files = 0, bytes = 0;
            for (const auto& item : fs::recursive_directory_iterator(target))
                if (item.is_regular_file()) {
                    ++files;
                    bytes += item.file_size();
                }
            if (files != kFiles || bytes != kTotalBytes) {
                fprintf(stderr, "%s unpacked %llu files, %llu bytes\n", which == 0 ? "Ostrel" : "tar",
                        static_cast<unsigned long long>(files), static_cast<unsigned long long>(bytes));
                return 1;
            }
        }
    }
    double ostrelMedian = median(ostrelTimes), tarMedian = median(tarTimes);
    printf("files %d, bytes %llu, package %llu bytes, tar %llu bytes, %d rounds\n", kFiles,
           static_cast<unsigned long long>(kTotalBytes), static_cast<unsigned long long>(fs::file_size(package)),
           static_cast<unsigned long long>(fs::file_size(tarFile)), kRounds);
    printf("Ostrel median %.3f s, GNU tar median %.3f s, ratio %.2f (target <= 1.20)\n", ostrelMedian, tarMedian,
           ostrelMedian / tarMedian);
    // A folder named by the user is kept, with the sources, both archives and the last unpacked
    // files in it.
    if (argc <= 1)
        removeTree(work);
    return 0;
}
