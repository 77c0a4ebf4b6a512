#pragma once
// The write-filter tool (ewfmgr) on the system drive (System_Drive of the configuration).

namespace refitor {

enum EwfAction { EWF_ENABLE = 1, EWF_COMMITANDDISABLE = 2, EWF_COMMIT = 3 };

class EwfManager {
public:
    // 1 when the tool ran and reported success (exit code 0); 0 when it could not be started,
    // failed or did not end in time.
    static int runEwfMgr(int action);
};

}  // namespace refitor
