#pragma once
// The page's side of large request bodies handed to the shell through shared memory.
#include <webkit2/webkit-web-extension.h>

// Gives every program page the function that offers a body to the shell.
void install_shared_bodies(WebKitWebExtension* extension);
