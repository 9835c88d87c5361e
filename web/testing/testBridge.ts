// A fake back end on the page's bridge for each test of the file, with the
// file's timers faked and its expected console output kept quiet; all undone
// after each test. Ask for it before freshRootPerTest(), so that the root is
// taken down while the bridge is still there.
import { afterEach, beforeEach, vi } from "vitest";
import { type CommandAnswer, type CommandArgs, type CommandName, isCommandName } from "../lib/commands";
import type { EnvironmentStatus } from "../lib/types";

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

/** The page's listeners of back-end events on the fake bridge, emptied before each test. */
const listeners = new Map<string, Set<(payload: unknown) => void>>();

// The bridge under the typed back end: the calls of the running test, in their order, emptied before each test.
function fakeBridgePerTest(options: FakeBridgeOptions): BridgeCall[] {
  const calls: BridgeCall[] = [];
  beforeEach(() => {
    listeners.clear();
    vi.useFakeTimers({ toFake: options.fakeTimers });
    for (const method of options.quiet) vi.spyOn(console, method).mockImplementation(() => undefined);
    calls.length = 0;
    window.__QUENLOW_BRIDGE__ = {
      invoke: async (cmd, args = {}) => {
        calls.push({ cmd, args });
        return options.answer(cmd, args);
      },
      listen: async (event, handler) => {
        let heard = listeners.get(event);
        if (!heard) listeners.set(event, (heard = new Set()));
        heard.add(handler);
        return () => heard.delete(handler);
      },
    };
  });
  afterEach(() => {
    delete window.__QUENLOW_BRIDGE__;
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
  return calls;
}

/** A command's answer in a test: its arguments as the page sent them, its answer as the back end types it. */
export type CommandHandler<C extends CommandName> = (
  args: CommandArgs<C>,
) => CommandAnswer<C> | Promise<CommandAnswer<C>>;

export type CommandHandlers = { [C in CommandName]?: CommandHandler<C> };

/** Desktop shell operations ("plugin:shell|open"), which are no commands of the table. */
export type PluginHandlers = Record<`plugin:${string}`, (args: Record<string, unknown>) => unknown>;

export interface FakeBackend {
  /** The calls of the running test, in their order. */
  readonly calls: BridgeCall[];
  /** The running test's answers, set afresh from the defaults before each test; a test may replace any. */
  handlers: CommandHandlers;
  plugins: PluginHandlers;
  count(cmd: CommandName | `plugin:${string}`): number;
  /** The arguments of every call of one command, typed as the table types them. */
  argsOf<C extends CommandName>(cmd: C): Array<CommandArgs<C>>;
  /** Sends a back-end event to the page's listeners of it. */
  emit(event: string, payload: unknown): void;
}

function isPlugin(name: string): name is `plugin:${string}` {
  return name.startsWith("plugin:");
}

/**
 * The typed form of fakeBridgePerTest: one handler per command, checked against
 * the command table. A command without a handler fails as the back end fails an
 * unknown one.
 */
export function fakeBackendPerTest(
  options: Omit<FakeBridgeOptions, "answer"> & {
    defaults?: () => CommandHandlers;
    plugins?: () => PluginHandlers;
  },
): FakeBackend {
  const backend: FakeBackend = {
    calls: [],
    handlers: {},
    plugins: {},
    count: (cmd) => backend.calls.filter((call) => call.cmd === cmd).length,
    argsOf: <C extends CommandName>(cmd: C) =>
      backend.calls.filter((call) => call.cmd === cmd).map((call) => argumentsOf(cmd, call.args)),
    emit: (event, payload) => {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
    },
  };
  beforeEach(() => {
    backend.handlers = options.defaults?.() ?? {};
    backend.plugins = options.plugins?.() ?? {};
  });
  const calls = fakeBridgePerTest({
    ...options,
    answer: (cmd, args) => {
      if (isPlugin(cmd) && backend.plugins[cmd]) return backend.plugins[cmd](args);
      if (isCommandName(cmd)) {
        const handler = handlerOf(backend.handlers, cmd);
        if (handler) return handler(args);
      }
      throw `Command ${cmd} not found`;
    },
  });
  Object.defineProperty(backend, "calls", { get: () => calls });
  return backend;
}

// The bridge hands the page's arguments over as a plain record; the page built
// them with invoke_command, which types them from the same table. This is the
// one place where the record is read back as that type.
function argumentsOf<C extends CommandName>(_cmd: C, args: Record<string, unknown>): CommandArgs<C> {
  return args as CommandArgs<C>;
}

function handlerOf<C extends CommandName>(
  handlers: CommandHandlers,
  cmd: C,
): ((args: Record<string, unknown>) => unknown) | undefined {
  const handler: CommandHandler<C> | undefined = handlers[cmd];
  return handler && ((args) => handler(argumentsOf(cmd, args)));
}

/** A machine with Node and OpenClaw installed and set up: the environment check's answer. */
export const installedEnvironment: EnvironmentStatus = {
  node_installed: true,
  node_version: "v24.24.0",
  node_version_ok: true,
  openclaw_installed: true,
  openclaw_version: "2026.5.7",
  config_dir_exists: true,
  ready: true,
  os: "linux",
};
