// The product version, taken at build time from the project line of the top
// CMakeLists.txt (vite.config.ts), so the page and the back end always agree.
declare const __APP_VERSION__: string;

export const APP_VERSION: string = __APP_VERSION__;
