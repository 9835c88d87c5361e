// The desktop shell's bridge between the page and the native side. The shell (and
// the end-to-end harness) defines this object on the window before the page runs.

export interface QuenlowBridge {
  /** Calls a back-end command or a granted plug-in operation ("plugin:<name>|<op>").
   *  Resolves with the answer's JSON value; rejects with the error value itself (a string, never an Error). */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to an event sent to window `main`. Resolves, with a function that
   *  unsubscribes, once the native side has the subscription: an event sent after
   *  that reaches the handler. Rejects with the error value when it could not subscribe. */
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __QUENLOW_BRIDGE__?: QuenlowBridge;
  }
}

export function getBridge(): QuenlowBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__QUENLOW_BRIDGE__;
}
