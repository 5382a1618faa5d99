#pragma once
// Large raw answers handed to the page as a sealed memory file through the web-process
// extension, instead of being copied through the custom-scheme response.
#include <functional>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace velmora::shell {

// Points the web context at the extension's directory beside the program, when it is there.
void load_raw_answer_extension(WebKitWebContext* context);

struct SharedRawAnswer {
  std::string id;     // set: the page's dispatcher holds the bytes under this id
  std::string bytes;  // otherwise: the answer, to be sent in the response as usual
};

// Any thread. Moves the bytes into a sealed memory file (freeing the string), offers it to
// the page of the request's web view, then calls done on the main thread. Every failure
// ends in done with the bytes, so the answer is never lost.
void share_raw_answer(WebKitURISchemeRequest* request, std::string bytes, std::function<void(SharedRawAnswer)> done);

}  // namespace velmora::shell
