// Typed terminal input in order. The back end runs every command as a task of
// its own, so two terminal_write calls in flight may reach the session in either
// order. Per session one write is in flight; what is typed meanwhile is merged
// and sent as one write once the previous one has settled.

type Write = (sessionId: string, data: string) => Promise<unknown>;

export type TerminalInput = (sessionId: string, data: string) => void;

export function createTerminalInput(write: Write): TerminalInput {
  const pending = new Map<string, string>();
  const busy = new Set<string>();

  const flush = (sessionId: string) => {
    const data = pending.get(sessionId);
    if (data === undefined) {
      busy.delete(sessionId);
      return;
    }
    pending.delete(sessionId);
    busy.add(sessionId);
    // A failed write is dropped silently, as typing into a terminal whose
    // session failed to start is; what follows is still sent.
    write(sessionId, data).then(
      () => flush(sessionId),
      () => flush(sessionId),
    );
  };

  return (sessionId, data) => {
    if (!data) return;
    pending.set(sessionId, (pending.get(sessionId) ?? "") + data);
    if (!busy.has(sessionId)) flush(sessionId);
  };
}
