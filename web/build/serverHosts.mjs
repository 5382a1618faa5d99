// The servers' host names are build settings shared with the back end (the Makefile passes them to
// both); these defaults equal CMake's. Every Vite build of the pages defines them the same way.
export function serverHostDefines(env = process.env) {
  return {
    __VELMORA_PRIMARY_SERVER__: JSON.stringify(env.VELMORA_PRIMARY_SERVER || "velmora.app"),
    __VELMORA_CATALOGUE_SERVER__: JSON.stringify(env.VELMORA_CATALOGUE_SERVER || "catalog.velmora.app"),
  };
}
