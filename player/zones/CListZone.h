#pragma once
// A zone that plays its region's content list (ContentListMachine) in a zone window: the common
// part of the movie, music, streaming, external-input, picture, Flash, web, Office, PDF and
// touch-folder zones. A class adds what it shows (PlayContent) and how it stops (StopPlay).
//
// Life: Create -> Init(region) -> [SetTrig] -> Play ... Stop -> Close -> IsClosed -> delete.
// The region and its contents belong to the canvas record: the zone only points into them, and
// lets go of them at Close, so a closed zone never reads a freed canvas.

#include "CZoneMngr.h"
#include "ContentListMachine.h"
#include "ZoneTimerIds.h"

class CListZone : public CZoneMngr, protected ContentListMachine::Player {
public:
    struct Traits {
        ContentListMachine::Rules rules;
        ZoneTimerIds* timerIds = nullptr;  // the class's counter
        int idsPerZone = 2;                // duration, start delay[, replay, ...]; extra ids are the class's
        bool postsReset = false;           // the first Play posts WM_RESETSCHDD
        bool shortFailText = false;        // a failed post logs " : Can't find ..." (leading " : ")
    };

    CListZone(ZoneHost& host, Traits traits);
    ~CListZone() override;

    bool Init(stRegion* region);
    void SetTrig() { m_machine.setTrig(); }
    bool Play();
    bool PlayNext() { return m_machine.playNext(); }
    bool Stop();
    // Releases the medium and destroys the windows; the zone may be deleted once IsClosed.
    bool Close();
    virtual bool IsClosed() const { return m_bClosed; }

    const ContentListMachine& machine() const { return m_machine; }

protected:
    // The timer ids that Init took beyond the machine's.
    uint32_t extraTimerId(int n) const { return m_extraIds[n]; }
    const stContent* mediaContent(size_t index) const;

    void OnTimer(uint32_t id) override;
    // ContentListMachine::Player
    // Shows the zone at its rectangle (a class adds its medium).
    ContentListMachine::Start playContent(size_t index) override;
    void stopPlay() override;
    void listEnded() override;

    bool postToMain(uint32_t msg);

    ContentListMachine m_machine;
    Traits m_traits;
    uint32_t m_extraIds[4] = {};
    bool m_bResetPosted = false;
    bool m_bClosed = false;
};
