import { act, type ComponentType, lazy } from "react";
import { beforeEach, expect, test, vi } from "vitest";
import { fakeBridgePerTest } from "../lib/testBridge";
import { freshRootPerTest } from "../lib/testRoot";
import type { ClientUpdateCheck, GatewayStatus } from "../lib/types";
import { App } from "./App";
import { useFrame } from "./frameState";

let update: Partial<ClientUpdateCheck> = {};
const status: GatewayStatus = {
  running: true,
  pid: 42,
  port: 19000,
  uptime_seconds: 1,
  memory_mb: 1,
  cpu_percent: null,
};

function answer(cmd: string): unknown {
  switch (cmd) {
    case "check_environment":
      return { ready: true };
    case "get_service_status":
      return status;
    case "check_client_update":
      return {
        update_available: true,
        current_version: "0.0.19",
        latest_version: "0.0.20",
        latest_build_hash: "h1",
        same_version_build_update: false,
        package: { name: "Quenlow.exe" },
        ...update,
      };
    case "get_logs":
      return [];
    default:
      throw `Command ${cmd} not found`;
  }
}

const flush = () =>
  act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
const text = () => view.container.textContent ?? "";
const calls = (cmd: string) => commands.filter((call) => call.cmd === cmd).length;

beforeEach(() => {
  update = {};
});
const commands = fakeBridgePerTest({
  answer,
  fakeTimers: ["setInterval", "clearInterval"],
  quiet: ["log", "warn", "error"],
});
const view = freshRootPerTest();

test("the frame polls the gateway, shows its state and offers an update until it is put off", async () => {
  act(() => view.root.render(<App />));
  await flush();
  expect(text()).toContain("RUNNING");
  expect(text()).toContain("Gateway 19000");
  expect(calls("get_service_status")).toBe(1);
  act(() => vi.advanceTimersByTime(3000));
  await flush();
  expect(calls("get_service_status")).toBe(2);

  expect(text()).toContain("检测到客户端新版本 0.0.20，当前版本 0.0.19，是否更新？");
  act(() => (view.container.querySelector('button[title="稍后处理"]') as HTMLElement).click());
  expect(text()).not.toContain("检测到客户端新版本");

  // The same update again stays put off; a new build of it is offered again.
  act(() => vi.advanceTimersByTime(1_800_000));
  await flush();
  expect(calls("check_client_update")).toBe(2);
  expect(text()).not.toContain("检测到客户端新版本");
  update = { latest_build_hash: "h2" };
  act(() => vi.advanceTimersByTime(1_800_000));
  await flush();
  expect(text()).toContain("检测到客户端新版本 0.0.20");
});

test("a failed download shows its fixed prefix and the error text unchanged", async () => {
  act(() => view.root.render(<App />));
  await flush();
  const download = [...view.container.querySelectorAll("button")].find((button) =>
    button.textContent?.includes("下载最新版"),
  )!;
  act(() => download.click());
  await flush();
  expect(text()).toContain("客户端下载失败: Command download_client_update not found");
});

test("a page's code loads behind a loading state inside the frame, and the page reads the frame through useFrame", async () => {
  let loadPage!: (module: { default: ComponentType }) => void;
  const LazyPage = lazy(() => new Promise<{ default: ComponentType }>((resolve) => (loadPage = resolve)));
  function GatewayPage() {
    const { gatewayStatus, navigateTo } = useFrame();
    return (
      <button type="button" data-testid="to-logs" onClick={() => navigateTo("logs")}>
        port {gatewayStatus?.port}
      </button>
    );
  }

  act(() => view.root.render(<App pages={{ dashboard: LazyPage }} />));
  await flush();
  expect(view.container.querySelector('[data-testid="page-loading"]')).not.toBeNull();
  expect(text()).toContain("RUNNING");

  await act(async () => loadPage({ default: GatewayPage }));
  expect(text()).toContain("port 19000");
  act(() => (view.container.querySelector('[data-testid="to-logs"]') as HTMLElement).click());
  await flush();
  expect(view.container.querySelector("main")?.getAttribute("data-page-id")).toBe("logs");
});

test("a page in a window of its own reads a standalone frame and nothing polls the gateway", async () => {
  function AboutPage() {
    const { inMainWindow, currentPage } = useFrame();
    return <div>{`${currentPage} ${inMainWindow ? "main" : "alone"}`}</div>;
  }
  window.history.replaceState(null, "", "/?view=about-window");
  try {
    act(() => view.root.render(<App pages={{ about: AboutPage }} />));
    await flush();
    expect(text()).toBe("about alone");
    expect(view.container.querySelector("nav")).toBeNull();
    expect(commands).toEqual([]);
  } finally {
    window.history.replaceState(null, "", "/");
  }
});
