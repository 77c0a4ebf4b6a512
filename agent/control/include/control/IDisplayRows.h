#pragma once
// The statements on the tables display and manager that the display control runs
// (the agent's database object carries them out).

#include <string>
#include <vector>

class IDisplayRows {
public:
    virtual ~IDisplayRows() = default;
    virtual void insertDisplayToSQLite(const std::string& model, const std::string& serial, const std::string& selfDiagnosis,
                                       const std::string& multiTemp, int panel, int power, const std::string& setID) = 0;
    virtual void updateDisplayICDataToSQLite(const std::string& model, const std::string& serial, const std::string& icData) = 0;
    virtual void updateDisplaySetIDToSQLite(const std::string& serial, const std::string& model, const std::string& setID) = 0;
    virtual void updateDiagnosisToSQLite(const std::string& serial, int fan, int temperature, const std::string& selfDiagnosis,
                                         const std::string& multiTemp, int okTemp, int panel, int power, int blu, int crntBLU,
                                         int valueBLU, const std::string& setID) = 0;
    virtual void updateDisplayCmdBodyToSQLite(const std::string& serial, const std::string& icData) = 0;
    // 1 when a row of this serial exists.
    virtual int CheckDisplay(const std::string& serial) = 0;
    // 1 when some row holds this IC data.
    virtual int CheckDisplayICData(const std::string& icData) = 0;
    // Deletes the rows whose serial is not among `listedSerials` (and the rows without serial).
    virtual void DeleteInvalidDisplay(const std::vector<std::string>& listedSerials) = 0;
    // 1 when there is no manager row.
    virtual int isEmptyManagerIdx() = 0;
    virtual void insertManagerIPToSQLite(const std::string& ip) = 0;
    virtual void updateManagerIPToSQLite(const std::string& ip) = 0;
};
