/*
 * Turns filled records into text through one Writer per call, which collects the lines in a string
 * stream. The public functions write the fields of the outer record first, then set an indexed
 * prefix for each entry and write its fields under it. The prefix is state shared with the
 * helpers: sync, textCommon and record write under whatever prefix is set, while contents sets its
 * own. The order of the calls is the order of the lines, so moving a call changes the output.
 */
#include "RecordDump.h"

#include <sstream>
#include <type_traits>

namespace RecordDump {

namespace {

// Texts are written with their line ends and backslashes escaped, so one field stays one line.
std::string escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // The backslash is doubled so that a written "\n" can only mean a line break: the path
        // C:\new comes out as C:\\new.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Writes a line per call. A prefix stays in force until the next setPrefix, so fields that belong
// to no entry must be written before the first one is set.
class Writer {
public:
    template <class Value>
    void operator()(const std::string& name, const Value& value)
    {
        m_out << m_prefix << name << '=';
        // The choice is by exact type. A uint8_t is a character type to the stream, so 65 would
        // come out as "A" without the cast. A bool goes through the last branch as 0 or 1.
        if constexpr (std::is_same_v<Value, std::string>)
            m_out << escape(value);
        else if constexpr (std::is_same_v<Value, uint8_t>)
            m_out << static_cast<unsigned>(value);
        else
            m_out << value;
        m_out << '\n';
    }
    void setPrefix(const std::string& prefix) { m_prefix = prefix; }
    std::string text() const { return m_out.str(); }

private:
    std::ostringstream m_out;
    std::string m_prefix;
};

// Used for the playlist itself, with no prefix, and again for each canvas, where a line begins
// with "canvas[0].SyncInfo." for the first one.
void sync(Writer& w, const stSyncInfo& s)
{
    w("SyncInfo.Master_IP", s.Master_IP);
    w("SyncInfo.Current_IP", s.Current_IP);
    w("SyncInfo.bSyncPlay", s.bSyncPlay);
    w("SyncInfo.bIs_Master", s.bIs_Master);
    w("SyncInfo.Sync_Count", s.Sync_Count);
    w("SyncInfo.Sync_Index", s.Sync_Index);
    w("SyncInfo.Master_Channel", s.Master_Channel);
}

// The fields shared by the text-like records, whose record overloads call this first and then add
// their own fields.
void textCommon(Writer& w, const stTextCommon& c)
{
    w("font", c.font);
    w("fontSize", c.fontSize);
    w("bold", c.bold);
    w("italic", c.italic);
    w("underline", c.underline);
    w("color", c.color);
    w("charSpace", c.charSpace);
    w("lineSpace", c.lineSpace);
    w("hAlign", c.hAlign);
    w("effect", c.effect);
    w("speed", c.speed);
}

// The record overloads are chosen by the record type in contents, so a new type needs an overload
// here and a contents call in canvas. The start time and duration are not written here, because
// contents writes them for every type.
void record(Writer& w, const stContent& c)
{
    w("playTime", c.playTime);
    w("path", c.path);
    w("startPage", c.startPage);
    w("slideShow", c.slideShow);
    w("slideTime", c.slideTime);
    w("aspect", c.aspect);
    w("mute", c.mute);
    w("volume", c.volume);
    w("trEffect", c.trEffect);
    w("width", c.width);
    w("height", c.height);
    w("refreshTime", c.refreshTime);
    w("inputType", c.inputType);
    w("scrollX", c.scrollX);
    w("scrollY", c.scrollY);
    w("zoom", c.zoom);
}

void record(Writer& w, const stTextContent& c)
{
    textCommon(w, c);
    w("text", c.text);
}

void record(Writer& w, const stRSSContent& c)
{
    textCommon(w, c);
    w("url", c.url);
    w("refTag", c.refTag);
    w("delimiter", c.delimiter);
    w("refTime", c.refTime);
}

void record(Writer& w, const stDateContent& c)
{
    textCommon(w, c);
    w("dateType", c.dateType);
    w("showYear", c.showYear);
    w("showMonth", c.showMonth);
    w("showDay", c.showDay);
    w("showWeekDay", c.showWeekDay);
    w("delimiter", c.delimiter);
}

void record(Writer& w, const stTimeContent& c)
{
    textCommon(w, c);
    w("timeType", c.timeType);
    w("showHour", c.showHour);
    w("showMinute", c.showMinute);
    w("showSecond", c.showSecond);
    w("delimiter", c.delimiter);
}

void record(Writer& w, const stDataServiceContent& c)
{
    textCommon(w, c);
    w("text", c.text);
    w("serverIP", c.serverIP);
    w("serverPort", c.serverPort);
    w("serviceName", c.serviceName);
    w("dataTable", c.dataTable);
    w("dataColumn", c.dataColumn);
    w("selectColumn", c.selectColumn);
    w("serverKey", c.serverKey);
    // Only the number of non-empty values is written, not the values: three values of which one is
    // empty give 2. dataCount is written as stored and may differ from it.
    size_t filled = 0;
    for (const auto& value : c.values)
        filled += value.empty() ? 0 : 1;
    w("values.filled", filled);
    w("dataCount", c.dataCount);
    w("refreshTime", c.refreshTime);
    w("serviceIndex", c.serviceIndex);
}

const char* kindName(ContentKind kind)
{
    switch (kind) {
    case ContentKind::None: return "None";
    case ContentKind::Media: return "stContent";
    case ContentKind::Text: return "stTextContent";
    case ContentKind::RSS: return "stRSSContent";
    case ContentKind::Date: return "stDateContent";
    case ContentKind::Time: return "stTimeContent";
    case ContentKind::DataService: return "stDataServiceContent";
    }
    // Reached only by a value outside the enumerators above. The switch has no default, so a
    // compiler can warn when a new kind is not handled.
    return "?";
}

// Writes the records of one type, numbered from 0 within the region, under a prefix such as
// "region[0].content[1].". If the list gives no records of that type, nothing is written and the
// prefix stays as it was; otherwise the last record's prefix remains set.
template <class Record>
void contents(Writer& w, const std::string& regionPrefix, const ContentList& list)
{
    auto records = list.records<Record>();
    for (size_t i = 0; i < records.size(); ++i) {
        w.setPrefix(regionPrefix + "content[" + std::to_string(i) + "].");
        w("startTime", records[i].startTime);
        w("duration", records[i].duration);
        record(w, records[i]);
    }
}

}  // namespace

std::string schedule(const stSchd& schd, const CString& mediaPath)
{
    Writer w;
    w("Type", schd.Type);
    w("MediaPath", mediaPath);
    // The stored count is written beside the entries, which are counted by the vector's own size,
    // so a difference between the two shows in the output.
    w("nSchedule", schd.nSchedule);
    for (size_t n = 0; n < schd.ptrSchedule.size(); ++n) {
        const stSchdEntry& e = schd.ptrSchedule[n];
        w.setPrefix("schedule[" + std::to_string(n) + "].");
        w("Idx", e.Idx);
        w("Name", e.Name);
        w("StartDateTime", e.StartDateTime);
        w("Duration", e.Duration);
        w("EndDate", e.EndDate);
        w("Repeat", e.Repeat);
        w("CanvasPath", e.CanvasPath);
        w("CanvasType", e.CanvasType);
    }
    return w.text();
}

std::string playlist(const stPlst& plst)
{
    Writer w;
    // The playlist's own sync fields must come before the loop, while the prefix is still empty;
    // otherwise they would look like those of a canvas.
    sync(w, plst.SyncInfo);
    w("nCanvas", plst.nCanvas);
    w("Type", plst.Type);
    w("Repeat", plst.Repeat);
    for (size_t n = 0; n < plst.ptrCanvas.size(); ++n) {
        const stPlstCnvs& c = plst.ptrCanvas[n];
        w.setPrefix("canvas[" + std::to_string(n) + "].");
        w("Name", c.Name);
        w("nIndex", c.nIndex);
        w("StartTime", c.StartTime);
        w("EndTime", c.EndTime);
        w("Duration", c.Duration);
        w("Path", c.Path);
        sync(w, c.SyncInfo);
    }
    return w.text();
}

std::string canvas(const stCnvs& canvas)
{
    Writer w;
    w("Idx", canvas.Idx);
    w("Name", canvas.Name);
    w("Duration", canvas.Duration);
    w("n3DMode", canvas.n3DMode);
    w("nTouchMode", canvas.nTouchMode);
    w("nRegion", canvas.nRegion);
    for (size_t j = 0; j < canvas.ptrRegion.size(); ++j) {
        const stRegion& r = canvas.ptrRegion[j];
        // Kept in a variable because contents builds each record's prefix from it. The region's
        // own fields are written before the contents calls, which replace the writer's prefix.
        std::string prefix = "region[" + std::to_string(j) + "].";
        w.setPrefix(prefix);
        w("X", r.X);
        w("Y", r.Y);
        w("Width", r.Width);
        w("Height", r.Height);
        w("type", r.type);
        w("repeat", r.repeat);
        w("TransParency", r.TransParency);
        w("nContent", r.nContent);
        w("bOfficeImage", r.bOfficeImage);
        w("BkColor", r.BkColor);
        w("LineThickness", r.LineThickness);
        w("LineColor", r.LineColor);
        // The kind is written even when the region has no records, so an empty list still shows
        // which type it holds.
        w("records", std::string(kindName(r.ptrContent.kind())));
        // Every type is tried for every region, in this fixed order.
        contents<stContent>(w, prefix, r.ptrContent);
        contents<stTextContent>(w, prefix, r.ptrContent);
        contents<stRSSContent>(w, prefix, r.ptrContent);
        contents<stDateContent>(w, prefix, r.ptrContent);
        contents<stTimeContent>(w, prefix, r.ptrContent);
        contents<stDataServiceContent>(w, prefix, r.ptrContent);
    }
    return w.text();
}

std::string occurrences(CScheduler& scheduler, int limit)
{
    Writer w;
    stOutSchd out;
    int n = 0;
    // The scheduler returns true when it has no further occurrence, which ends the list. The limit
    // is tested first, so the scheduler is not advanced once enough have been written: a limit of
    // 2 gives next[0] and next[1] after two calls, and zero or less gives an empty text without a
    // call.
    while (n < limit && !scheduler.GetNextSchedule(&out, true)) {
        w.setPrefix("next[" + std::to_string(n) + "].");
        w("schdStartTime", out.schdStartTime);
        w("duration", out.duration);
        w("Idx", out.Idx);
        w("Name", out.Name);
        w("CanvasPath", out.CanvasPath);
        w("CanvasType", out.CanvasType);
        ++n;
    }
    return w.text();
}

}  // namespace RecordDump
