#include "WebContext.h"

#include "LocalFolders.h"
#include "PlayerLog.h"
#include "WebGrants.h"
#include "WebGuardProxy.h"
#include "platform/OwnFiles.h"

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

// A view kept ready, its process started on "about:blank". One for each way of drawing, as a
// view's process is made for it.
struct SpareView {
    WebKitWebView* view = nullptr;
    guint pending = 0;  // the idle source that makes the next one
};

SpareView& spare(bool software)
{
    static SpareView held[2];
    return held[software ? 1 : 0];
}

SpareView* spareOf(WebKitWebView* view)
{
    for (bool software : {false, true})
        if (spare(software).view == view)
            return &spare(software);
    return nullptr;
}

WebKitWebView* newView(bool software)
{
    // Scripts run, but no window opens and no local file is read through file: URLs; nothing of
    // a page is kept for later.
    WebKitSettings* settings = webkit_settings_new();
    g_object_set(settings, "enable-javascript", TRUE, "javascript-can-open-windows-automatically", FALSE,
                 "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
                 "enable-developer-extras", FALSE, "enable-page-cache", FALSE, "enable-media-stream", FALSE,
                 "enable-webrtc", FALSE, "media-playback-requires-user-gesture", FALSE, nullptr);
    if (software)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Nobody touches a signage screen: a page's media start by themselves, sound on too (WebKit's
    // own default holds back those with sound until a click that never comes).
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", WebContext::get(), "settings",
                                              settings, "user-content-manager", content, "website-policies", policies,
                                              nullptr));
    g_object_unref(policies);
    g_object_ref_sink(view);
    g_object_unref(content);
    g_object_unref(settings);
    return view;
}

void spareProcessEnded(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer)
{
    // A spare without its process saves nothing: it is made again when a view is next taken.
    SpareView* held = spareOf(view);
    if (!held)
        return;
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(spareProcessEnded), nullptr);
    held->view = nullptr;
    WebContext::releaseView(view);
}

void collectChild(GtkWidget* child, gpointer list)
{
    auto* children = static_cast<GList**>(list);
    *children = g_list_prepend(*children, child);
}

gboolean makeSpare(gpointer data)
{
    const bool software = GPOINTER_TO_INT(data) != 0;
    SpareView& held = spare(software);
    held.pending = 0;
    if (held.view)
        return G_SOURCE_REMOVE;
    held.view = newView(software);
    g_signal_connect(held.view, "web-process-terminated", G_CALLBACK(spareProcessEnded), nullptr);
    webkit_web_view_load_uri(held.view, "about:blank");
    return G_SOURCE_REMOVE;
}

struct MemoryLimit {
    unsigned megabytes = WebContext::kMemoryLimitMb;
    double checkSeconds = WebContext::kMemoryCheckSeconds;
};

MemoryLimit& memoryLimit()
{
    static MemoryLimit limit;
    return limit;
}

WebKitMemoryPressureSettings* memoryPressure()
{
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, memoryLimit().megabytes);
    // Each threshold must stay beyond the one before it as it is set.
    webkit_memory_pressure_settings_set_strict_threshold(settings, 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(settings, 1.0);
    webkit_memory_pressure_settings_set_poll_interval(settings, memoryLimit().checkSeconds);
    return settings;
}

// Every connection of the context's network process goes through the web guard's proxy. Without
// it no page reaches the network at all (a proxy address that nothing answers).
void guardConnections(WebKitWebContext* context)
{
    static WebGuardProxy* proxy = [] {
        auto* made = new WebGuardProxy(WebGrants::shared());
        if (!made->start()) {
            writeDebugLog(g_szLogPrefix, " : The web guard cannot listen: web pages reach no network");
            delete made;
            return static_cast<WebGuardProxy*>(nullptr);
        }
        return made;
    }();
    const std::string uri = proxy ? proxy->uri() : "socks5://127.0.0.1:1";
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(uri.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
}

void loadGuardExtension(WebKitWebContext* context)
{
    const std::string folder = platform::OwnFiles::find("webextensions", [](const std::string& path) {
        return g_file_test((path + "/libvitrel-webguard.so").c_str(), G_FILE_TEST_IS_REGULAR);
    });
    if (folder.empty()) {
        writeDebugLog(g_szLogPrefix, " : The web guard's extension is missing: web requests are judged at connection only");
        return;
    }
    webkit_web_context_set_web_extensions_directory(context, folder.c_str());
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
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
        WebKitMemoryPressureSettings* pressure = memoryPressure();
        auto* made = WEBKIT_WEB_CONTEXT(
            g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", pressure, nullptr));
        webkit_memory_pressure_settings_free(pressure);
        g_object_unref(data);
        webkit_web_context_set_sandbox_enabled(made, TRUE);
        loadGuardExtension(made);
        guardConnections(made);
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

void WebContext::setMemoryLimit(unsigned megabytes, double checkSeconds)
{
    memoryLimit() = {megabytes, checkSeconds};
}

void WebContext::releaseView(WebKitWebView* view)
{
    if (!view)
        return;
    // A web process serves one view; a page stuck in a script would not hear that its view went.
    webkit_web_view_terminate_web_process(view);
    GtkWidget* widget = GTK_WIDGET(view);
    if (GtkWidget* parent = gtk_widget_get_parent(widget))
        gtk_container_remove(GTK_CONTAINER(parent), widget);
    // A view keeps internal children of its own (the text view that reads key bindings) that
    // destroying it leaves parented to it, and so alive for good: some 20 KB for every view made.
    // They are taken off first, so that they go with the view.
    GList* all = nullptr;
    GList* own = nullptr;
    gtk_container_forall(GTK_CONTAINER(view), collectChild, &all);
    gtk_container_foreach(GTK_CONTAINER(view), collectChild, &own);
    for (GList* child = all; child; child = child->next)
        if (!g_list_find(own, child->data))
            gtk_widget_unparent(GTK_WIDGET(child->data));
    g_list_free(all);
    g_list_free(own);
    gtk_widget_destroy(widget);
    g_object_unref(view);
}

WebKitWebView* WebContext::takeView(bool software)
{
    SpareView& held = spare(software);
    // A spare whose process is still starting is ahead of a new view all the same.
    WebKitWebView* view = held.view;
    if (view) {
        g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(spareProcessEnded), nullptr);
        held.view = nullptr;
    } else {
        view = newView(software);
    }
    // The next one is made once the pages starting now have had the main loop.
    if (!held.view && !held.pending)
        held.pending = g_idle_add_full(G_PRIORITY_LOW, makeSpare, GINT_TO_POINTER(software ? 1 : 0), nullptr);
    return view;
}
