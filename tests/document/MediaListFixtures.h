/*
 * Builds sample canvas documents together with the element paths a test can take out or change in
 * them, and fills a folder with the files they name. The parts depend on each other: shared
 * snippets go into the documents and the path lists name the elements of those snippets, so a
 * change on one side needs the same change on the other. Names and sizes of the written files must
 * likewise match the Name and FileSize elements. A test of the file lists therefore fills its
 * folder first and then hands that folder to the reader.
 */
#pragma once
// One complete media list per Media type, with the elements each reader requires and the ones
// it may go without. Paths are relative to the list's base "//Region[@Z='0']/Media[@Type='...']";
// a path that starts with "/" is absolute. File lists expect the files of writeMediaFiles.

#include "MediaListKit.h"
#include "TestSupport.h"

#include <string>
#include <vector>

namespace medialist_kit {

// The paths belong to the document next to them: each one has to name something that is in it.
struct ListFixture {
    std::string type;
    std::string document;
    std::vector<std::string> required;
    // A parent can stand here while its children are in required: a Text list may go without its
    // Line, but a Line that is there needs Color and Thickness.
    std::vector<std::string> optional;
    std::string canvasMessage;  // what the canvas reader logs when the list cannot be read
};

// Inline, so several test sources can include this header and share one definition. The colour is
// a decimal number: 65280 is 0x00FF00.
inline const char* kCharacter =
    "<Character><Font>Arial</Font><Size>24</Size><Bold>true</Bold><Italic>false</Italic>"
    "<Underline>true</Underline><Color>65280</Color><Space>2</Space></Character>";
// For the RSS and DataService lists, whose required paths have no Space. Use it together with
// characterPaths(false).
inline const char* kCharacterNoSpace =
    "<Character><Font>Arial</Font><Size>24</Size><Bold>true</Bold><Italic>false</Italic>"
    "<Underline>true</Underline><Color>65280</Color></Character>";
// Handed to canvas apart from the media body, because the line belongs to the region. The colour
// 16711680 is 0xFF0000.
inline const char* kLine = "<Line View=\"true\"><Color>16711680</Color><Thickness>3</Thickness></Line>";

// Pass true for documents with kCharacter and false for those with kCharacterNoSpace; otherwise
// the list would name a Space element that the document does not have.
inline std::vector<std::string> characterPaths(bool withSpace)
{
    std::vector<std::string> paths = {"Content[1]/Character/Font", "Content[1]/Character/Size",
                                      "Content[1]/Character/Bold", "Content[1]/Character/Italic",
                                      "Content[1]/Character/Underline", "Content[1]/Character/Color"};
    if (withSpace)
        paths.push_back("Content[1]/Character/Space");
    return paths;
}

// Takes the first list by value and extends that copy, so shared lists such as head and
// kFileRequired stay as they are.
inline std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The files the file and document lists name: every one 4 bytes long.
inline void writeMediaFiles(const doctest_support::TempDir& media)
{
    // Four bytes match the FileSize 4 in fileContent and in the document lists. p1.oti is the one
    // Office page written, which lets a test use p2.oti as a missing page.
    for (const char* name : {"a.mp4", "b.mp3", "pic.jpg", "bg.png", "movie.swf", "doc.pdf", "deck.ppt", "p1.oti"})
        media.write(name, "abcd");
    // This need not be a real archive, because the folder show is written beside it.
    media.write("show.tc", "pkg!");
    // The path inside starts at the media folder, not at the package folder, so it repeats show.
    // The backslash stands for a folder separator.
    media.write("show/start.txt", "show\\index.html");
    media.write("show/index.html", "<h1>");
}

// The extra text goes between FileSize and Aspect and holds what only some lists have, such as
// Width or StartFile. The name is pasted in unescaped, so it must not contain markup characters.
// FileSize is fixed at 4; a test that needs another size edits the finished text.
inline std::string fileContent(const std::string& name, const std::string& extra)
{
    return "<Content StartTime=\"0\" Duration=\"30\"><Mediaidx>1</Mediaidx><Name>" + name +
           "</Name><FilePath>C:\\Work\\" + name + "</FilePath><FileSize>4</FileSize>" + extra +
           "<Aspect>FIT</Aspect><TrEffect>3</TrEffect><Mute>true</Mute><Volume>70</Volume>"
           "<PlayTime>15</PlayTime></Content>";
}

// Names what fileContent writes by itself, plus the two elements in front of it. Elements passed
// as extra are not included, so the lists that need Width, Height or StartFile add them. FileSize
// counts as required because the files named by the fixtures exist.
inline const std::vector<std::string> kFileRequired = {
    "BkColor", "Repeat", "Content[1]/Mediaidx", "Content[1]/Name", "Content[1]/FilePath", "Content[1]/FileSize",
    "Content[1]/Aspect", "Content[1]/TrEffect", "Content[1]/Mute", "Content[1]/Volume", "Content[1]/PlayTime"};

// Builds the lists anew on each call, so a caller may change its copy. The order matters to
// callers that pick an entry by index.
inline std::vector<ListFixture> listFixtures()
{
    // The one content here with a StartTime other than 0, so a reader that ignores the attribute
    // would show up.
    const std::string text =
        std::string("<Content StartTime=\"5\" Duration=\"10\"><String>Hello</String>") + kCharacter +
        "<HAlign>CENTER</HAlign><LineSpace>4</LineSpace><Flow><Effect>GOLEFT</Effect><Speed>5</Speed></Flow>"
        "</Content>";
    // Has neither LineSpace nor Space, so its required paths leave out both. The blanks around the
    // bar belong to the delimiter.
    const std::string rss =
        std::string("<Content StartTime=\"0\" Duration=\"30\"><URL>http://127.0.0.1/feed.xml</URL><RefTime>60</RefTime>"
                    "<RefTag>tag</RefTag><Delimiter> | </Delimiter>") +
        kCharacterNoSpace + "<HAlign>RIGHT</HAlign><Flow><Effect>GOUP</Effect><Speed>3</Speed></Flow></Content>";
    // The date parts have no text, just a View attribute. Day is the one switched off, so a flag
    // swapped with it would be noticed.
    const std::string date =
        std::string("<Content StartTime=\"0\" Duration=\"60\"><DateType>MDYW</DateType><Year View=\"true\"/>"
                    "<Month View=\"true\"/><Day View=\"false\"/><WeekDay View=\"true\"/><Delimiter>/</Delimiter>") +
        kCharacter + "<HAlign>LEFT</HAlign><LineSpace>1</LineSpace></Content>";
    // Second is switched off here for the same reason as Day above.
    const std::string time =
        std::string("<Content StartTime=\"0\" Duration=\"60\"><TimeType>AP_HMS</TimeType><Hour View=\"true\"/>"
                    "<Minute View=\"true\"/><Second View=\"false\"/><Delimiter>:</Delimiter>") +
        kCharacter + "<HAlign>RIGHT</HAlign><LineSpace>1</LineSpace></Content>";
    // DataCount sits in a Contents element that follows Content, so its path starts with
    // Contents[1]. The list can be read without it.
    const std::string dataService =
        std::string("<Content StartTime=\"0\" Duration=\"60\"><ZentharIP>127.0.0.1</ZentharIP>"
                    "<ZentharPort>8080</ZentharPort><ServiceName>svc</ServiceName><DataTable>tbl</DataTable>"
                    "<DataColumn>col</DataColumn><SelectColumn>a,b</SelectColumn><RefreshTime>30</RefreshTime>"
                    "<String>Value: </String>") +
        kCharacterNoSpace + "<HAlign>CENTER</HAlign><Flow><Effect>NONE</Effect><Speed>0</Speed></Flow></Content>"
                            "<Contents><DataCount>7</DataCount></Contents>";
    // Line is a child of Region and stands beside Media, so a path relative to the list could not
    // reach it.
    const std::vector<std::string> line = {"/Region[@Z='0']/Line/Color", "/Region[@Z='0']/Line/Thickness"};
    // Not used for the file lists, as kFileRequired already names both elements.
    const std::vector<std::string> head = {"BkColor", "Repeat"};

    // The type given first and the type passed to canvas have to agree, because the list's base
    // path selects the Media by it. The concat calls only join: for Text, head (2), line (2),
    // String (1), the character paths (7) and four more make 16 required paths. TransParency in
    // Flash and TouchFolder stands before the contents, so its path has no Content[1]. An entry
    // that names a file also needs that file in writeMediaFiles.
    std::vector<ListFixture> fixtures = {
        {"Text", canvas("Text", "<BkColor>4278190080</BkColor><Repeat>INFINITE</Repeat>" + text, kLine),
         concat(concat(concat(head, line), {"Content[1]/String"}),
                concat(characterPaths(true), {"Content[1]/HAlign", "Content[1]/LineSpace", "Content[1]/Flow/Effect",
                                              "Content[1]/Flow/Speed"})),
         {"/Region[@Z='0']/Line"},
         " : An error occurs when opening a Text file"},
        {"RSS", canvas("RSS", "<BkColor>255</BkColor><Repeat>NONE</Repeat>" + rss, kLine),
         concat(concat(concat(head, line), {"Content[1]/URL", "Content[1]/RefTime", "Content[1]/RefTag",
                                            "Content[1]/Delimiter"}),
                concat(characterPaths(false), {"Content[1]/HAlign", "Content[1]/Flow/Effect", "Content[1]/Flow/Speed"})),
         {},
         " : An error occurs when opening a RSS file"},
        {"Date", canvas("Date", "<BkColor>0</BkColor><Repeat>INFINITE</Repeat>" + date, kLine),
         concat(concat(concat(head, line), {"Content[1]/DateType", "Content[1]/Delimiter"}),
                concat(characterPaths(true), {"Content[1]/HAlign", "Content[1]/LineSpace"})),
         {"Content[1]/Year", "Content[1]/Month", "Content[1]/Day", "Content[1]/WeekDay"},
         " : An error occurs when opening a Date file"},
        {"Time", canvas("Time", "<BkColor>0</BkColor><Repeat>INFINITE</Repeat>" + time, kLine),
         concat(concat(concat(head, line), {"Content[1]/TimeType", "Content[1]/Delimiter"}),
                concat(characterPaths(true), {"Content[1]/HAlign", "Content[1]/LineSpace"})),
         {"Content[1]/Hour", "Content[1]/Minute", "Content[1]/Second"},
         " : An error occurs when opening a Time file"},
        {"DataService", canvas("DataService", "<BkColor>0</BkColor><Repeat>INFINITE</Repeat>" + dataService, kLine),
         concat(concat(concat(head, line),
                       {"Content[1]/ZentharIP", "Content[1]/ZentharPort", "Content[1]/ServiceName",
                        "Content[1]/DataTable", "Content[1]/DataColumn", "Content[1]/SelectColumn",
                        "Content[1]/RefreshTime", "Content[1]/String"}),
                concat(characterPaths(false), {"Content[1]/HAlign", "Content[1]/Flow/Effect", "Content[1]/Flow/Speed"})),
         {"Contents[1]/DataCount", "Contents[1]"},
         " : An error occurs when opening a Data file"},
        {"Web",
         canvas("Web", "<BkColor>0</BkColor><Repeat>INFINITE</Repeat><Content StartTime=\"0\" Duration=\"30\" X=\"10\" "
                       "Y=\"20\" Zoom=\"150\"><URL>http://127.0.0.1/page.html</URL></Content>"),
         concat(head, {"Content[1]/URL"}),
         {"Content[1]/@X", "Content[1]/@Y", "Content[1]/@Zoom", "Content[1]/@StartTime"},
         " : An error occurs when opening Web file"},
        {"Widget",
         canvas("Widget", "<BkColor>0</BkColor><Repeat>INFINITE</Repeat><Content StartTime=\"0\" Duration=\"30\">"
                          "<HtmlName>clock\\index.html</HtmlName></Content>"),
         concat(head, {"Content[1]/HtmlName"}),
         {},
         " : An error occurs when opening a Widget file"},
        {"StrmMovie",
         canvas("StrmMovie", "<BkColor>0</BkColor><Repeat>INFINITE</Repeat><Content StartTime=\"0\" Duration=\"30\">"
                             "<URL>rtsp://127.0.0.1/live</URL><Mute>true</Mute><Volume>80</Volume></Content>"),
         concat(head, {"Content[1]/URL", "Content[1]/Mute", "Content[1]/Volume"}),
         {},
         " : An error occurs when opening StrmMovie file"},
        {"StrmSound",
         canvas("StrmSound", "<BkColor>0</BkColor><Repeat>NONE</Repeat><Content StartTime=\"0\" Duration=\"30\">"
                             "<URL>http://127.0.0.1/radio</URL><Mute>false</Mute><Volume>20</Volume></Content>"),
         concat(head, {"Content[1]/URL", "Content[1]/Mute", "Content[1]/Volume"}),
         {},
         " : An error occurs when opening StrmSound file"},
        {"ExtlInput",
         canvas("ExtlInput", "<BkColor>0</BkColor><Repeat>INFINITE</Repeat><Content StartTime=\"0\" Duration=\"30\">"
                             "<InputType>SVideo</InputType><Mute>false</Mute><Volume>50</Volume></Content>"),
         concat(head, {"Content[1]/InputType", "Content[1]/Mute", "Content[1]/Volume"}),
         {},
         ""},
        {"PDF",
         canvas("PDF", "<BkColor>0</BkColor><Repeat>INFINITE</Repeat><Content StartTime=\"0\" Duration=\"30\">"
                       "<Name>doc.pdf</Name><FileSize>4</FileSize><StartPage>2</StartPage><Slideshow>true</Slideshow>"
                       "<SlideTime>5</SlideTime></Content>"),
         concat(head, {"Content[1]/Name", "Content[1]/FileSize", "Content[1]/StartPage", "Content[1]/Slideshow",
                       "Content[1]/SlideTime"}),
         {},
         " : An error occurs when opening a Office file"},
        {"PPT",
         canvas("PPT", "<BkColor>0</BkColor><Repeat>INFINITE</Repeat><Content StartTime=\"0\" Duration=\"30\">"
                       "<Name>deck.ppt</Name><FileSize>4</FileSize><StartPage>1</StartPage><Slideshow>false</Slideshow>"
                       "<SlideTime>8</SlideTime></Content>"),
         concat(head, {"Content[1]/Name", "Content[1]/FileSize", "Content[1]/StartPage", "Content[1]/Slideshow",
                       "Content[1]/SlideTime"}),
         {},
         " : An error occurs when opening a Office file"},
        {"Movie", canvas("Movie", "<BkColor>0</BkColor><Repeat>INFINITE</Repeat>" + fileContent("a.mp4", "")),
         kFileRequired, {}, " : An error occurs when opening a Movie file"},
        {"Sound", canvas("Sound", "<BkColor>0</BkColor><Repeat>INFINITE</Repeat>" + fileContent("b.mp3", "")),
         kFileRequired, {}, " : An error occurs when opening Sound file"},
        {"Photo",
         canvas("Photo", "<BkColor>0</BkColor><Repeat>INFINITE</Repeat>" +
                             fileContent("pic.jpg", "<Width>800</Width><Height>600</Height>")),
         concat(kFileRequired, {"Content[1]/Width", "Content[1]/Height"}), {},
         " : An error occurs when opening a Photo file"},
        {"Window",
         canvas("Window", "<BkColor>0</BkColor><Repeat>INFINITE</Repeat>" +
                              fileContent("bg.png", "<Width>1920</Width><Height>1080</Height>")),
         concat(kFileRequired, {"Content[1]/Width", "Content[1]/Height"}), {},
         " : An error occurs when opening Window file"},
        {"OfficeImage",
         canvas("OfficeImage", "<BkColor>0</BkColor><Repeat>INFINITE</Repeat>" +
                                   fileContent("p1.oti", "<Width>1920</Width><Height>1080</Height>")),
         concat(kFileRequired, {"Content[1]/Width", "Content[1]/Height"}), {},
         " : An error occurs when opening a OfficeImage file"},
        {"Flash",
         canvas("Flash", "<BkColor>0</BkColor><Repeat>INFINITE</Repeat><TransParency>true</TransParency>" +
                             fileContent("movie.swf", "<Width>640</Width><Height>480</Height>")),
         concat(concat({"TransParency"}, kFileRequired), {"Content[1]/Width", "Content[1]/Height"}), {},
         " : An error occurs when opening a Flash file"},
        {"TouchFolder",
         canvas("TouchFolder", "<BkColor>0</BkColor><Repeat>INFINITE</Repeat><TransParency>false</TransParency>" +
                                   fileContent("show.tc", "<StartFile>start.txt</StartFile>")),
         concat(kFileRequired, {"TransParency", "Content[1]/StartFile"}), {},
         " : An error occurs when opening a Data file"},
    };
    return fixtures;
}

}  // namespace medialist_kit
