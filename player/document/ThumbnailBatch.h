#pragma once
// The screen-sized picture copies wanted while a canvas is read. They are collected and made
// together once the canvas is whole, on as many threads as the player may use: each copy is an
// independent decode and encode, and one after the other they made up most of a canvas's start.

#include "CString.h"
#include "DocumentRecords.h"

#include <cstddef>
#include <functional>
#include <vector>

class ThumbnailBatch {
public:
    struct Job {
        int region = 0;
        size_t content = 0;
        CString path;  // the file the content named when the copy was asked for
        int width = 0;
        int height = 0;
        int aspect = 0;
        bool forceJpeg = false;
    };
    // Makes one copy: the path names the picture and becomes the copy's name when it was made.
    using Maker = std::function<bool(CString& path, int width, int height, int aspect, bool forceJpeg)>;

    void begin() { m_jobs.clear(); m_collecting = true; }
    bool collecting() const { return m_collecting; }
    // A later job for the same content replaces an earlier one (a list read again).
    void add(Job job);
    void discard() { m_jobs.clear(); m_collecting = false; }
    // Makes the copies of the contents that still name the same file and ends the collecting.
    void run(stCnvs& canvas, const Maker& make);

private:
    std::vector<Job> m_jobs;
    bool m_collecting = false;
};
