#pragma once
// Office documents become PDF files, once per file: LibreOffice converts a document without a
// screen, with a user profile of the channel's own (never the user's), and the PDF is kept in a
// cache keyed by the document's path, size and modification time, so that showing it again costs
// no conversion. The documents themselves are only read.
//
// One conversion runs at a time (one profile serves one LibreOffice at a time). A conversion that
// is still running at its deadline is killed with the programs it started, and the document counts
// as not openable until its file changes. The PDFs of documents that have gone from the disk are
// dropped from the cache whenever a new one is stored. Conversions run on worker threads only: the canvas
// reader converts a canvas's documents ahead, and a zone that finds no PDF asks for one without
// waiting (request).

#include <glib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

struct stCnvs;

class OfficeConverter {
public:
    static constexpr std::chrono::milliseconds kDefaultDeadline{180000};

    struct Settings {
        std::string program;     // soffice; empty: nothing can be converted
        std::string profileDir;  // the LibreOffice user installation of this channel
        std::string cacheDir;    // the PDFs
        std::chrono::milliseconds deadline{kDefaultDeadline};
    };
    // For a channel: the configured soffice when it is installed, the profile
    // <Data_Dir>/Office/Profile/<channel> and the cache <Data_Dir>/Office/Cache.
    static Settings settingsFor(const std::string& channel);

    // The converter the zones use: the one installed last, else one made for "ch01".
    static OfficeConverter& shared();
    static void install(std::unique_ptr<OfficeConverter> converter);

    explicit OfficeConverter(Settings settings);
    // Stops a conversion under way (its programs are killed) and waits for the worker.
    ~OfficeConverter();
    OfficeConverter(const OfficeConverter&) = delete;
    OfficeConverter& operator=(const OfficeConverter&) = delete;

    const Settings& settings() const { return m_settings; }

    // The PDF of the document as the file is now, when the cache holds it; "" otherwise. Any thread.
    std::string cached(const std::string& document) const;
    // The PDF of the document, converted now when the cache does not hold it; "" when the document
    // cannot be converted. Blocks (worker threads only); `cancelled` is asked while LibreOffice runs.
    std::string convert(const std::string& document, const std::function<bool()>& cancelled = {});
    // convert() on the converter's worker; `done` runs with the result on the main context of the
    // calling thread. Never blocks.
    void request(const std::string& document, std::function<void(const std::string& pdf)> done);
    // Converts ahead the documents of the canvas's Office regions (blocks; worker threads only).
    void convertCanvas(const stCnvs& canvas, const std::function<bool()>& cancelled = {});
    // Kills a conversion under way and refuses further ones (the player is ending).
    void shutdown();

    // Ends the LibreOffice processes of ours that still run with this profile (left behind by a
    // run that ended without ending them). Returns how many were ended.
    static int EndLeftovers(const std::string& profileDir);

    // Conversions run so far (tests, benchmarks).
    unsigned conversions() const { return m_conversions; }

private:
    struct Key {
        std::string path;   // absolute
        std::string entry;  // the cache file
        std::string folder;
        std::string id;     // path, size and time in one text
    };
    bool keyOf(const std::string& document, Key& key) const;
    std::string run(const Key& key, const std::function<bool()>& cancelled);
    bool prepareProfile() const;
    void pruneCache() const;

    Settings m_settings;
    std::mutex m_convertMutex;  // one LibreOffice at a time
    mutable std::mutex m_stateMutex;
    std::set<std::string> m_failed;  // Key::id of documents that could not be converted
    std::atomic<bool> m_shutdown{false};
    std::atomic<unsigned> m_conversions{0};
    GThreadPool* m_pool = nullptr;
};
