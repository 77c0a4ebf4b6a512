/*
 * Builds a page script as text and registers it with a web view's content manager; the rest
 * happens inside the page. There an error event of a media element leads to a fetch of the same
 * address, and the fetched blob becomes the element's new source. Two weak maps keyed by element
 * hold the address last tried and the blob URL in use.
 */
#include "LocalMedia.h"

#include "LocalFolders.h"

#include <webkit2/webkit2.h>

#include <string>

namespace {

// A media element (or one of its <source> children) that failed on an address of the local
// scheme is given the clip as a blob: once per address, the blob before it released.
std::string script()
{
    // Error events of media do not bubble, so the listener captures them (the final true). A
    // missing Content-Length counts as 0 and passes the first test, so blob.size is tested as
    // well.
    return std::string(R"JS((() => {
  const scheme = ')JS") + LocalFolders::kScheme + R"JS(:';
  const maxBytes = )JS" + std::to_string(LocalMedia::kMaxClipMb) + R"JS( * 1024 * 1024;
  const tried = new WeakMap();
  const blobs = new WeakMap();
  document.addEventListener('error', (event) => {
    let media = event.target;
    let address = '';
    if (media instanceof HTMLSourceElement) {
      address = media.src;
      media = media.parentElement;
    } else if (media instanceof HTMLMediaElement) {
      address = media.currentSrc || media.src;
    }
    if (!(media instanceof HTMLMediaElement) || !address.startsWith(scheme) || tried.get(media) === address)
      return;
    tried.set(media, address);
    fetch(address).then((response) => {
      const length = Number(response.headers.get('Content-Length') || 0);
      if (!response.ok || length > maxBytes)
        throw new Error('not played: ' + address);
      return response.blob();
    }).then((blob) => {
      if (blob.size > maxBytes)
        throw new Error('not played: ' + address);
      const old = blobs.get(media);
      const url = URL.createObjectURL(blob);
      blobs.set(media, url);
      media.src = url;
      if (old)
        URL.revokeObjectURL(old);
    }).catch((error) => console.warn(String(error)));
  }, true);
})();)JS";
}

}  // namespace

void LocalMedia::addTo(WebKitUserContentManager* content)
{
    const std::string source = script();
    // Injected at document start, the listener is in place before an element of the page can fail.
    WebKitUserScript* user = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user);
    webkit_user_script_unref(user);
}
