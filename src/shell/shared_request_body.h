#pragma once
// Large raw request bodies that the page handed over as sealed memory files through the
// web-process extension, held by the shell until the request that names them arrives.
#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace velmora::shell {

// Main thread. Takes the bodies the view's own pages offer from now on.
void accept_shared_bodies(WebKitWebView* view);

// Main thread. The body this view offered under the id, given out once; nullopt when there is
// none (never offered, taken already, waited too long, or offered by another view).
std::optional<std::string> take_shared_body(WebKitWebView* view, std::string_view id);

}  // namespace velmora::shell
