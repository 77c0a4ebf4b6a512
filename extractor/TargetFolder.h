#pragma once
// The folder a package unpacks into. Entry names are taken relative to it whatever they
// hold: "\" and "/" both separate, leading separators and "." parts are dropped, a ".." part
// refuses the entry, and no symbolic link on the way (or at the end) is followed, so nothing
// is ever written outside the folder.

#include <string>

class TargetFolder {
public:
    explicit TargetFolder(std::string path);
    ~TargetFolder();
    TargetFolder(const TargetFolder&) = delete;
    TargetFolder& operator=(const TargetFolder&) = delete;

    // The entry's name as a relative path with "/" separators; false when it has a ".." part
    // or nothing is left of it.
    static bool relativeName(const std::string& name, std::string& relative);

    // The path shown in the log: folder "/" relative name.
    std::string displayPath(const std::string& relative) const;

    // One level: the parent must exist. False when it cannot be made (an existing one included).
    bool makeFolder(const std::string& relative);
    // Creates or empties the file; -1 when it cannot be created.
    int createFile(const std::string& relative);

private:
    int openParent(const std::string& relative, std::string& leaf);
    int rootFd();

    std::string m_path;
    int m_rootFd = -1;
    // The parent folder of the last entry, kept open because entries come folder by folder.
    std::string m_cachedParent;
    int m_cachedParentFd = -1;
};
