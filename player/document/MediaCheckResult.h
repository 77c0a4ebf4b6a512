#pragma once
// What the media file check found for one content file.

enum class MediaCheckResult {
    Usable,           // present, readable, of the document's size
    Unreachable,      // missing or not openable: logged, path emptied, "E003" reported
    WrongSize,        // length differs from FileSize: logged, "E004" reported, path kept
    MissingFileSize,  // the file opened but the document has no FileSize element
};
