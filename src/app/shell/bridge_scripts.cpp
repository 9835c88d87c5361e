/*
 * Two scripts carry calls, answers and events between the page and the native message handler.
 * They meet only through custom events on the document, whose details are JSON text, so the event
 * names and message shapes in both must change together. A call goes out from the first script
 * with an id, the second posts it to the native side, and the answer envelope returns under the
 * same id to settle the waiting promise. Native events travel the other way, through the second
 * script to the page's handlers.
 */
#include "app/shell/bridge_scripts.h"

namespace qm::app::shell {

// Defines the frozen object with invoke and listen; a second run finds it and stops. A call is
// stored before it is dispatched, so its reply finds the entry, and an event that nobody cancels
// means no bridge took it, which rejects the promise. Raw bytes are announced by a flag, with
// empty arguments in their place. A handler is added before the native side is asked, so no early
// event is missed, and dropped again if the request fails. Listeners run from a copy of the set,
// so one may unsubscribe during delivery.
const std::string_view kPageWorldScript = R"js((() => {
  'use strict';
  if (window.__QUENLOW_BRIDGE__) return;
  const CALL = 'quenlow-bridge:call';
  const REPLY = 'quenlow-bridge:reply';
  const EVENT = 'quenlow-bridge:event';
  const pending = new Map();
  const handlers = new Map();
  let nextCall = 1;

  document.addEventListener(REPLY, (e) => {
    let reply;
    try { reply = JSON.parse(e.detail); } catch { return; }
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    let answer;
    try { answer = JSON.parse(reply.envelope); } catch (error) { call.reject(String(error)); return; }
    if (answer.ok) call.resolve(answer.value); else call.reject(answer.error);
  });

  document.addEventListener(EVENT, (e) => {
    let message;
    try { message = JSON.parse(e.detail); } catch { return; }
    const listeners = handlers.get(message[0]);
    if (!listeners) return;
    let payload;
    try { payload = JSON.parse(message[1]); } catch { return; }
    for (const listener of [...listeners]) {
      try { listener(payload); } catch (error) { console.error(error); }
    }
  });

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      let detail;
      try {
        detail = JSON.stringify({ id, cmd: String(cmd), args: bytes ? {} : (args ?? {}), bytes });
      } catch (error) {
        reject(String(error));
        return;
      }
      pending.set(id, { resolve, reject });
      const taken = !document.dispatchEvent(new CustomEvent(CALL, { detail, cancelable: true }));
      if (!taken) {
        pending.delete(id);
        reject('desktop bridge is not available');
      }
    });
  }

  // Resolves once the native side has the subscription, so an event sent
  // right after the caller's await reaches the handler.
  function listen(event, handler) {
    const name = String(event);
    let listeners = handlers.get(name);
    if (!listeners) handlers.set(name, listeners = new Set());
    const listener = (payload) => handler(payload);
    listeners.add(listener);
    const drop = () => {
      listeners.delete(listener);
      if (listeners.size === 0 && handlers.get(name) === listeners) handlers.delete(name);
    };
    return invoke('plugin:event|listen', { event: name }).then((eventId) => {
      let active = true;
      return () => {
        if (!active) return;
        active = false;
        drop();
        invoke('plugin:event|unlisten', { event: name, eventId }).catch(() => {});
      };
    }, (error) => {
      drop();
      throw error;
    });
  }

  Object.defineProperty(window, '__QUENLOW_BRIDGE__', {
    value: Object.freeze({ invoke, listen }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)js";

// Works only in the top frame of the application's own origin. preventDefault must run before the
// call listener returns, since the page reads the result of its dispatch at once. A failed post is
// turned into an envelope with ok false, so the page sees one answer shape. The theme is told when
// the document is ready and when it changes; a repeated value is not sent. The payload given to
// the deliver function must be JSON text such as {"a":1}, not an object, because the page parses
// it again.
const std::string_view kBridgeWorldScript = R"js((() => {
  'use strict';
  if (window.top !== window || location.protocol !== 'app:' || location.host !== 'localhost') return;
  const handler = window.webkit.messageHandlers.quenlow;
  const reply = (id, envelope) => document.dispatchEvent(new CustomEvent('quenlow-bridge:reply', {
    detail: JSON.stringify({ id, envelope }),
  }));

  document.addEventListener('quenlow-bridge:call', (e) => {
    let call;
    try { call = JSON.parse(e.detail); } catch { return; }
    if (typeof call.id !== 'number' || typeof call.cmd !== 'string') return;
    e.preventDefault();
    handler.postMessage(JSON.stringify({ cmd: call.cmd, args: call.args, bytes: call.bytes === true }))
      .then((envelope) => reply(call.id, envelope),
            (error) => reply(call.id, JSON.stringify({ ok: false, error: String(error) })));
  });

  // The page's theme is the class "dark" on its root element. The window
  // keeps a copy, to open in the page's colour before the page runs.
  const themeHandler = window.webkit.messageHandlers.quenlowTheme;
  let toldTheme = null;
  const tellTheme = () => {
    const theme = document.documentElement.classList.contains('dark') ? 'dark' : 'light';
    if (theme === toldTheme) return;
    toldTheme = theme;
    themeHandler.postMessage(theme);
  };
  new MutationObserver(tellTheme).observe(document.documentElement, {
    attributes: true, attributeFilter: ['class'],
  });
  document.addEventListener('DOMContentLoaded', tellTheme, { once: true });

  window.__quenlowDeliver = (event, payload) => {
    document.dispatchEvent(new CustomEvent('quenlow-bridge:event', {
      detail: JSON.stringify([event, payload]),
    }));
  };
})();
)js";

}  // namespace qm::app::shell
