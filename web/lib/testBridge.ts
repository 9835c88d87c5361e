// A fake back end on the page's bridge for each test of the file, with the
// file's timers faked and its expected console output kept quiet; all undone
// after each test. Ask for it before freshRootPerTest(), so that the root is
// taken down while the bridge is still there.
import { afterEach, beforeEach, vi } from "vitest";

export interface BridgeCall {
  cmd: string;
  args: Record<string, unknown>;
}

export interface FakeBridgeOptions {
  /** Answers a command; what it throws is the command's error. */
  answer: (cmd: string, args: Record<string, unknown>) => unknown;
  /** The timer functions the tests advance by hand. */
  fakeTimers: NonNullable<NonNullable<Parameters<typeof vi.useFakeTimers>[0]>["toFake"]>;
  /** The console methods that the code under test writes to. */
  quiet: Array<"log" | "warn" | "error">;
}

/** The calls of the running test, in their order; emptied before each test. */
export function fakeBridgePerTest(options: FakeBridgeOptions): BridgeCall[] {
  const calls: BridgeCall[] = [];
  beforeEach(() => {
    vi.useFakeTimers({ toFake: options.fakeTimers });
    for (const method of options.quiet) vi.spyOn(console, method).mockImplementation(() => undefined);
    calls.length = 0;
    window.__QUENLOW_BRIDGE__ = {
      invoke: async (cmd, args = {}) => {
        calls.push({ cmd, args });
        return options.answer(cmd, args);
      },
      listen: async () => () => undefined,
    };
  });
  afterEach(() => {
    delete window.__QUENLOW_BRIDGE__;
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
  return calls;
}
