#pragma once
// The data-service zone (region type 17): one value fetched from a data server, shown as one
// line (still or flowing like a text) and fetched again every refreshTime seconds. The zone gets
// its access key from its shared record (the key of the zone of its number in an earlier canvas,
// or of another zone of the same server), else registers this player with the server
// (DataServiceKeys). Until a value has come it shows its record's last value when the record was
// about the same service and columns; 2 s after Init without a value it shows its content's text.
// Every request runs on the main loop without blocking it; a closed zone drops any answer.
//
// Canvas: as CTextViewer, with SetServiceIndex(n) before InitZone.

#include "CTextViewer.h"
#include "RestClient.h"

class CDataService : public CTextViewer {
public:
    static constexpr uint32_t kOpenCheckMs = 2000;
    static constexpr int kTries = 10;
    static constexpr unsigned kPauseMs = 300;
    static constexpr const char* kErrorPage = "400 Bad Request";

    using CTextViewer::CTextViewer;
    ~CDataService() override;

    // The zone's number in its canvas (0 .. 19): the shared record it works on.
    void SetServiceIndex(int index) { m_nServiceIndex = index; }
    int serviceIndex() const { return m_nServiceIndex; }

    bool Init(stRegion* region, double scale) override;
    bool Show() override;

    const std::string& key() const { return m_strKey; }
    const std::string& currentText() const { return m_strCurrentText; }
    bool opened() const { return m_bOpened; }
    bool busy() const { return m_restClient.busy() || m_keyTicket != 0 || m_bRefreshing; }
    int layouts() const { return m_nLayouts; }

protected:
    void OnTimer(uint32_t id) override;
    void OnDestroy() override;

private:
    void RequestKeyRetry();
    void keyArrived(const std::string& key);
    void FetchValue();
    void RefreshValue(int attempt);
    // Lays line 0 out again; a refresh also shows the zone and restarts its flow.
    void Relayout(bool refresh, const char* logName);
    void storeValue();
    void cancelRequests();

    RestClient m_restClient;
    const stDataServiceContent* m_pDS = nullptr;
    std::string m_strKey;
    std::string m_strCurrentText;
    bool m_bRefreshArmed = false;
    bool m_bIsOpenedArmed = false;
    bool m_bOpened = false;
    bool m_bValueReady = false;
    bool m_bRefreshing = false;
    uint64_t m_keyTicket = 0;
    unsigned m_retryPause = 0;
    int m_nRefreshAttempt = 0;
    int m_nLayouts = 0;
    uint32_t& m_tmRefresh = m_timerIds[3];
    uint32_t& m_tmIsOpened = m_timerIds[4];
};
