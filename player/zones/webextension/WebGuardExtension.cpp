// The web guard in each web process: every request of a page (its sub-resources, fetches, forms,
// media, beacons, frames, and each redirect) is judged by AddressRules before it leaves the
// process, against the origin of the document in the page's main frame. A refused request is
// cancelled and told to the player's view, which logs it. What does not pass through here
// (WebSockets, host names, the PC's own addresses) is judged at connection (WebGuardProxy).

#include "AddressRules.h"
#include "WebGuardMessage.h"

#include <webkit2/webkit-web-extension.h>

namespace {

gboolean sendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirectedFrom, gpointer)
{
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri)
        return FALSE;
    std::string origin;
    if (redirectedFrom) {
        // A redirect keeps to what the origin that sent it may reach.
        const char* from = webkit_uri_response_get_uri(redirectedFrom);
        origin = from ? from : "";
    } else {
        // The main frame's own load: the player's view decides on it (its navigation policy).
        const char* loading = webkit_web_page_get_uri(page);
        if (loading && g_strcmp0(loading, uri) == 0)
            return FALSE;
        // The document now in the main frame (the page's own address moves to the next one as
        // soon as it starts loading, while the old document still runs).
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        WebKitFrame* frame = webkit_web_page_get_main_frame(page);
        G_GNUC_END_IGNORE_DEPRECATIONS
        const char* document = frame ? webkit_frame_get_uri(frame) : nullptr;
        origin = document ? document : "";
    }
    const AddressRules::Verdict verdict = AddressRules::judge(uri, origin);
    if (verdict.allowed)
        return FALSE;
    GVariant* body = g_variant_new("(ss)", uri, verdict.reason.c_str());
    WebKitUserMessage* message = webkit_user_message_new(kWebGuardRefusedMessage, body);
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
    return TRUE;
}

void pageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer)
{
    g_signal_connect(page, "send-request", G_CALLBACK(sendRequest), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension)
{
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
}
