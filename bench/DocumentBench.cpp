// Canvas reading speed: XML_Parser::Read_CanvasXML on a canvas of 20 regions against libxml2
// parsing the same file alone (same parser options). Prints the median times and their ratio, for
// 255 contents a region (the most a region holds) and for 300 (refused: more than a region holds).
// The regions cycle through the media types that need no media files.
//
//   document_bench [rounds]

#include "XML_Parser.h"

#include <libxml/parser.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Larger than the seven kinds of media below, so that the kinds repeat: the first six fill three
// regions each and the last one two.
constexpr int kRegions = 20;

const char* kCharacter =
    "<Character><Font>Arial</Font><Size>24</Size><Bold>true</Bold><Italic>false</Italic>"
    "<Underline>true</Underline><Color>65280</Color><Space>2</Space></Character>";
// Goes into the RSS and DataService contents, which are written without a Space element; Text,
// Date and Time use the one above.
const char* kCharacterNoSpace =
    "<Character><Font>Arial</Font><Size>24</Size><Bold>true</Bold><Italic>false</Italic>"
    "<Underline>true</Underline><Color>65280</Color></Character>";

// One kind of region. The type becomes the Type attribute of Media, the content is repeated inside
// each Content element, and the flag decides whether the region gets a Line element.
struct MediaKind {
    const char* type;
    std::string content;
    bool line;
};

std::vector<MediaKind> kinds()
{
    return {
        {"Text",
         std::string("<String>Hello</String>") + kCharacter
             + "<HAlign>CENTER</HAlign><LineSpace>4</LineSpace><Flow><Effect>GOLEFT</Effect><Speed>5</Speed></Flow>",
         true},
        {"RSS",
         std::string("<URL>http://127.0.0.1/feed.xml</URL><RefTime>60</RefTime><RefTag>tag</RefTag>"
                     "<Delimiter> | </Delimiter>")
             + kCharacterNoSpace + "<HAlign>RIGHT</HAlign><Flow><Effect>GOUP</Effect><Speed>3</Speed></Flow>",
         true},
        {"Date",
         std::string("<DateType>MDYW</DateType><Year View=\"true\"/><Month View=\"true\"/><Day View=\"false\"/>"
                     "<WeekDay View=\"true\"/><Delimiter>/</Delimiter>")
             + kCharacter + "<HAlign>LEFT</HAlign><LineSpace>1</LineSpace>",
         true},
        {"Time",
         std::string("<TimeType>AP_HMS</TimeType><Hour View=\"true\"/><Minute View=\"true\"/><Second View=\"false\"/>"
                     "<Delimiter>:</Delimiter>")
             + kCharacter + "<HAlign>RIGHT</HAlign><LineSpace>1</LineSpace>",
         true},
        {"DataService",
         std::string("<ZentharIP>127.0.0.1</ZentharIP><ZentharPort>8080</ZentharPort><ServiceName>svc</ServiceName>"
                     "<DataTable>tbl</DataTable><DataColumn>col</DataColumn><SelectColumn>a,b</SelectColumn>"
                     "<RefreshTime>30</RefreshTime><String>Value: </String>")
             + kCharacterNoSpace + "<HAlign>CENTER</HAlign><Flow><Effect>NONE</Effect><Speed>0</Speed></Flow>",
         true},
        {"Web", "<URL>http://127.0.0.1/page.html</URL>", false},
        {"StrmMovie", "<URL>rtsp://127.0.0.1/live</URL><Mute>true</Mute><Volume>80</Volume>", false},
    };
}

// Builds the whole canvas in memory. Contents follow one another without a gap: number 0 starts at
// 0, number 1 at 10, and number 254 at 2540.
std::string canvasText(int contentsPerRegion)
{
    std::vector<MediaKind> all = kinds();
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Canvas Idx=\"1\" Name=\"bench\" Duration=\"600\">\n";
    for (int z = 0; z < kRegions; ++z) {
        // With seven kinds, region 7 is Text again and region 19 is Web (19 % 7 = 5).
        const MediaKind& kind = all[static_cast<size_t>(z) % all.size()];
        text += "<Region X=\"0\" Y=\"0\" Width=\"480\" Height=\"270\" Z=\"" + std::to_string(z) + "\">";
        if (kind.line)
            text += "<Line View=\"true\"><Color>16711680</Color><Thickness>3</Thickness></Line>";
        text += std::string("<Media Type=\"") + kind.type + "\"><BkColor>4278190080</BkColor><Repeat>INFINITE</Repeat>\n";
        for (int i = 0; i < contentsPerRegion; ++i)
            text += "<Content StartTime=\"" + std::to_string(i * 10) + "\" Duration=\"10\">" + kind.content + "</Content>\n";
        text += "</Media></Region>\n";
    }
    return text + "</Canvas>\n";
}

// Takes a copy, so the caller's order stays as it was. Nine values give index 4, the true middle;
// an even count gives the upper of the two middle values. The list must not be empty, which main
// ensures by running at least one round.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Whatever the action creates and destroys inside itself counts towards the time, because the end
// is read after it has returned.
template <class Action>
double secondsOf(Action action)
{
    auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The reader's log lines go to /dev/null while it is timed.
class QuietLog {
public:
    // Keeps a second descriptor for the real stderr. The redirection works on the descriptor, so
    // it covers the whole process, libxml2's own messages included, and not just one stream
    // object.
    QuietLog() : m_saved(::dup(STDERR_FILENO))
    {
        int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(devNull, STDERR_FILENO);
        ::close(devNull);
    }
    // Puts stderr back when the scope is left, also when an exception leaves it.
    ~QuietLog()
    {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved;
};

// Times both readers in turn within each round, so that a slow spell of the machine falls on both
// and disturbs the ratio less.
void measure(const fs::path& folder, int contentsPerRegion, int rounds)
{
    fs::path file = folder / ("bench-" + std::to_string(contentsPerRegion) + ".cts");
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the first parse.
    std::ofstream(file) << canvasText(contentsPerRegion);

    std::vector<double> parseTimes;
    std::vector<double> readTimes;
    bool read = false;
    size_t regions = 0;
    {
        // The block ends before the results are printed, so stderr is back by then.
        QuietLog quiet;
        XML_Parser parser;
        for (int r = 0; r < rounds; ++r) {
            parseTimes.push_back(secondsOf([&] {
                // Building and freeing the tree are both timed, as they are for the canvas below.
                // A failed parse returns null, which xmlFreeDoc accepts.
                xmlDoc* doc = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA);
                xmlFreeDoc(doc);
            }));
            readTimes.push_back(secondsOf([&] {
                // Declared inside the action so that each round starts without a canvas and its
                // destruction is timed too. The region count is copied out before it goes.
                std::unique_ptr<stCnvs> canvas;
                read = parser.Read_CanvasXML(file.string(), folder.string(), canvas, -1);
                regions = canvas ? canvas->ptrRegion.size() : 0;
            }));
        }
    }
    double parse = median(parseTimes);
    double reading = median(readTimes);
    // The size is in megabytes of 1,000,000 bytes; the times are held in seconds and multiplied to
    // milliseconds here.
    std::printf("%d regions x %d contents (%.1f MB): libxml2 parse %.1f ms, Read_CanvasXML %.1f ms (%s, %zu regions), "
                "ratio %.2f\n",
                kRegions, contentsPerRegion, static_cast<double>(fs::file_size(file)) / 1e6, parse * 1e3, reading * 1e3,
                read ? "read" : "refused", regions, reading / parse);
}

}  // namespace

int main(int argc, char** argv)
{
    // Text that is no number gives 0 from atoi and is raised to 1, since the median needs a value.
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    // Sets libxml2 up beforehand, so that the first timed parse does not pay for it.
    xmlInitParser();
    // The process id keeps two runs at the same time out of each other's files.
    fs::path folder = fs::temp_directory_path() / ("vitrel-document-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    measure(folder, 255, rounds);
    measure(folder, 300, rounds);
    fs::remove_all(folder);
    return 0;
}
