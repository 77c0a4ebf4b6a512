/*
 * Maps time-zone keys to zone names and back through one fixed table, where a row's position is
 * the index callers hold. Going out, an index gives the row's key or its zone. Coming back, a key
 * is matched exactly, and a zone is sought first among the main zones and then among the aliases.
 * The way back is not always the reverse of the way out, because some rows share a zone and the
 * earliest of them answers. The table is constant, so no call changes anything and no order of
 * calls is needed.
 */
#include "system/TimeZoneTable.h"

namespace {

// One row of kZones. The row's position is the index that AgentSystemHooks.cpp hands to
// UpdateTimezoneToSQLite, so inserting, removing or reordering rows changes the meaning of an
// index kept from before. The array is sized by kCount: a row too many does not compile, while a
// row too few would leave null pointers in the last Entry, which the comparisons below must not
// meet.
struct Entry {
    // Matched as a whole and with case by indexOfKey, so "tokyo standard time" does not find
    // "Tokyo Standard Time".
    const char* key;
    // Two rows may name the same zone: "Mountain Standard Time (Mexico)" and "Mexico Standard Time
    // 2" both select America/Mazatlan.
    const char* zone;      // the zone that setting the key selects
    // Used for reading back only; zoneName never returns an alias. An empty string means that the
    // row has none, and exactly one blank belongs between two names.
    const char* aliases;   // more zones that read back as this key, separated by blanks
};

// Reviewed table. Keys that older systems kept for the same region share its zone; the slot of
// "Samoa Standard Time" sits between UTC-12 and UTC-10 in the UI, so it keeps the UTC-11 zone.
constexpr Entry kZones[TimeZoneTable::kCount] = {
    {"Dateline Standard Time", "Etc/GMT+12", ""},
    {"Samoa Standard Time", "Pacific/Pago_Pago", "Pacific/Midway Pacific/Samoa US/Samoa"},
    {"Hawaiian Standard Time", "Pacific/Honolulu", "US/Hawaii"},
    {"Alaskan Standard Time", "America/Anchorage", "US/Alaska"},
    {"Pacific Standard Time", "America/Los_Angeles", "US/Pacific America/Vancouver PST8PDT"},
    {"Pacific Standard Time (Mexico)", "America/Tijuana", "America/Ensenada Mexico/BajaNorte"},
    {"Mountain Standard Time", "America/Denver", "US/Mountain America/Edmonton MST7MDT"},
    {"US Mountain Standard Time", "America/Phoenix", "US/Arizona America/Hermosillo"},
    {"Mountain Standard Time (Mexico)", "America/Mazatlan", "Mexico/BajaSur"},
    {"Mexico Standard Time 2", "America/Mazatlan", ""},
    {"Central Standard Time (Mexico)", "America/Mexico_City", "Mexico/General America/Merida"},
    {"Mexico Standard Time", "America/Monterrey", ""},
    {"Canada Central Standard Time", "America/Regina", "Canada/Saskatchewan"},
    {"Central Standard Time", "America/Chicago", "US/Central America/Winnipeg CST6CDT"},
    {"Central America Standard Time", "America/Guatemala", "America/Costa_Rica America/El_Salvador"},
    {"Eastern Standard Time", "America/New_York", "US/Eastern America/Toronto EST5EDT"},
    {"SA Pacific Standard Time", "America/Bogota", "America/Lima"},
    {"US Eastern Standard Time", "America/Indiana/Indianapolis", "America/Indianapolis US/East-Indiana"},
    {"Venezuela Standard Time", "America/Caracas", ""},
    {"Atlantic Standard Time", "America/Halifax", "Canada/Atlantic Atlantic/Bermuda"},
    {"Central Brazilian Standard Time", "America/Cuiaba", "America/Campo_Grande"},
    {"Pacific SA Standard Time", "America/Santiago", "Chile/Continental"},
    {"SA Western Standard Time", "America/La_Paz", "America/Manaus"},
    {"Newfoundland Standard Time", "America/St_Johns", "Canada/Newfoundland"},
    {"Greenland Standard Time", "America/Nuuk", "America/Godthab"},
    {"Montevideo Standard Time", "America/Montevideo", ""},
    {"SA Eastern Standard Time", "America/Cayenne", "America/Fortaleza"},
    {"Argentina Standard Time", "America/Argentina/Buenos_Aires", "America/Buenos_Aires"},
    {"E. South America Standard Time", "America/Sao_Paulo", "Brazil/East"},
    {"Mid-Atlantic Standard Time", "Atlantic/South_Georgia", "America/Noronha Etc/GMT+2"},
    {"Cape Verde Standard Time", "Atlantic/Cape_Verde", "Etc/GMT+1"},
    {"Azores Standard Time", "Atlantic/Azores", ""},
    {"GMT Standard Time", "Europe/London", "Europe/Dublin Europe/Lisbon GB Eire Portugal"},
    {"Greenwich Standard Time", "Atlantic/Reykjavik", "Africa/Monrovia Etc/UTC Etc/GMT UTC GMT Etc/Universal"},
    {"Morocco Standard Time", "Africa/Casablanca", ""},
    {"Central Europe Standard Time", "Europe/Budapest", "Europe/Belgrade Europe/Bratislava Europe/Ljubljana Europe/Prague"},
    {"Romance Standard Time", "Europe/Paris", "Europe/Brussels Europe/Copenhagen Europe/Madrid"},
    {"Central European Standard Time", "Europe/Warsaw", "Europe/Sarajevo Europe/Skopje Europe/Zagreb Poland"},
    {"W. Central Africa Standard Time", "Africa/Lagos", "Africa/Algiers"},
    {"W. Europe Standard Time", "Europe/Berlin",
     "Europe/Amsterdam Europe/Rome Europe/Stockholm Europe/Vienna Europe/Zurich Europe/Oslo CET"},
    {"E. Europe Standard Time", "Europe/Chisinau", "Europe/Minsk"},
    {"Middle East Standard Time", "Asia/Beirut", ""},
    {"GTB Standard Time", "Europe/Bucharest", "Europe/Athens Europe/Istanbul"},
    {"Jordan Standard Time", "Asia/Amman", ""},
    {"Israel Standard Time", "Asia/Jerusalem", "Asia/Tel_Aviv Israel"},
    {"Egypt Standard Time", "Africa/Cairo", "Egypt"},
    {"South Africa Standard Time", "Africa/Johannesburg", "Africa/Harare"},
    {"FLE Standard Time", "Europe/Kyiv",
     "Europe/Kiev Europe/Helsinki Europe/Riga Europe/Sofia Europe/Tallinn Europe/Vilnius EET"},
    {"Namibia Standard Time", "Africa/Windhoek", ""},
    {"E. Africa Standard Time", "Africa/Nairobi", ""},
    {"Russian Standard Time", "Europe/Moscow", "W-SU"},
    {"Arabic Standard Time", "Asia/Baghdad", ""},
    {"Arab Standard Time", "Asia/Riyadh", "Asia/Kuwait"},
    {"Georgian Standard Time", "Asia/Tbilisi", ""},
    {"Iran Standard Time", "Asia/Tehran", "Iran"},
    {"Azerbaijan Standard Time", "Asia/Baku", ""},
    {"Arabian Standard Time", "Asia/Dubai", "Asia/Muscat"},
    {"Armenian Standard Time", "Asia/Yerevan", ""},
    {"Caucasus Standard Time", "Asia/Yerevan", ""},
    {"Afghanistan Standard Time", "Asia/Kabul", ""},
    {"Ekaterinburg Standard Time", "Asia/Yekaterinburg", ""},
    {"Pakistan Standard Time", "Asia/Karachi", ""},
    {"West Asia Standard Time", "Asia/Tashkent", ""},
    {"Sri Lanka Standard Time", "Asia/Colombo", ""},
    {"India Standard Time", "Asia/Kolkata", "Asia/Calcutta"},
    {"Nepal Standard Time", "Asia/Kathmandu", "Asia/Katmandu"},
    {"Central Asia Standard Time", "Asia/Almaty", "Asia/Dhaka"},
    {"N. Central Asia Standard Time", "Asia/Novosibirsk", ""},
    {"Myanmar Standard Time", "Asia/Yangon", "Asia/Rangoon"},
    {"SE Asia Standard Time", "Asia/Bangkok", "Asia/Jakarta Asia/Ho_Chi_Minh Asia/Saigon"},
    {"North Asia Standard Time", "Asia/Krasnoyarsk", ""},
    {"China Standard Time", "Asia/Shanghai", "Asia/Hong_Kong Asia/Chongqing PRC"},
    {"North Asia East Standard Time", "Asia/Irkutsk", ""},
    {"Singapore Standard Time", "Asia/Singapore", "Asia/Kuala_Lumpur Asia/Manila Singapore"},
    {"Taipei Standard Time", "Asia/Taipei", "ROC"},
    {"W. Australia Standard Time", "Australia/Perth", "Australia/West"},
    {"Korea Standard Time", "Asia/Seoul", "ROK"},
    {"Yakutsk Standard Time", "Asia/Yakutsk", ""},
    {"Tokyo Standard Time", "Asia/Tokyo", "Japan"},
    {"AUS Central Standard Time", "Australia/Darwin", "Australia/North"},
    {"Cen. Australia Standard Time", "Australia/Adelaide", "Australia/South"},
    {"West Pacific Standard Time", "Pacific/Port_Moresby", "Pacific/Guam"},
    {"E. Australia Standard Time", "Australia/Brisbane", "Australia/Queensland"},
    {"Vladivostok Standard Time", "Asia/Vladivostok", ""},
    {"AUS Eastern Standard Time", "Australia/Sydney", "Australia/Melbourne Australia/Canberra Australia/NSW"},
    {"Tasmania Standard Time", "Australia/Hobart", "Australia/Tasmania"},
    {"Central Pacific Standard Time", "Pacific/Guadalcanal", "Pacific/Noumea"},
    {"New Zealand Standard Time", "Pacific/Auckland", "NZ"},
    {"Fiji Standard Time", "Pacific/Fiji", ""},
    {"Tonga Standard Time", "Pacific/Tongatapu", ""},
};

// Walks the blank-separated list by narrowing the view, without copying. Whole names are compared,
// so "US/Pacific" does not match a longer name that merely contains it. With "US/Pacific
// America/Vancouver PST8PDT" and the zone PST8PDT, the first blank is at 10, so 11 characters go;
// the next name is cut off the same way; the last has no blank and matches. An empty list is false
// at once.
bool listed(std::string_view aliases, std::string_view zone) {
    while (!aliases.empty()) {
        size_t blank = aliases.find(' ');
        // When no blank is left, blank is npos and substr takes the whole rest, so the last name
        // needs no separate case.
        if (aliases.substr(0, blank) == zone) return true;
        // Must come before the cut below: npos + 1 wraps to 0, nothing would be removed and the
        // loop would never end.
        if (blank == std::string_view::npos) break;
        aliases.remove_prefix(blank + 1);
    }
    return false;
}

}  // namespace

// An index outside the table gives an empty string, so callers can pass on an index they have not
// checked.
std::string TimeZoneTable::keyName(int index) { return validIndex(index) ? kZones[index].key : ""; }
std::string TimeZoneTable::zoneName(int index) { return validIndex(index) ? kZones[index].zone : ""; }

// Goes through the rows in order and returns the first match. No match is nullopt rather than some
// default row, which lets tzutil refuse an unknown key before it changes the zone.
std::optional<int> TimeZoneTable::indexOfKey(std::string_view keyName) {
    for (int i = 0; i < kCount; ++i)
        if (keyName == kZones[i].key) return i;
    return std::nullopt;
}

// Takes two full passes, so that a zone's own row wins over an earlier row that lists it as an
// alias. "Europe/Kiev" is no row's main zone, so the first pass fails and the second finds it in
// the row of "FLE Standard Time". For America/Mazatlan rows 8 and 9 both fit and the answer is 8,
// so setting index 9 reads back as 8.
std::optional<int> TimeZoneTable::indexOfZone(std::string_view zoneName) {
    // No row has an empty zone, so an empty name is answered without walking the table.
    if (zoneName.empty()) return std::nullopt;
    for (int i = 0; i < kCount; ++i)
        if (zoneName == kZones[i].zone) return i;
    for (int i = 0; i < kCount; ++i)
        if (listed(kZones[i].aliases, zoneName)) return i;
    return std::nullopt;
}
