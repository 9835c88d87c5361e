// The memory page's own line to the running gateway: one socket per read, the
// gateway's challenge answered with the connect parameters the back end signs,
// then one request. The back end never sees the socket; the page never sees
// the device key.

import { BackendApi } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import { FrontendLog } from "../../lib/logStore";
import { maskText } from "../../lib/mask";

const log = new FrontendLog("Memory");

export const CONNECT_TIMEOUT_MS = 10_000;
export const REQUEST_TIMEOUT_MS = 20_000;
// A gateway that has just started refuses connects until its side services are
// up ("gateway starting; retry shortly") and closes the socket after saying so;
// each try is a fresh socket with a fresh challenge.
export const CONNECT_ATTEMPTS = 40;
const RETRY_WAIT_MS = { min: 250, max: 5_000, fallback: 500 };

const OPEN = 1;

/** What the client needs of a browser WebSocket. */
export interface SocketLike {
  readonly readyState: number;
  send(data: string): void;
  close(): void;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onclose: ((event: { reason?: string }) => void) | null;
}

export interface GatewaySocketDeps {
  openSocket: (url: string) => SocketLike;
  /** The back end's signed connect parameters for the token and the challenge's nonce. */
  connectParams: (token: string, nonce: string) => Promise<unknown>;
  newId: () => string;
}

export const browserSocketDeps: GatewaySocketDeps = {
  openSocket: (url) => new WebSocket(url) as unknown as SocketLike,
  connectParams: (token, nonce) => BackendApi.buildGatewayConnectParams(token, nonce),
  newId: () => {
    if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
    return `gw-${Date.now()}-${Math.random().toString(36).slice(2, 10).padEnd(8, "0")}`;
  },
};

/** A refused request; `retryable` and `retryAfterMs` as the gateway sent them. */
export class GatewayRequestError extends Error {
  constructor(
    message: string,
    readonly retryable = false,
    readonly retryAfterMs?: number,
  ) {
    super(message);
  }
}

/**
 * The socket address for a dashboard URL: ws or wss, the path ending in /ws, no
 * fragment. The token stays out of the address: it travels in the signed connect
 * frame, and a socket address is what the web view prints when a socket fails.
 */
export function gatewaySocketUrl(dashboardUrl: string): string {
  const url = new URL(dashboardUrl.trim());
  url.protocol = url.protocol === "https:" ? "wss:" : "ws:";
  const path = url.pathname.replace(/\/+$/, "");
  url.pathname = path === "" ? "/ws" : path.endsWith("/ws") ? path : `${path}/ws`;
  url.hash = "";
  url.searchParams.delete("token");
  return url.toString();
}

interface Pending {
  resolve: (payload: unknown) => void;
  reject: (error: Error) => void;
  timer: ReturnType<typeof setTimeout>;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function refusal(error: unknown): GatewayRequestError {
  const message = isObject(error) && typeof error.message === "string" ? error.message.trim() : "";
  const retryable = isObject(error) && error.retryable === true;
  const after = isObject(error) && typeof error.retryAfterMs === "number" ? error.retryAfterMs : undefined;
  return new GatewayRequestError(message || "Gateway 请求失败", retryable, after);
}

export class GatewaySocketClient {
  private readonly socket: SocketLike;
  private readonly pending = new Map<string, Pending>();
  private closed = false;
  private connecting = false;
  private nonce: string | null = null;
  private connectId: string | null = null;
  private settleOpening!: { resolve: () => void; reject: (error: Error) => void };
  private ready = false;
  readonly opened: Promise<void>;

  private constructor(
    url: string,
    private readonly token: string,
    private readonly deps: GatewaySocketDeps,
  ) {
    this.opened = new Promise<void>((resolve, reject) => {
      this.settleOpening = { resolve, reject };
    });
    // A failed opening is also the caller's to see; this keeps it from counting as unhandled meanwhile.
    this.opened.catch(() => undefined);
    this.socket = deps.openSocket(url);
    this.socket.onmessage = (event) => this.onMessage(event.data);
    this.socket.onerror = () => {
      if (!this.closed) this.failOpening(new Error("Gateway WebSocket 连接失败"));
    };
    this.socket.onclose = (event) => this.onClosed(event.reason?.trim() || "连接已关闭");
  }

  /** Opens the socket and completes once the gateway has accepted the connect. */
  static async open(url: string, token: string, deps: GatewaySocketDeps): Promise<GatewaySocketClient> {
    const client = new GatewaySocketClient(url, token, deps);
    try {
      await client.opened;
    } catch (error) {
      client.close();
      throw error;
    }
    return client;
  }

  request(method: string, params: unknown, timeoutMs = REQUEST_TIMEOUT_MS): Promise<unknown> {
    if (this.closed || this.socket.readyState !== OPEN) {
      return Promise.reject(new Error("Gateway WebSocket 尚未连接"));
    }
    const id = this.deps.newId();
    if (method === "connect") this.connectId = id;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`Gateway 请求超时: ${method}`));
      }, timeoutMs);
      this.pending.set(id, { resolve, reject, timer });
      this.socket.send(JSON.stringify({ type: "req", id, method, params }));
    });
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.failPending("Gateway WebSocket 已关闭");
    this.failOpening(new Error("Gateway WebSocket 已关闭"));
    this.socket.close();
  }

  private onMessage(data: unknown): void {
    let frame: unknown;
    try {
      frame = JSON.parse(String(data));
    } catch {
      return;
    }
    if (!isObject(frame)) return;
    if (frame.type === "event" && frame.event === "connect.challenge") {
      const nonce = isObject(frame.payload) ? frame.payload.nonce : undefined;
      this.nonce = typeof nonce === "string" && nonce.trim() ? nonce.trim() : null;
      void this.connect();
      return;
    }
    if (frame.type !== "res" || typeof frame.id !== "string") return;
    const entry = this.pending.get(frame.id);
    if (!entry) return;
    clearTimeout(entry.timer);
    this.pending.delete(frame.id);
    if (frame.ok === true) {
      entry.resolve(frame.payload);
      return;
    }
    const refused = refusal(frame.error);
    // A refused connect fails the opening at once: the gateway closes the
    // socket right behind its answer, and the refusal (retryable or not) is
    // what the caller must see, not the close.
    if (frame.id === this.connectId) this.failOpening(refused);
    entry.reject(refused);
  }

  // The handshake runs once; later challenges change nothing.
  private async connect(): Promise<void> {
    if (this.connecting) return;
    this.connecting = true;
    try {
      if (!this.nonce) throw new Error("Gateway connect challenge 缺少 nonce");
      const params = await this.deps.connectParams(this.token, this.nonce);
      await this.request("connect", params, CONNECT_TIMEOUT_MS);
      this.ready = true;
      this.settleOpening.resolve();
    } catch (error) {
      this.failOpening(error instanceof Error ? error : new Error(errorText(error)));
      this.close();
    }
  }

  private onClosed(reason: string): void {
    this.closed = true;
    this.failPending(reason);
    this.failOpening(new Error(reason));
  }

  private failPending(reason: string): void {
    for (const entry of this.pending.values()) {
      clearTimeout(entry.timer);
      entry.reject(new Error(reason));
    }
    this.pending.clear();
  }

  // Only the first failure counts; a client that is ready has nothing left to fail.
  private failOpening(error: Error): void {
    if (this.ready) return;
    this.settleOpening.reject(error);
  }
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Opens a client, trying again after the wait the gateway asks for while it says it is starting. */
export async function connectGateway(
  url: string,
  token: string,
  deps: GatewaySocketDeps = browserSocketDeps,
  signal?: AbortSignal,
): Promise<GatewaySocketClient> {
  log.debug(`连接 Gateway WebSocket: ${maskText(url)}`);
  for (let attempt = 1; ; attempt++) {
    // A page that is left stops the retries: no wait and no attempt after it.
    signal?.throwIfAborted();
    try {
      return await GatewaySocketClient.open(url, token, deps);
    } catch (error) {
      if (!(error instanceof GatewayRequestError) || !error.retryable || attempt >= CONNECT_ATTEMPTS) throw error;
      const asked = error.retryAfterMs ?? RETRY_WAIT_MS.fallback;
      const pause = Math.min(RETRY_WAIT_MS.max, Math.max(RETRY_WAIT_MS.min, asked));
      signal?.throwIfAborted();
      log.info(`Gateway 暂不可连接（${error.message}），${pause} ms 后重试`);
      await wait(pause);
    }
  }
}

/** What the page keeps of the gateway's memory status. */
export interface DreamingLiveStatus {
  enabled: boolean;
  timezone: string | null;
  totalSignalCount: number | null;
  groundedSignalCount: number | null;
  promotedToday: number | null;
}

const finite = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);

export function dreamingFromPayload(payload: unknown): DreamingLiveStatus | null {
  const dreaming = isObject(payload) ? payload.dreaming : undefined;
  if (!isObject(dreaming)) return null;
  const zone = dreaming.timezone;
  let timezone: string | null = null;
  if (typeof zone === "string" && zone.trim()) timezone = zone.trim();
  else if (finite(zone) !== null || typeof zone === "boolean") timezone = String(zone);
  return {
    enabled: dreaming.enabled === true,
    timezone,
    totalSignalCount: finite(dreaming.totalSignalCount),
    groundedSignalCount: finite(dreaming.groundedSignalCount),
    promotedToday: finite(dreaming.promotedToday),
  };
}

/** One read of the gateway's memory status; the client is closed whatever happens. */
export async function readLiveDreamingStatus(
  deps: GatewaySocketDeps = browserSocketDeps,
  signal?: AbortSignal,
): Promise<DreamingLiveStatus | null> {
  const [dashboardUrl, token] = await Promise.all([BackendApi.getDashboardUrl(), BackendApi.getOrCreateGatewayToken()]);
  const client = await connectGateway(gatewaySocketUrl(dashboardUrl), token ?? "", deps, signal);
  try {
    return dreamingFromPayload(await client.request("doctor.memory.status", {}));
  } finally {
    client.close();
  }
}
