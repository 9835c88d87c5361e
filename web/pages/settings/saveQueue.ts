// The settings page's one queue of writes: each starts only when the one
// before it has settled, whether that succeeded or failed, and its caller gets
// the result of its own write. Every save loads the configuration afresh, so
// two saves that overlapped would each write back what the other had not seen.

export type SaveQueue = <T>(task: () => Promise<T>) => Promise<T>;

export function createSaveQueue(): SaveQueue {
  let tail: Promise<unknown> = Promise.resolve();
  return <T>(task: () => Promise<T>): Promise<T> => {
    const run = tail.then(task);
    tail = run.then(
      () => undefined,
      () => undefined,
    );
    return run;
  };
}
