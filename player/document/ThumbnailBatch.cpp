#include "ThumbnailBatch.h"

#include "UsableProcessors.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

void ThumbnailBatch::add(Job job)
{
    auto same = std::find_if(m_jobs.begin(), m_jobs.end(), [&](const Job& held) {
        return held.region == job.region && held.content == job.content;
    });
    if (same != m_jobs.end())
        *same = std::move(job);
    else
        m_jobs.push_back(std::move(job));
}

void ThumbnailBatch::run(stCnvs& canvas, const Maker& make)
{
    // Each job is tied to its record here, on the reading thread; a list that was replaced or
    // dropped after the job was asked for no longer names the file, and its job is left out.
    struct Work {
        const Job* job;
        CString* path;
    };
    std::vector<Work> work;
    for (const Job& job : m_jobs) {
        if (job.region < 0 || static_cast<size_t>(job.region) >= canvas.ptrRegion.size())
            continue;
        auto records = canvas.ptrRegion[static_cast<size_t>(job.region)].ptrContent.records<stContent>();
        if (job.content < records.size() && records[job.content].path == job.path)
            work.push_back({&job, &records[job.content].path});
    }

    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < work.size(); i = next++) {
            const Job& job = *work[i].job;
            CString path = job.path;
            if (make(path, job.width, job.height, job.aspect, job.forceJpeg))
                *work[i].path = path;  // every worker writes only its own record
        }
    };
    const size_t threads = std::min(work.size(), static_cast<size_t>(std::max(usableProcessorCount(), 1)));
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(worker);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones running share the rest
        }
    }
    worker();
    for (std::thread& helper : helpers)
        helper.join();
    discard();
}
