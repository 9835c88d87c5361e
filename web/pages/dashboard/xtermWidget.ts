// The terminal widget's code and style, fetched by the terminal card once the
// dashboard is on screen: xterm is the heaviest module of the page, and the
// cards above it need none of it.

export { FitAddon } from "@xterm/addon-fit";
export { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
