import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { logStore } from "../../lib/logStore";
import { fakeBackendPerTest } from "../../testing/testBridge";
import {
  browserSocketDeps,
  CONNECT_TIMEOUT_MS,
  connectGateway,
  dreamingFromPayload,
  type GatewaySocketDeps,
  gatewaySocketUrl,
  readLiveDreamingStatus,
  type SocketLike,
} from "./gatewaySocket";

// A socket whose gateway side the test plays: it sees the frames sent and sends its own.
class FakeSocket implements SocketLike {
  readyState = 0;
  sent: Array<Record<string, unknown>> = [];
  closedByClient = false;
  onopen: SocketLike["onopen"] = null;
  onmessage: SocketLike["onmessage"] = null;
  onerror: SocketLike["onerror"] = null;
  onclose: SocketLike["onclose"] = null;
  constructor(readonly url: string) {}
  send(data: string) {
    this.sent.push(JSON.parse(data) as Record<string, unknown>);
  }
  close() {
    this.closedByClient = true;
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  frame(value: unknown) {
    this.onmessage?.({ data: typeof value === "string" ? value : JSON.stringify(value) });
  }
  challenge(nonce: unknown = "nonce-1") {
    this.open();
    this.frame({ type: "event", event: "connect.challenge", payload: { nonce } });
  }
  answer(id: unknown, ok: boolean, body: unknown) {
    this.frame(ok ? { type: "res", id, ok, payload: body } : { type: "res", id, ok, error: body });
  }
  lastRequest(method: string) {
    return this.sent.filter((frame) => frame.method === method).at(-1);
  }
  gone(reason = "") {
    this.readyState = 3;
    this.onclose?.({ reason });
  }
}

const PARAMS = { minProtocol: 3, maxProtocol: 4, auth: { token: "tok-1" }, device: { nonce: "nonce-1" } };

function fakeDeps() {
  const sockets: FakeSocket[] = [];
  let ids = 0;
  const deps: GatewaySocketDeps = {
    openSocket: (url) => {
      const socket = new FakeSocket(url);
      sockets.push(socket);
      return socket;
    },
    connectParams: vi.fn(async () => PARAMS),
    newId: () => `id-${++ids}`,
  };
  return { deps, sockets, latest: () => sockets.at(-1)! };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

test.each([
  ["http://127.0.0.1:18789/?token=abc", "ws://127.0.0.1:18789/ws"],
  ["http://127.0.0.1:18789?token=abc&lang=zh", "ws://127.0.0.1:18789/ws?lang=zh"],
  ["https://gw.example:8443/ui/#frag", "wss://gw.example:8443/ui/ws"],
  ["http://127.0.0.1:18789/ws/", "ws://127.0.0.1:18789/ws"],
  ["http://127.0.0.1:18789/ui//", "ws://127.0.0.1:18789/ui/ws"],
])("the dashboard URL %s gives the socket address %s, without the token", (dashboard, socket) => {
  expect(gatewaySocketUrl(dashboard)).toBe(socket);
});

describe("the handshake", () => {
  test("answers the challenge with the signed parameters unchanged, then serves requests by id", async () => {
    const { deps, latest } = fakeDeps();
    const opening = connectGateway("ws://127.0.0.1:1/ws", "tok-1", deps);
    latest().challenge("  nonce-1  ");
    await settle();
    expect(deps.connectParams).toHaveBeenCalledWith("tok-1", "nonce-1");
    const connect = latest().lastRequest("connect")!;
    expect(connect).toEqual({ type: "req", id: "id-1", method: "connect", params: PARAMS });
    // A later challenge does not start a second connect.
    latest().challenge("nonce-2");
    await settle();
    expect(latest().sent.filter((frame) => frame.method === "connect")).toHaveLength(1);
    latest().answer("id-1", true, { type: "hello-ok" });
    const client = await opening;

    const first = client.request("doctor.memory.status", {});
    const second = client.request("health", {});
    latest().frame("not json");
    latest().frame({ type: "event", event: "tick", payload: {} });
    latest().answer("unknown", true, "ignored");
    latest().answer("id-3", false, { message: "  " });
    latest().answer("id-2", true, { dreaming: { enabled: true } });
    await expect(first).resolves.toEqual({ dreaming: { enabled: true } });
    await expect(second).rejects.toThrow(/^Gateway 请求失败$/);

    client.close();
    client.close();
    expect(latest().closedByClient).toBe(true);
    await expect(client.request("health", {})).rejects.toThrow("Gateway WebSocket 尚未连接");
  });

  test.each<[string, (socket: FakeSocket) => Promise<void> | void, string]>([
    ["a blank nonce", (socket) => socket.challenge("   "), "Gateway connect challenge 缺少 nonce"],
    ["a socket error", (socket) => socket.onerror?.({}), "Gateway WebSocket 连接失败"],
    ["a close without reason", (socket) => socket.gone(""), "连接已关闭"],
    ["a close with its reason", (socket) => socket.gone(" unauthorized "), "unauthorized"],
    [
      "a refused connect",
      async (socket) => {
        socket.challenge();
        await settle();
        socket.answer("id-1", false, { message: "pairing required" });
      },
      "pairing required",
    ],
    [
      "a connect never answered",
      async (socket) => {
        socket.challenge();
        await settle();
        await vi.advanceTimersByTimeAsync(CONNECT_TIMEOUT_MS);
      },
      "Gateway 请求超时: connect",
    ],
  ])("the opening fails on %s", async (_case, gateway, text) => {
    const { deps, sockets, latest } = fakeDeps();
    const opening = connectGateway("ws://127.0.0.1:1/ws", "", deps);
    const outcome = expect(opening).rejects.toThrow(new RegExp(`^${text}$`));
    await gateway(latest());
    await outcome;
    expect(sockets).toHaveLength(1);
    expect(latest().readyState).toBe(3);
  });

  test("a starting gateway is asked again after the wait it names, on a fresh socket", async () => {
    const { deps, sockets, latest } = fakeDeps();
    const opening = connectGateway("ws://127.0.0.1:1/ws", "tok-1", deps);
    latest().challenge();
    await settle();
    latest().answer("id-1", false, { message: "gateway starting; retry shortly", retryable: true, retryAfterMs: 800 });
    latest().gone("gateway starting");
    await vi.advanceTimersByTimeAsync(799);
    expect(sockets).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(sockets).toHaveLength(2);
    latest().challenge("nonce-2");
    await settle();
    expect(deps.connectParams).toHaveBeenLastCalledWith("tok-1", "nonce-2");
    latest().answer("id-2", true, {});
    await expect(opening).resolves.toBeDefined();
  });

  test("an aborted connection is not tried again after its wait", async () => {
    const { deps, sockets, latest } = fakeDeps();
    const leaving = new AbortController();
    const opening = connectGateway("ws://127.0.0.1:1/ws", "tok-1", deps, leaving.signal);
    const outcome = expect(opening).rejects.toThrow();
    latest().challenge();
    await settle();
    latest().answer("id-1", false, { message: "gateway starting; retry shortly", retryable: true, retryAfterMs: 800 });
    latest().gone("gateway starting");
    leaving.abort();
    await vi.advanceTimersByTimeAsync(800);
    await outcome;
    expect(sockets).toHaveLength(1);
  });

  test("pending requests fail with the close reason, or with the client's own close", async () => {
    const { deps, latest } = fakeDeps();
    const opening = connectGateway("ws://127.0.0.1:1/ws", "", deps);
    latest().challenge();
    await settle();
    latest().answer("id-1", true, {});
    const client = await opening;
    const dropped = client.request("doctor.memory.status", {});
    latest().gone("");
    await expect(dropped).rejects.toThrow(/^连接已关闭$/);

    const again = fakeDeps();
    const second = connectGateway("ws://127.0.0.1:1/ws", "", again.deps);
    again.latest().challenge();
    await settle();
    again.latest().answer("id-1", true, {});
    const other = await second;
    const cut = other.request("health", {});
    other.close();
    await expect(cut).rejects.toThrow(/^Gateway WebSocket 已关闭$/);
  });
});

test.each([
  [
    {
      dreaming: {
        enabled: true,
        timezone: " Asia/Shanghai ",
        totalSignalCount: 12,
        groundedSignalCount: 3,
        promotedToday: 1,
      },
    },
    { enabled: true, timezone: "Asia/Shanghai", totalSignalCount: 12, groundedSignalCount: 3, promotedToday: 1 },
  ],
  [
    { dreaming: { enabled: "yes", timezone: 8, totalSignalCount: Number.NaN, promotedToday: "2" } },
    { enabled: false, timezone: "8", totalSignalCount: null, groundedSignalCount: null, promotedToday: null },
  ],
  [
    { dreaming: { timezone: "  " } },
    { enabled: false, timezone: null, totalSignalCount: null, groundedSignalCount: null, promotedToday: null },
  ],
  [{ dreaming: [] }, null],
  [{}, null],
])("the status payload %j gives the live dreaming %j", (payload, live) => {
  expect(dreamingFromPayload(payload)).toEqual(live);
});

describe("reading the live status", () => {
  const backend = fakeBackendPerTest({
    fakeTimers: ["setTimeout", "clearTimeout"],
    quiet: ["log", "warn", "error"],
    defaults: () => ({
      get_dashboard_url: () => "http://127.0.0.1:21000?token=secret-token-1",
      get_or_create_gateway_token: () => "secret-token-1",
      build_gateway_connect_params: () => PARAMS as never,
    }),
  });

  test("connects with the token, keeps the dreaming status, closes, and logs no token", async () => {
    logStore.clear();
    const sockets: FakeSocket[] = [];
    const read = readLiveDreamingStatus({
      ...browserSocketDeps,
      openSocket: (url) => {
        const socket = new FakeSocket(url);
        sockets.push(socket);
        return socket;
      },
      newId: () => `id-${sockets[0].sent.length + 1}`,
    });
    await vi.advanceTimersByTimeAsync(0);
    const socket = sockets[0];
    expect(socket.url).toBe("ws://127.0.0.1:21000/ws");
    socket.challenge("n-9");
    await vi.advanceTimersByTimeAsync(0);
    expect(backend.argsOf("build_gateway_connect_params")).toEqual([
      { gatewayToken: "secret-token-1", connectNonce: "n-9" },
    ]);
    socket.answer("id-1", true, {});
    await vi.advanceTimersByTimeAsync(0);
    expect(socket.lastRequest("doctor.memory.status")).toMatchObject({ params: {} });
    socket.answer("id-2", true, { dreaming: { enabled: true, promotedToday: 2 } });
    await expect(read).resolves.toMatchObject({ enabled: true, promotedToday: 2 });
    expect(socket.closedByClient).toBe(true);
    expect(JSON.stringify(logStore.getAll())).not.toContain("secret-token-1");
  });
});
