// Host names of the program's servers: the build settings VELMORA_PRIMARY_SERVER and
// VELMORA_CATALOGUE_SERVER that the back end uses too (vite.config.ts puts them in).
declare const __VELMORA_PRIMARY_SERVER__: string;
declare const __VELMORA_CATALOGUE_SERVER__: string;
