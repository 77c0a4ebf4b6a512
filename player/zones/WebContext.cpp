#include "WebContext.h"

#include "LocalFolders.h"
#include "PlayerLog.h"

#include <webkit2/webkit2.h>

#include <string>

namespace {

// The first language of the user's locale as a BCP 47 tag ("de_AT.UTF-8" -> "de-AT"); "en-US"
// for the C locale. Scripts (the Flash engine among them) fail on a language tag like "c".
std::string languageTag()
{
    for (const gchar* const* name = g_get_language_names(); *name; ++name) {
        std::string tag = *name;
        tag = tag.substr(0, tag.find_first_of(".@"));
        if (tag.empty() || tag == "C" || tag == "POSIX")
            continue;
        for (char& c : tag)
            if (c == '_')
                c = '-';
        return tag;
    }
    return "en-US";
}

void cancelDownload(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    WebKitURIRequest* request = webkit_download_get_request(download);
    writeDebugLog(g_szLogPrefix, " : Download refused: %s", request ? webkit_uri_request_get_uri(request) : "");
    webkit_download_cancel(download);
}

}  // namespace

WebKitWebContext* WebContext::get()
{
    static WebKitWebContext* context = [] {
        WebKitWebContext* made = webkit_web_context_new_ephemeral();
        webkit_web_context_set_sandbox_enabled(made, TRUE);
        webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        const std::string language = languageTag();
        const gchar* languages[] = {language.c_str(), nullptr};
        webkit_web_context_set_preferred_languages(made, languages);
        LocalFolders::registerOn(made);
        g_signal_connect(made, "download-started", G_CALLBACK(cancelDownload), nullptr);
        return made;
    }();
    return context;
}
