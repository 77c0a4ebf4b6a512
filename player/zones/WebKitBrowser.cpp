/*
 * Drives one WebKit view: navigate() turns an address into a URI, load() grants its origin and
 * starts it, and the handlers in WebKitBrowserSignals pass progress, failures and script messages
 * on to the callbacks in m_events. A local page is put behind m_mount and loaded by that mount's
 * URI instead of a file: one. Navigations are checked by allowed() and then by AddressRules
 * against m_ownUri, the address last given to load(). Load events are passed on only once load()
 * has set m_loadAsked. The handlers hold a bare pointer to the browser, so the destructor
 * disconnects them before it gives up the view.
 */
#include "WebKitBrowser.h"

#include "AddressRules.h"
#include "LocalMedia.h"
#include "PlayerLog.h"
#include "RefusalLog.h"
#include "WebContext.h"
#include "WebGrants.h"
#include "WebGuardMessage.h"

#include <webkit2/webkit2.h>

namespace {

// Scroll bars take no room and are not drawn; the page still scrolls by script.
constexpr const char* kNoScrollBars =
    "html { scrollbar-width: none !important; } ::-webkit-scrollbar { display: none !important; }";

std::string schemeOf(const std::string& uri)
{
    const size_t colon = uri.find(':');
    if (colon == std::string::npos)
        return {};
    std::string scheme = uri.substr(0, colon);
    for (char& c : scheme)
        c = static_cast<char>(g_ascii_tolower(c));
    return scheme;
}

}  // namespace

struct WebKitBrowserSignals {
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
    {
        auto* self = static_cast<WebKitBrowser*>(data);
        // The view may come with a load of its own under way (a spare starting its process).
        if (!self->m_loadAsked)
            return;
        if (event == WEBKIT_LOAD_STARTED) {
            // Cleared here as well as in load(), because reload() and links followed in the page
            // start loads that do not pass through load().
            self->m_failedThisLoad = false;
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            if (self->m_events.committed)
                self->m_events.committed();
        } else if (event == WEBKIT_LOAD_FINISHED && !self->m_failedThisLoad) {
            // WebKit reports a failed load as finished too; the flag set in loadFailed() keeps one
            // load from being told as both.
            if (self->m_events.finished)
                self->m_events.finished();
        }
    }

    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data)
    {
        auto* self = static_cast<WebKitBrowser*>(data);
        // A load given up for a newer one (or stopped) is no failure of the page.
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) || !self->m_loadAsked)
            return TRUE;
        self->m_failedThisLoad = true;
        if (self->m_events.failed)
            self->m_events.failed(std::string(uri ? uri : "") + ": " + (error ? error->message : ""));
        // TRUE: no error page of WebKit's own; the zone decides what shows.
        return TRUE;
    }

    static void terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
    {
        auto* self = static_cast<WebKitBrowser*>(data);
        writeDebugLog(g_szLogPrefix, " : The web process ended (%s)",
                      reason == WEBKIT_WEB_PROCESS_CRASHED          ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit"
                                                                     : "terminated");
        // Called for each of the reasons, the memory limit included; the reason itself goes only
        // to the log.
        if (self->m_events.crashed)
            self->m_events.crashed();
    }

    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data)
    {
        auto* self = static_cast<WebKitBrowser*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // A missing URI is tested as an empty string, which has no scheme and is refused. From
            // here on `uri` is therefore not null, which the calls below rely on.
            if (!self->allowed(uri ? uri : "")) {
                writeDebugLog(g_szLogPrefix, " : Web navigation refused: %s", uri ? uri : "");
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            // What the player itself loads is the page's own origin; the page goes nowhere it may
            // not reach from there.
            const AddressRules::Verdict verdict = AddressRules::judge(uri, self->m_ownUri);
            if (!verdict.allowed) {
                RefusalLog::shared().refused(self->m_view, "Web navigation", verdict.reason, uri);
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            // FALSE leaves the decision to WebKit's default, which is to go ahead.
            return FALSE;
        }
        // Anything the browser cannot show would become a download: refused.
        if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }

    static void scriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
    {
        auto* self = static_cast<WebKitBrowser*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // Only strings are passed on; a number or an object posted by the page is dropped, not
        // converted.
        if (!jsc_value_is_string(value) || !self->m_events.message)
            return;
        gchar* text = jsc_value_to_string(value);
        self->m_events.message(text);
        g_free(text);
    }

    // The web process refused a request of the page (the web guard's extension).
    static gboolean userMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer)
    {
        GVariant* body = webkit_user_message_get_parameters(message);
        // The type is checked before unpacking, because g_variant_get() needs a format that
        // matches the value. FALSE leaves other messages to WebKit.
        if (g_strcmp0(webkit_user_message_get_name(message), kWebGuardRefusedMessage) != 0 || !body ||
            !g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)")))
            return FALSE;
        const char* uri = nullptr;
        const char* why = nullptr;
        // "&s" borrows the strings from the message body, so they must not be freed or kept beyond
        // this call.
        g_variant_get(body, "(&s&s)", &uri, &why);
        RefusalLog::shared().refused(view, "Web request", why, uri);
        return TRUE;
    }

    static gboolean refusePermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer)
    {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    static gboolean refuseFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer)
    {
        webkit_file_chooser_request_cancel(request);
        return TRUE;
    }
    // With no view returned, no window is made.
    static GtkWidget* refuseWindow(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
    // Dialogs, printing, menus, notifications and full screen: handled by showing nothing.
    static gboolean handled() { return TRUE; }
};

WebKitBrowser::WebKitBrowser(const Options& options)
{
    m_view = WebContext::takeView(options.withoutGpu);
    // Served before any load, since the pages navigate() takes from disk are fetched through this
    // mount.
    m_mount.serve(m_view);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view);
    LocalMedia::addTo(content);
    if (options.hideScrollBars) {
        WebKitUserStyleSheet* sheet =
            webkit_user_style_sheet_new(kNoScrollBars, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(content, sheet);
        webkit_user_style_sheet_unref(sheet);
    }
    if (options.scriptMessages) {
        // Connected before the handler is registered, so that no message can arrive without a
        // receiver.
        g_signal_connect(content, "script-message-received::vitrel", G_CALLBACK(WebKitBrowserSignals::scriptMessage), this);
        webkit_user_content_manager_register_script_message_handler(content, "vitrel");
    }
    if (options.transparent) {
        const GdkRGBA clear = {0, 0, 0, 0};
        webkit_web_view_set_background_color(m_view, &clear);
    }
    g_signal_connect(m_view, "load-changed", G_CALLBACK(WebKitBrowserSignals::loadChanged), this);
    g_signal_connect(m_view, "load-failed", G_CALLBACK(WebKitBrowserSignals::loadFailed), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(WebKitBrowserSignals::terminated), this);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(WebKitBrowserSignals::decidePolicy), this);
    g_signal_connect(m_view, "permission-request", G_CALLBACK(WebKitBrowserSignals::refusePermission), this);
    g_signal_connect(m_view, "run-file-chooser", G_CALLBACK(WebKitBrowserSignals::refuseFileChooser), this);
    g_signal_connect(m_view, "create", G_CALLBACK(WebKitBrowserSignals::refuseWindow), this);
    g_signal_connect(m_view, "user-message-received", G_CALLBACK(WebKitBrowserSignals::userMessage), this);
    // These signals differ in their arguments but all want a gboolean back, so one handler that
    // ignores its arguments can serve them.
    for (const char* signal : {"script-dialog", "print", "context-menu", "enter-fullscreen", "show-notification"})
        g_signal_connect(m_view, signal, G_CALLBACK(WebKitBrowserSignals::handled), this);
}

WebKitBrowser::~WebKitBrowser()
{
    // The grant ends with the browser; without this the origin would stay reachable for as long as
    // the process runs.
    WebGrants::shared().remove(m_grant);
    if (!m_view)
        return;
    // Must come before the view is stopped and released: both can raise signals (a cancelled load,
    // an ended web process) that would reach a browser half destroyed.
    g_signal_handlers_disconnect_by_data(m_view, this);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(m_view);
    // The script message handler is connected to the content manager, not to the view, so it has
    // to be disconnected separately.
    g_signal_handlers_disconnect_by_data(content, this);
    webkit_web_view_stop_loading(m_view);
    WebContext::releaseView(m_view);
}

std::unique_ptr<WebBrowser> WebKitBrowser::make(const Options& options)
{
    // WebKit needs a display; zones without one have no browser.
    if (!gdk_display_get_default())
        return nullptr;
    return std::make_unique<WebKitBrowser>(options);
}

GtkWidget* WebKitBrowser::widget()
{
    return GTK_WIDGET(m_view);
}

std::string WebKitBrowser::localPath(const std::string& address)
{
    if (!address.empty() && address[0] == '/')
        return address;
    if (schemeOf(address) == "file") {
        gchar* path = g_filename_from_uri(address.c_str(), nullptr, nullptr);
        std::string result = path ? path : "";
        g_free(path);
        return result;
    }
    return {};
}

// Looks at the scheme, and for the browser's own one at the mount; whether an http or https host
// may be reached is judged afterwards in decidePolicy(). A page cannot go to a file: address, as
// that falls through to false.
bool WebKitBrowser::allowed(const std::string& uri) const
{
    const std::string scheme = schemeOf(uri);
    if (scheme == "http" || scheme == "https" || scheme == "about" || scheme == "data" || scheme == "blob")
        return true;
    // The browser's own folder, not another zone's.
    if (scheme == LocalFolders::kScheme)
        return uri.compare(0, m_mount.uri("/").size(), m_mount.uri("/")) == 0;
    return false;
}

// True means that a load was started, not that it worked: a failure is reported later through
// m_events.failed. False means that the address is of no kind handled here, and the page shown
// before stays.
bool WebKitBrowser::navigate(const std::string& address, const std::string& siteFolder)
{
    const std::string local = localPath(address);
    if (!local.empty()) {
        // A page below its site is served from the site's folder, so that what it links one
        // folder up is there; LocalFolders keeps every request inside that folder.
        // Compared as written, without "." parts or doubled separators (nothing is read from disk).
        gchar* page = g_canonicalize_filename(local.c_str(), "/");
        gchar* site = siteFolder.empty() ? nullptr : g_canonicalize_filename(siteFolder.c_str(), "/");
        const std::string pagePath = page;
        const std::string sitePath = site ? site : "";
        g_free(page);
        g_free(site);
        // The separator test keeps out folders that merely begin alike. For the site "/srv/site"
        // (9 characters), "/srv/site/a/b.html" has '/' at index 9 and is loaded as "/a/b.html";
        // "/srv/site2/b.html" has '2' there and is served from its own folder.
        if (!sitePath.empty() && sitePath != "/" && pagePath.size() > sitePath.size() + 1
            && pagePath.compare(0, sitePath.size(), sitePath) == 0 && pagePath[sitePath.size()] == '/') {
            m_mount.setFolder("/", sitePath);
            load(m_mount.uri(pagePath.substr(sitePath.size())));
            return true;
        }
        // Without a usable site the page's own folder is the root: "/media/show/page.html" is
        // served from "/media/show" as "/page.html".
        gchar* folder = g_path_get_dirname(local.c_str());
        gchar* name = g_path_get_basename(local.c_str());
        m_mount.setFolder("/", folder);
        load(m_mount.uri(std::string("/") + name));
        g_free(folder);
        g_free(name);
        return true;
    }
    const std::string scheme = schemeOf(address);
    // Narrower than allowed(): data: and blob: addresses may be opened by a page, but not asked
    // for here.
    if (scheme != "http" && scheme != "https" && scheme != "about")
        return false;
    load(address);
    return true;
}

void WebKitBrowser::load(const std::string& uri)
{
    // The page's own origin is reachable for as long as the browser shows it.
    const uint64_t previous = m_grant;
    // The new grant is added before the old one goes, so loading the same origin again leaves no
    // moment in which the guard's thread finds it ungranted. For a URI that is not http or https
    // the id is 0, and removing 0 does nothing.
    m_grant = WebGrants::shared().add(uri);
    WebGrants::shared().remove(previous);
    // Set before the load starts, because decidePolicy() judges this very load, and later the
    // page's links and redirects, against it.
    m_ownUri = uri;
    m_loadAsked = true;
    m_failedThisLoad = false;
    webkit_web_view_load_uri(m_view, uri.c_str());
}

void WebKitBrowser::stop()
{
    // The load given up this way arrives in loadFailed() as cancelled and is not reported as a
    // failure.
    webkit_web_view_stop_loading(m_view);
}

void WebKitBrowser::reload()
{
    // Keeps the grant and m_ownUri of the last load(), so the page is judged by the same rules as
    // before.
    webkit_web_view_reload(m_view);
}

bool WebKitBrowser::busy() const
{
    // Not filtered by m_loadAsked as the load events are, so it can be true for a load that the
    // view came with.
    return webkit_web_view_is_loading(m_view);
}

void WebKitBrowser::setZoom(double level)
{
    webkit_web_view_set_zoom_level(m_view, level);
}

void WebKitBrowser::setBackgroundColor(uint32_t rgb)
{
    // The top byte of `rgb` is ignored and alpha is 1, so this also ends the transparency set in
    // the constructor. 0xFF8000 gives red 1.0, green 128/255 (about 0.5) and blue 0.
    const GdkRGBA colour = {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1.0};
    webkit_web_view_set_background_color(m_view, &colour);
}

void WebKitBrowser::runScript(const std::string& script)
{
    // Runs asynchronously in the page's own script world, so it sees the page's variables. With no
    // callback given, its result and any script error are dropped. The length -1 means that the
    // text ends at its first NUL.
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}
