#pragma once
// The content records of a region's media list: one record per Content element, in document order.
// Which of the six kinds a region holds follows from its type code alone (ContentList.h keeps them
// apart). Every record begins with startTime and duration, so a zone can schedule any content
// without knowing its kind; the text family shares one further head (stTextCommon) that the text
// zones read through one layout. A fresh record holds empty texts and 0 everywhere else.

#include <array>
#include <cstdint>
#include <string>

// Where a content sits on the region's time line, in seconds from the start of the list.
struct stContentTiming {
    uint32_t startTime = 0;
    uint32_t duration = 0;
};

// File media, Office and PDF documents, streams, web pages, widgets and external inputs.
struct stContent : stContentTiming {
    uint32_t playTime = 0;      // replay period of a file medium, seconds
    std::string path;           // file path, stream or page URL; empty: nothing playable
    uint16_t startPage = 0;     // first page or slide of a document
    uint8_t slideShow = 0;      // the document turns its pages by itself
    uint16_t slideTime = 0;     // seconds per page or slide
    int32_t aspect = 0;         // 0 ORIGINAL, 1 FIT, 2 FULL
    uint8_t mute = 0;
    uint8_t volume = 0;         // as written in the document
    uint8_t trEffect = 0;       // transition effect number of a picture
    uint16_t width = 0;         // size of a picture as written in the document
    uint16_t height = 0;
    uint32_t refreshTime = 0;   // reload period of a web page, seconds (set by the web zone)
    int32_t inputType = 0;      // 0 Composite, 1 SVideo, -1 any other text
    uint32_t scrollX = 0;       // scroll offsets of a web page, pixels
    uint32_t scrollY = 0;
    uint32_t zoom = 0;          // page zoom in percent; 0 leaves the page at its own size
    std::string siteFolder;     // a widget page's whole widget, which it may read; empty: its own folder
};
using pstContent = stContent*;

// Values of hAlign and effect as the readers store them.
enum TextAlign : int32_t { HALIGN_LEFT = 0, HALIGN_CENTER = 1, HALIGN_RIGHT = 2 };
// effect 0 is "no keyword matched"; NONE is 1. Both show a still text.
enum TextEffect : int32_t { EFFECT_NONE = 1, EFFECT_GOLEFT = 2, EFFECT_GORIGHT = 3, EFFECT_GOUP = 4, EFFECT_GODOWN = 5 };

// The head every text-family record shares: character style, alignment and flow.
struct stTextCommon : stContentTiming {
    std::string font;
    uint8_t fontSize = 0;
    uint8_t bold = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint32_t color = 0;         // the decimal number written in the document, unchanged
    uint8_t charSpace = 0;      // extra space between characters
    uint8_t lineSpace = 0;      // extra space between lines
    int32_t hAlign = 0;         // TextAlign
    int32_t effect = 0;         // TextEffect, or 0
    uint8_t speed = 0;          // scroll speed of a flowing text
};

struct stTextContent : stTextCommon {
    std::string text;           // with the text zone's own piece and line-break markers
};

struct stRSSContent : stTextCommon {
    std::string url;
    std::string refTag;         // carried only
    std::string delimiter;      // shown between items
    uint32_t refTime = 0;       // feed reload period, seconds
};

enum DateType : int32_t { DATE_YMDW = 0, DATE_MDYW = 1, DATE_DMYW = 2 };

struct stDateContent : stTextCommon {
    int32_t dateType = 0;       // DateType
    uint8_t showYear = 0;
    uint8_t showMonth = 0;
    uint8_t showDay = 0;
    uint8_t showWeekDay = 0;
    std::string delimiter;
};

enum TimeType : int32_t { TIME_HMS = 0, TIME_AP_HMS = 1 };

struct stTimeContent : stTextCommon {
    int32_t timeType = 0;       // TimeType
    uint8_t showHour = 0;
    uint8_t showMinute = 0;
    uint8_t showSecond = 0;
    std::string delimiter;
};

inline constexpr int MAX_SERVICE_VALUES = 250;

struct stDataServiceContent : stTextCommon {
    std::string text;           // the "String" text of the content
    std::string serverIP;
    uint32_t serverPort = 0;
    std::string serviceName;
    std::string dataTable;
    std::string dataColumn;     // carried only
    std::string selectColumn;
    std::string serverKey;      // obtained by the data-service zone; empty from the reader
    std::array<std::string, MAX_SERVICE_VALUES> values;  // fetched by the zone; empty from the reader
    uint32_t dataCount = 0;     // carried only
    uint32_t refreshTime = 0;   // period of a new fetch, seconds
    int32_t serviceIndex = 0;   // slot in the data-service table; 0 in a region's list
};
