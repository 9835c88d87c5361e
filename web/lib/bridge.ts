// The desktop shell's bridge between the page and the native side. The shell (and
// the end-to-end harness) defines this object on the window before the page runs.

export interface QuenlowBridge {
  /** Calls a back-end command or a granted plug-in operation ("plugin:<name>|<op>").
   *  Resolves with the answer's JSON value; rejects with the error value itself (a string, never an Error). */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to an event sent to window `main`; returns a function that unsubscribes. */
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __QUENLOW_BRIDGE__?: QuenlowBridge;
  }
}

export function getBridge(): QuenlowBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__QUENLOW_BRIDGE__;
}
