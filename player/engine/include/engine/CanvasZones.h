#pragma once
// The zone objects of the canvas on screen, one slot per region, with the per-canvas limits of
// each zone table. Every walk goes through the regions in order, so the k-th region of a type
// always holds the k-th zone of its table.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ZoneRect.h"

class CanvasZone;
class CXShowMngr;
class CZoneMngr;
class ZoneHost;
struct stCnvs;
struct stRegion;

namespace lumora {

class CanvasScale;

class CanvasZones {
public:
    enum class Made { Zone, OverLimit, Failed, NoZone };
    // The zone tables and how many zones of each one canvas may hold.
    enum Table : int { MOVIE, PHOTO, FLASH, WEB, MUSIC, OFFICE, PDF, TEXT, STREAM, TOUCH, EXTERNAL, TABLES };
    static constexpr std::array<int, TABLES> kLimits = {4, 20, 20, 10, 4, 4, 10, 20, 4, 20, 2};

    explicit CanvasZones(ZoneHost& host);
    ~CanvasZones();
    CanvasZones(const CanvasZones&) = delete;
    CanvasZones& operator=(const CanvasZones&) = delete;

    // A new canvas of `regions` regions: empty slots, counters at 0.
    void Begin(size_t regions);
    // Makes the zone of region `index` at its rectangle (the background over the whole display).
    Made Create(size_t index, stRegion& region, const ZoneRect& rect, const ZoneRect& displayRect, double scale);

    // Starts the zones in region order; region `trigger` ends the pass.
    void PlayAll(stCnvs& canvas, uint8_t trigger);
    void StopAll();
    void CloseAll();
    // Deletes the zones that may go (with `force`, every one); true when none is left.
    bool DestroyZones(const stCnvs& canvas, bool force);

    bool empty() const;
    bool HasPhoto() const;
    bool HasTextViewer() const;
    int count(Table table) const { return m_counts[table]; }

private:
    struct Slot;
    ZoneHost& m_host;
    std::vector<Slot> m_slots;
    std::array<int, TABLES> m_counts{};
    bool m_officeImageMode = false;
};

}  // namespace lumora
