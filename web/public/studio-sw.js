// Offline shell of the browser studio: holds the page, every script, style sheet and font of its
// build and the brand images, and the catalogue with the server's index of what it delivers, from its install, so
// the studio opens without a network whatever the page fetched before. Model files have their own
// bounded store.
// The build writes the list and its version: `self.STUDIO_SHELL = { version, files }`.
importScripts("./studio-sw-files.js");

const CACHE_PREFIX = "velmora-studio-shell-";
const CACHE = CACHE_PREFIX + self.STUDIO_SHELL.version;
const PAGE = "./index.html";
const scope = new URL(self.registration.scope);
const pageUrl = new URL(PAGE, scope).href;
// The page shows only the catalogue items this index lists: without it the catalogue is empty.
const SERVER_INDEX = "velmora/catalog/v2/components.json";

// A file that cannot be fetched fails the install: the previous shell, if any, stays in charge
// rather than a new one that would be missing part of its build offline.
self.addEventListener("install", (event) => {
  event.waitUntil(
    caches
      .open(CACHE)
      .then((cache) =>
        cache.addAll(self.STUDIO_SHELL.files).then(() =>
          // The index belongs to the server, not the build: one the server cannot give now is
          // stored by the page's next read of it instead of failing the install.
          cache.add(SERVER_INDEX).catch(() => {}),
        ),
      )
      .then(() => self.skipWaiting()),
  );
});

// The shells of earlier builds go once this one is in charge.
self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((name) => name.startsWith(CACHE_PREFIX) && name !== CACHE).map((name) => caches.delete(name))))
      .then(() => self.clients.claim()),
  );
});

function relativePath(url) {
  return url.pathname.slice(scope.pathname.length);
}

function isShellAsset(path) {
  return /^assets\/[^/]+\.(js|css|woff2)$/.test(path) || /^brand\/[^/]+\.(svg|png)$/.test(path) || isCatalogue(path);
}

function isCatalogue(path) {
  return path === "catalog.json" || path === "local-props.json" || path === SERVER_INDEX;
}

// The page is stored only when it is the studio page itself and the answer really is HTML, so a
// navigation to some other page below the scope (or an error page) never replaces it.
function isStudioPage(url) {
  const path = relativePath(url);
  return path === "" || path === "index.html";
}

function isHtml(response) {
  return (response.headers.get("Content-Type") || "").toLowerCase().startsWith("text/html");
}

async function networkFirst(request, storeKey, shouldStore) {
  const cache = await caches.open(CACHE);
  try {
    const response = await fetch(request);
    if (response.ok && shouldStore(response)) {
      await cache.put(storeKey, response.clone()).catch(() => {});
    }
    return response;
  } catch (error) {
    const stored = await cache.match(storeKey);
    if (stored) return stored;
    throw error;
  }
}

async function cacheFirst(request) {
  const cache = await caches.open(CACHE);
  // The page asks for its icon with a version query; the shell holds the build's one copy.
  const stored = await cache.match(request, { ignoreSearch: true });
  if (stored) return stored;
  const response = await fetch(request);
  if (response.ok) await cache.put(request, response.clone()).catch(() => {});
  return response;
}

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET") return;
  const url = new URL(request.url);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  const path = relativePath(url);

  if (request.mode === "navigate") {
    event.respondWith(networkFirst(request, pageUrl, (response) => isStudioPage(url) && isHtml(response)));
    return;
  }
  if (!isShellAsset(path)) return;
  if (isCatalogue(path)) {
    event.respondWith(networkFirst(request, request, () => true));
  } else {
    event.respondWith(cacheFirst(request));
  }
});
