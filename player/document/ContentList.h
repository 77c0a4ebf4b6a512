#pragma once
// The content list of one region: an array of content records of exactly one kind. The list owns
// its records (one owner; replacing or clearing the list frees them), and it knows its kind, so a
// reader of the wrong kind gets an empty view instead of reinterpreting foreign records.

#include "ContentRecords.h"

#include <cstddef>
#include <span>
#include <variant>
#include <vector>

enum class ContentKind { None, Media, Text, RSS, Date, Time, DataService };

// The record kind a region of the given type code holds (20 and unknown codes hold none).
ContentKind contentKindForZoneType(int zoneType);

class ContentList {
public:
    ContentList() = default;

    // A list of `count` fresh records of the kind.
    static ContentList make(ContentKind kind, size_t count);

    ContentKind kind() const;
    size_t size() const;
    bool empty() const { return size() == 0; }
    void clear() { m_records = std::monostate{}; }

    // The records when the list holds that kind; an empty span otherwise.
    template <class Record>
    std::span<Record> records()
    {
        if (auto* v = std::get_if<std::vector<Record>>(&m_records))
            return *v;
        return {};
    }
    template <class Record>
    std::span<const Record> records() const
    {
        if (auto* v = std::get_if<std::vector<Record>>(&m_records))
            return *v;
        return {};
    }

    // The head every kind shares; i must be below size().
    const stContentTiming& timing(size_t i) const;
    // The text-family head, or nullptr for a list of stContent (or an index out of range).
    const stTextCommon* textCommon(size_t i) const;

    // True when the list can belong to a region of the type code: an empty list fits any region,
    // otherwise the kind must be the one the code names.
    bool fitsZoneType(int zoneType) const;

private:
    std::variant<std::monostate, std::vector<stContent>, std::vector<stTextContent>,
                 std::vector<stRSSContent>, std::vector<stDateContent>, std::vector<stTimeContent>,
                 std::vector<stDataServiceContent>>
        m_records;
};
