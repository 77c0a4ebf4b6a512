#pragma once
// Recursive copying, deleting and measuring of files and folders (the USB auto-play copy).
// Paths use "/". Symbolic links are never followed: a link met during a walk is skipped (copy,
// measure) or removed as a link (delete), never its target.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class CFileOperation {
public:
    enum class DeleteAnswer { Yes, No, Cancel };
    // Asks whether a read-only file may go (a question box with caption and text); nothing when
    // nobody can be asked.
    using ReadOnlyQuestion = std::function<std::optional<DeleteAnswer>(const std::string& caption, const std::string& text)>;

    CFileOperation();

    // A stop request: while it returns true, copies stop at their next file or folder.
    void setStopRequest(std::function<bool()> stop) { m_stopRequested = std::move(stop); }
    void setReadOnlyQuestion(ReadOnlyQuestion ask) { m_askReadOnly = std::move(ask); }

    // Copies the file or folder `source` into the folder `target` (a file onto an existing file:
    // replaces it). 1 when everything was copied, 0 when anything failed or the copy was stopped.
    int Copy(const std::string& source, const std::string& target);
    // Deletes a file, or a folder with everything in it, as far as possible; 1. A read-only file
    // goes only when CanDelete allows it; "Cancel" ends the whole delete (m_bAborted).
    int Delete(const std::string& path);
    // Whole megabytes of all files in the folder and its sub-folders.
    std::int64_t CalculateContents(const std::string& folder);
    // 0 not found, 1 file, 2 folder, -1 anything else (a link, a device).
    int CheckPath(const std::string& path);
    static std::string PreparePath(std::string path);
    // The next free-copy name: a.txt → Copy of a.txt → Copy (1) of a.txt → Copy (2) of a.txt.
    static std::string ChangeFileName(const std::string& path);
    // Not found: false. A read-only file (no write permission for its owner) is asked about when
    // someone can be asked: "Yes" makes it writable and allows, "No" refuses, "Cancel" refuses and
    // sets m_bAborted. Otherwise it is made writable.
    bool CanDelete(const std::string& path);

    std::string m_strError = "No error";
    int m_nError = 0;
    bool m_bAborted = false;
    int m_nDepthLimit = -1;

private:
    bool stopRequested() const { return m_stopRequested && m_stopRequested(); }
    bool copyFolderContents(const std::string& source, const std::string& target);
    // Into a folder a file whose name is taken gets the next free copy name; `replace` writes
    // over the file at the target path instead.
    bool copyFile(const std::string& source, const std::string& targetPath, bool replace = false);
    bool walkSize(const std::string& folder, std::uint64_t& bytes);
    void deleteTree(const std::string& path);

    std::function<bool()> m_stopRequested;
    ReadOnlyQuestion m_askReadOnly;
};
