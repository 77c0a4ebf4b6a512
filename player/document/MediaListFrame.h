#pragma once
// The frame that every media-list reader of a canvas shares: the Media element of the region,
// its region-level elements (BkColor, Repeat), the Content list with start times and durations,
// the border line of the text family, and the reading of texts as numbers, flags and keywords.
//
// Every value of a content is read below that content's own Content element, so one record never
// mixes values of two Content elements, also when a region carries several Media of one type
// (the first such Media is the list). Every element whose text is read is required: the first
// missing one is logged with its path and latches the frame into failure; later reads do nothing.

#include "CString.h"
#include "CXml.h"
#include "CXmlNode.h"
#include "CXmlNodes.h"
#include "ContentList.h"
#include "DocumentRecords.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// One keyword of a field and the code it sets.
struct Keyword {
    const char* text;
    int32_t code;
};

class MediaListFrame {
public:
    // The keywords of the text family's alignment and flow.
    static constexpr Keyword kHAlign[] = {{"LEFT", 0}, {"CENTER", 1}, {"RIGHT", 2}};
    static constexpr Keyword kEffect[] = {{"NONE", 1}, {"GOLEFT", 2}, {"GORIGHT", 3}, {"GOUP", 4}, {"GODOWN", 5}};

    // A region's media list holds at most this many contents (nContent has 8 bits).
    static constexpr size_t kMaxContents = 255;

    // typeName fills the base path "//Region[@Z='%s']/Media[@Type='%s']".
    MediaListFrame(CXml& xml, int region, const CString& typeName);
    ~MediaListFrame();
    MediaListFrame(const MediaListFrame&) = delete;
    MediaListFrame& operator=(const MediaListFrame&) = delete;

    const CString& zText() const { return m_z; }
    const CString& base() const { return m_base; }
    bool failed() const { return m_failed; }
    // Ends the read as failed for a reason the caller has logged.
    void abandon() { m_failed = true; }

    // Required texts of the Media element's own children ("BkColor", "Repeat", "TransParency").
    bool mediaText(const char* element, CString& out);
    // BkColor as a decimal number.
    bool readBkColor(stRegion& region);
    // Repeat: "INFINITE" 1, "NONE" 0, any other text leaves the field.
    bool readRepeat(stRegion& region);
    // The same where any text but "INFINITE" counts as "NONE" (the stream and widget lists).
    bool readRepeatInfiniteOrNone(stRegion& region);

    // Selects the Content elements. More than kMaxContents is refused (logged, false) before any
    // record is made.
    bool selectContents();
    size_t contentCount() const { return m_contents.size(); }

    // "StartTime" and "Duration" of content i (attributes, never required).
    void readTiming(size_t i, stContentTiming& record);
    // An attribute of content i; missing reads as empty text.
    CString contentAttribute(size_t i, const char* name);

    // The region's border line (text family), read again for every content.
    bool readLine(stRegion& region);

    // Required element texts below content i, addressed by their path below it ("Character/Font").
    bool text(size_t i, const char* element, CString& out);
    // Decimal number kept in the field's width (the low 8 or 16 bits for narrow fields).
    bool number(size_t i, const char* element, uint32_t& field);
    bool number(size_t i, const char* element, uint16_t& field);
    bool number(size_t i, const char* element, uint8_t& field);
    // Signed decimal number kept in the low 8 bits (sizes, spacings, speeds).
    bool smallNumber(size_t i, const char* element, uint8_t& field);
    // "true" 1, "false" 0, any other text leaves the field.
    bool flag(size_t i, const char* element, uint8_t& field);
    // The first keyword equal to the text sets its code; no match leaves the field.
    bool keyword(size_t i, const char* element, int32_t& field, std::span<const Keyword> keywords);
    // The flag in an attribute of an element below content i; neither is required.
    void attributeFlag(size_t i, const char* element, const char* attribute, uint8_t& field);
    // The text of an element below the Media element, for paths that leave the Content element
    // (the data-service "Contents[%s]/DataCount"); not required.
    bool optionalMediaText(const CString& path, CString& out);

    // The character style of the text family: Character/Font, Size, Bold, Italic, Underline, Color.
    bool readCharacter(size_t i, stTextCommon& record);
    // The flow of a text: Flow/Effect and Flow/Speed.
    bool readFlow(size_t i, stTextCommon& record);

    // Hands the list to the region: ptrContent and nContent. Answers true unless a read failed.
    // On failure the list made so far still goes to the region, which releases it with the canvas.
    bool finish(stRegion& region, ContentList list);

    // The whole list: background colour, repeat and the Content elements, then every content
    // through readOne(index, record) until one fails, and the list handed to the region.
    template <class Record, class ReadOne>
    bool readList(stRegion& region, ContentKind kind, ReadOne readOne)
    {
        if (!readBkColor(region) || !readRepeat(region) || !selectContents())
            return false;
        ContentList list = ContentList::make(kind, contentCount());
        auto records = list.template records<Record>();
        for (size_t i = 0; i < records.size() && !failed(); ++i)
            readOne(i, records[i]);
        return finish(region, std::move(list));
    }

    // Keyword lookup shared with readers that match texts themselves.
    static bool matchKeyword(const CString& text, int32_t& field, std::span<const Keyword> keywords);

private:
    bool fail(const CString& path);
    CString contentPath(size_t i, const char* element) const;
    std::unique_ptr<CXmlNode> contentElement(size_t i, const char* element);

    CXml& m_xml;
    CString m_z;
    CString m_base;
    std::unique_ptr<CXmlNode> m_media;
    std::vector<std::unique_ptr<CXmlNode>> m_contents;
    bool m_failed = false;
};
