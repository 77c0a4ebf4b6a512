/*
 * Builds the zones of one canvas and drives them together through play, stop, close and
 * destruction. Begin makes one empty slot per region, and Create fills the slot with the region's
 * index, so that index also names the trigger zone in PlayAll. Per-table counts, raised only on
 * success, keep each kind of zone within its limit. Taking down has two steps: CloseAll asks the
 * zones to close, then DestroyZones frees them and can be repeated until the slow ones have
 * finished.
 */
#include "engine/CanvasZones.h"

#include "CDShowPlayer.h"
#include "CDataService.h"
#include "CDateViewer.h"
#include "CExternalDevMngr.h"
#include "CFlashMngr.h"
#include "CIEMngr.h"
#include "COfficeMngr.h"
#include "CPDFMngr.h"
#include "CRSSViewer.h"
#include "CSWMPlayer.h"
#include "CTextViewer.h"
#include "CTimeViewer.h"
#include "CTouchFoder.h"
#include "CWMPlayer.h"
#include "CXShowMngr.h"
#include "CZoneMngr.h"
#include "CanvasZone.h"
#include "DataServiceItems.h"
#include "DocumentRecords.h"
#include "PlayerLog.h"

namespace lumora {

// One region's objects. The type stays ZONE_NULL and the pointers stay empty when the region makes
// no zone, so the loops below simply pass over it.
struct CanvasZones::Slot {
    int type = ZONE_NULL;
    std::unique_ptr<CZoneMngr> frame;         // background, or the frame of a Flash or text zone
    std::unique_ptr<CXShowMngr> photo;        // photo zone, or the background's picture
    std::unique_ptr<CanvasZone> zone;         // every other zone
    bool textFamily = false;
};

namespace {

// The text goes through "%s", so a percent sign in it is not taken for a format.
void logText(const char* text) { writeDebugLog(g_szLogPrefix, "%s", text); }

struct TypeInfo {
    CanvasZones::Table table;
    const char* limitText;
    const char* failText;
};

// Several types can share one table and therefore one limit: text, RSS, date, time and
// data-service zones are counted together. For an unknown type it returns false and leaves info
// alone.
bool tableOf(int type, TypeInfo& info) {
    switch (type) {
    case ZONE_MOVIE: info = {CanvasZones::MOVIE, "Can't create any more movie player!", "Fail to create a movie player!"}; return true;
    case ZONE_PHOTO:
    case ZONE_OFFICEIMAGE: info = {CanvasZones::PHOTO, "Can't create any more photos!", "Fail to create a window for photo!"}; return true;
    case ZONE_FLASH: info = {CanvasZones::FLASH, "Can't create any more SWF players!", "Fail to create a flash player."}; return true;
    case ZONE_WEB: info = {CanvasZones::WEB, "Can't create any more web browser!", "Fail to create IE Browser."}; return true;
    case ZONE_SOUND: info = {CanvasZones::MUSIC, "Can't create any more music player!", "Fail to create a music player!."}; return true;
    case ZONE_PPT: info = {CanvasZones::OFFICE, "Can't create any more OfficeViewers", "Fail to create OfficeViewer!"}; return true;
    case ZONE_PDF: info = {CanvasZones::PDF, "Can't create any more PDF Readers.", "Fail to create a PDF Reader."}; return true;
    case ZONE_TEXT:
    case ZONE_RSS:
    case ZONE_DATE:
    case ZONE_TIME:
    case ZONE_DATASERVICE: info = {CanvasZones::TEXT, "Can't create any more text!", "Fail to create Text Player!"}; return true;
    case ZONE_STRMMOVIE:
    case ZONE_STRMSOUND: info = {CanvasZones::STREAM, "Can't create any more streaming player!", "Fail to create a streaming player!"}; return true;
    case ZONE_FOLDER: info = {CanvasZones::TOUCH, "Can't create any more SWF players!", "Fail to create a touch player."}; return true;
    case ZONE_EXTLINPUT: info = {CanvasZones::EXTERNAL, "Can't create any more TVs!", "Fail to create TV."}; return true;
    default: return false;
    }
}

// Photo types are missing because Create handles them itself. Create uses the result without a
// null check, so a type added to tableOf outside the PHOTO table needs a case here as well.
std::unique_ptr<CanvasZone> makeZone(ZoneHost& host, int type) {
    switch (type) {
    case ZONE_MOVIE: return std::make_unique<CDShowPlayer>(host);
    case ZONE_FLASH: return std::make_unique<CFlashMngr>(host);
    case ZONE_WEB: return std::make_unique<CIEMngr>(host);
    case ZONE_SOUND: return std::make_unique<CWMPlayer>(host);
    case ZONE_PPT: return std::make_unique<COfficeMngr>(host, type);
    case ZONE_PDF: return std::make_unique<CPDFMngr>(host);
    case ZONE_TEXT: return std::make_unique<CTextViewer>(host);
    case ZONE_RSS: return std::make_unique<CRSSViewer>(host);
    case ZONE_DATE: return std::make_unique<CDateViewer>(host);
    case ZONE_TIME: return std::make_unique<CTimeViewer>(host);
    case ZONE_DATASERVICE: return std::make_unique<CDataService>(host);
    case ZONE_STRMMOVIE:
    case ZONE_STRMSOUND: return std::make_unique<CSWMPlayer>(host, type);
    case ZONE_FOLDER: return std::make_unique<CTouchFoder>(host);
    case ZONE_EXTLINPUT: return std::make_unique<CExternalDevMngr>(host);
    default: return nullptr;
    }
}

// Relies on the types from ZONE_TEXT to ZONE_TIME being adjacent in number; a type placed between
// them would get a frame and count as text.
bool isTextFamily(int type) {
    return (type >= ZONE_TEXT && type <= ZONE_TIME) || type == ZONE_DATASERVICE;
}

// The frame behind a Flash or text zone: a plain zone window over the region with its colour.
// Only a transparent Flash zone itself is layered (its create parameter), never its frame.
std::unique_ptr<CZoneMngr> makeFrame(ZoneHost& host, stRegion& region, const ZoneRect& rect) {
    auto frame = std::make_unique<CZoneMngr>(host);
    if (!frame->Create(rect, 0)) {
        logText("Fail to create a zone window.");
        return nullptr;
    }
    frame->Init(&region);
    return frame;
}

}  // namespace

CanvasZones::CanvasZones(ZoneHost& host) : m_host(host) {}

// Zones go before anything they point into; the canvas record is freed by its owner afterwards.
CanvasZones::~CanvasZones() { m_slots.clear(); }

// Must run before the Create calls of a canvas. Clearing before resizing destroys the old zones;
// resizing alone would keep them in the slots that remain.
void CanvasZones::Begin(size_t regions) {
    m_slots.clear();
    m_slots.resize(regions);
    m_counts.fill(0);
    m_officeImageMode = false;
}

// Makes the zone for one region. NoZone is an unsupported type, OverLimit a full table, and Failed
// a bad index or a window that could not be made; Zone can also mean a background without its
// picture.
CanvasZones::Made CanvasZones::Create(size_t index, stRegion& region, const ZoneRect& rect,
                                      const ZoneRect& displayRect, double scale) {
    if (index >= m_slots.size()) return Made::Failed;
    Slot& slot = m_slots[index];
    int type = region.type;

    // The background covers the whole display, while its optional picture takes the region's own
    // rectangle.
    if (type == ZONE_WINDOW) {
        auto background = std::make_unique<CZoneMngr>(m_host);
        if (!background->Create(displayRect, 0)) {
            logText("Fail to create a zone window.");
            return Made::Failed;
        }
        // Forces the top byte to full, whatever the document holds: 0x00336699 becomes 0xFF336699.
        background->SetBkColor(region.BkColor | 0xFF000000u);
        background->EnableWindow(false);
        slot.type = type;
        slot.frame = std::move(background);
        if (region.ptrContent.empty()) return Made::Zone;
        // The background's picture takes a place in the photo table. If the table is full, the
        // plain background still counts as made.
        if (m_counts[PHOTO] >= kLimits[PHOTO]) {
            logText("Can't create any more photos!");
            return Made::Zone;
        }
        auto photo = std::make_unique<CXShowMngr>(m_host, false);
        if (!photo->Create(rect)) {
            logText("Fail to create a window for photo!");
            // The coloured background is already in its slot and stays there, although the result
            // is a failure.
            return Made::Failed;
        }
        photo->Init(&region);
        ++m_counts[PHOTO];
        slot.photo = std::move(photo);
        return Made::Zone;
    }

    // Types 8, 9 and 20 ("DOC", "XLS", "Null") make no zone either, and say so.
    TypeInfo info{};
    if (!tableOf(type, info)) {
        writeDebugLog(g_szLogPrefix, "Not supported type! (No type found) = %d", type);
        return Made::NoZone;
    }
    // Checked before anything is built, so a region over the limit leaves its slot untouched.
    if (m_counts[info.table] >= kLimits[info.table]) {
        logText(info.limitText);
        return Made::OverLimit;
    }
    slot.type = type;

    if (info.table == PHOTO) {
        // Stays set until the next Begin, so region order matters: photos after the first office
        // image are made in this mode too, those before it are not.
        if (type == ZONE_OFFICEIMAGE) m_officeImageMode = true;
        auto photo = std::make_unique<CXShowMngr>(m_host, m_officeImageMode);
        if (!photo->Create(rect)) {
            logText(info.failText);
            return Made::Failed;
        }
        photo->Init(&region);
        slot.photo = std::move(photo);
        ++m_counts[PHOTO];
        return Made::Zone;
    }

    slot.textFamily = isTextFamily(type);
    // Flash and text zones need their frame, so a frame that fails ends the attempt before the
    // zone itself is built.
    if (type == ZONE_FLASH || slot.textFamily) {
        slot.frame = makeFrame(m_host, region, rect);
        if (!slot.frame) return Made::Failed;
    }
    // The parameter's meaning depends on the type: transparency for Flash and folder zones, the
    // type itself for ZONE_PPT, and 0 for the rest.
    int createParam = (type == ZONE_FLASH || type == ZONE_FOLDER) ? region.TransParency : 0;
    if (type == ZONE_PPT) createParam = type;
    auto zone = makeZone(m_host, type);
    if (!zone->CreateZone(rect, createParam)) {
        logText(info.failText);
        // A zone that failed is kept in its slot, so CloseAll and DestroyZones still reach it, but
        // it takes no place in the count.
        slot.zone = std::move(zone);
        return Made::Failed;
    }
    if (type == ZONE_DATASERVICE) {
        // The data-service zones of a canvas are numbered 0, 1, 2, ... in region order; the
        // number selects the shared record the zone works on.
        const int number = g_nDataServiceCount++;
        // The cast holds because makeZone builds a CDataService for exactly this type. The number
        // is set before InitZone, so the zone knows its record by then.
        static_cast<CDataService&>(*zone).SetServiceIndex(number);
        std::lock_guard lock(g_csDataService);
        // The shared table has a fixed size. A zone numbered beyond it keeps its number but gets
        // no entry here.
        if (g_pDataServiceItems && number < kDataServiceItems)
            (*g_pDataServiceItems)[static_cast<size_t>(number)].serviceIndex = number;
    }
    zone->InitZone(&region, scale);
    slot.zone = std::move(zone);
    ++m_counts[info.table];
    return Made::Zone;
}

// Starts the zones in region order. The trigger is the index of a region, and one that matches no
// slot simply marks nothing.
void CanvasZones::PlayAll(stCnvs& canvas, uint8_t trigger) {
    for (size_t i = 0; i < m_slots.size(); ++i) {
        Slot& slot = m_slots[i];
        if (slot.type == ZONE_WINDOW) {
            // The background window is moved into place rather than played; only its picture has
            // something to play.
            if (slot.frame) slot.frame->MoveToZone();
            if (slot.photo) slot.photo->Play();
            continue;
        }
        bool isTrigger = i == trigger;
        if (slot.photo) {
            if (isTrigger) slot.photo->SetTrig();
            slot.photo->Play();
        }
        if (slot.zone) {
            // Streams and external inputs are started like the others but are never told that they
            // are the trigger.
            if (isTrigger && slot.type != ZONE_STRMMOVIE && slot.type != ZONE_STRMSOUND && slot.type != ZONE_EXTLINPUT)
                slot.zone->SetTrigger();
            // The frame comes first, so that its colour is there when the zone starts.
            if (slot.frame) slot.frame->Play();
            slot.zone->StartZone();
        }
    }
    (void)canvas;
}

void CanvasZones::StopAll() {
    for (Slot& slot : m_slots) {
        if (slot.photo) slot.photo->Stop();
        // The background's picture stops, but its window is left as it is, so the canvas keeps its
        // backdrop.
        if (slot.type == ZONE_WINDOW) continue;
        if (slot.frame) slot.frame->Stop();
        if (slot.zone) slot.zone->StopZone();
    }
}

// Closes without freeing: the objects stay in their slots because some finish closing later, and
// DestroyZones asks them whether they have.
void CanvasZones::CloseAll() {
    for (Slot& slot : m_slots) {
        if (slot.photo) slot.photo->Close();
        if (slot.zone) slot.zone->CloseZone();
        if (slot.frame) slot.frame->DestroyWindow();
    }
}

// Frees what has closed and returns false while something is still closing, in which case the
// caller has to call again. With force nothing is waited for.
bool CanvasZones::DestroyZones(const stCnvs& canvas, bool force) {
    (void)canvas;
    bool all = true;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        Slot& slot = m_slots[i];
        slot.frame.reset();
        if (slot.photo) {
            // A photo that is still closing keeps its slot until a later call.
            if (force || slot.photo->IsClosed()) slot.photo.reset();
            else all = false;
        }
        if (slot.zone) {
            // Among these zones only web and ZONE_PPT ones are waited for; the others are freed at
            // once, closed or not.
            bool waits = slot.type == ZONE_WEB || slot.type == ZONE_PPT;
            if (force || !waits || slot.zone->ZoneClosed()) slot.zone.reset();
            else all = false;
        }
    }
    // The slots go only when all are empty, so the indexes stay valid between calls. Begin(0) also
    // resets the counts and the office image mode.
    if (all) Begin(0);
    return all;
}

// Looks at the contents and not at the number of slots, since a canvas whose regions made no zones
// still has slots.
bool CanvasZones::empty() const {
    for (const Slot& slot : m_slots)
        if (slot.frame || slot.photo || slot.zone) return false;
    return true;
}

// The background's picture counts as a photo here too.
bool CanvasZones::HasPhoto() const {
    for (const Slot& slot : m_slots)
        if (slot.photo) return true;
    return false;
}

bool CanvasZones::HasTextViewer() const {
    // The zone is checked as well because textFamily is set before the zone is made and stays set
    // if its frame fails.
    for (const Slot& slot : m_slots)
        if (slot.zone && slot.textFamily) return true;
    return false;
}

}  // namespace lumora
