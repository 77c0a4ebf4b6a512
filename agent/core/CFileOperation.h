#pragma once
// Recursive copying, deleting and measuring of files and folders (the USB auto-play copy).
// Paths use "/". Symbolic links are never followed: a link met during a walk is skipped (copy,
// measure) or removed as a link (delete), never its target.

#include <cstdint>
#include <functional>
#include <string>

class CFileOperation {
public:
    CFileOperation();

    // A stop request: while it returns true, copies stop at their next file or folder.
    void setStopRequest(std::function<bool()> stop) { m_stopRequested = std::move(stop); }

    // Copies the file or folder `source` into the folder `target` (a file onto an existing file:
    // replaces it). 1 when everything was copied, 0 when anything failed or the copy was stopped.
    int Copy(const std::string& source, const std::string& target);
    // Deletes a file, or a folder with everything in it, as far as possible; 1.
    int Delete(const std::string& path);
    // Whole megabytes of all files in the folder and its sub-folders.
    std::int64_t CalculateContents(const std::string& folder);
    // 0 not found, 1 file, 2 folder, -1 anything else (a link, a device).
    int CheckPath(const std::string& path);
    static std::string PreparePath(std::string path);
    // The next free-copy name: a.txt → Copy of a.txt → Copy (1) of a.txt → Copy (2) of a.txt.
    static std::string ChangeFileName(const std::string& path);
    bool CanDelete(const std::string& path);

    std::string m_strError = "No error";
    int m_nError = 0;
    bool m_bAskIfReadOnly = true;
    bool m_bOverwriteMode = false;
    bool m_bAborted = false;
    int m_nDepthLimit = -1;

private:
    bool stopRequested() const { return m_stopRequested && m_stopRequested(); }
    bool copyFolderContents(const std::string& source, const std::string& target);
    bool copyFile(const std::string& source, const std::string& targetPath);
    bool walkSize(const std::string& folder, std::uint64_t& bytes);

    std::function<bool()> m_stopRequested;
};
