// Offline shell of the browser studio: keeps the page and its scripts, styles, fonts and
// catalogue so the studio opens without a network. Model files have their own bounded store.
const CACHE = "velmora-studio-shell-v1";
const PAGE = "./index.html";
const scope = new URL(self.registration.scope);
const pageUrl = new URL(PAGE, scope).href;

self.addEventListener("install", (event) => {
  event.waitUntil(
    caches
      .open(CACHE)
      .then((cache) => cache.add(PAGE))
      .catch(() => {})
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener("activate", (event) => {
  event.waitUntil(self.clients.claim());
});

function relativePath(url) {
  return url.pathname.slice(scope.pathname.length);
}

function isShellAsset(path) {
  return /^assets\/[^/]+\.(js|css|woff2)$/.test(path) || path === "catalog.json" || path === "local-props.json";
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
  const stored = await cache.match(request);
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
  if (path === "catalog.json" || path === "local-props.json") {
    event.respondWith(networkFirst(request, request, () => true));
  } else {
    event.respondWith(cacheFirst(request));
  }
});
