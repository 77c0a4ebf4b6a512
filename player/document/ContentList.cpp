/*
 * Holds the content records of one zone in a variant of vectors, so that a list contains records
 * of a single kind. The zone type number selects the kind, the kind selects the vector to create,
 * and the accessors visit whichever vector is present to reach the parts the record types share.
 */
#include "ContentList.h"

#include <stdexcept>

ContentKind contentKindForZoneType(int zoneType)
{
    switch (zoneType) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10:
    case 15: case 16: case 18: case 19:
        return ContentKind::Media;
    case 11: return ContentKind::Text;
    case 12: return ContentKind::RSS;
    case 13: return ContentKind::Date;
    case 14: return ContentKind::Time;
    case 17: return ContentKind::DataService;
    // Numbers without a case, such as 20 or -1, end here and lead to a list without records.
    default: return ContentKind::None;
    }
}

ContentList ContentList::make(ContentKind kind, size_t count)
{
    ContentList list;
    switch (kind) {
    // The count is ignored: the list keeps its initial state.
    case ContentKind::None: break;
    case ContentKind::Media: list.m_records = std::vector<stContent>(count); break;
    case ContentKind::Text: list.m_records = std::vector<stTextContent>(count); break;
    case ContentKind::RSS: list.m_records = std::vector<stRSSContent>(count); break;
    case ContentKind::Date: list.m_records = std::vector<stDateContent>(count); break;
    case ContentKind::Time: list.m_records = std::vector<stTimeContent>(count); break;
    case ContentKind::DataService: list.m_records = std::vector<stDataServiceContent>(count); break;
    }
    return list;
}

ContentKind ContentList::kind() const
{
    // The variant's alternatives are in the order of ContentKind.
    return static_cast<ContentKind>(m_records.index());
}

size_t ContentList::size() const
{
    return std::visit(
        [](const auto& v) -> size_t {
            // Must be `if constexpr`: monostate has no size(), so the other branch would not
            // compile for it.
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                return 0;
            else
                return v.size();
        },
        m_records);
}

const stContentTiming& ContentList::timing(size_t i) const
{
    return std::visit(
        [i](const auto& v) -> const stContentTiming& {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                throw std::out_of_range("ContentList::timing on an empty list");
            else
                return v.at(i);
        },
        m_records);
}

const stTextCommon* ContentList::textCommon(size_t i) const
{
    return std::visit(
        [i](const auto& v) -> const stTextCommon* {
            using V = std::decay_t<decltype(v)>;
            // Media records have no common text part, so they answer null, as does an index past
            // the end; nothing is thrown here, unlike in timing().
            if constexpr (std::is_same_v<V, std::monostate> || std::is_same_v<V, std::vector<stContent>>)
                return nullptr;
            else
                return i < v.size() ? &v[i] : nullptr;
        },
        m_records);
}

bool ContentList::fitsZoneType(int zoneType) const
{
    // A text list fits type 11 only, while a media list fits 3 as well as 19.
    return empty() || kind() == contentKindForZoneType(zoneType);
}
