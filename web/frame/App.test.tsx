import { act, type ComponentType, lazy } from "react";
import { beforeEach, expect, test, vi } from "vitest";
import { fakeBackendPerTest, installedEnvironment } from "../testing/testBridge";
import { flush } from "../testing/testDom";
import { gatewayStatus } from "../testing/testGatewayStatus";
import { freshRootPerTest } from "../testing/testRoot";
import type { ClientDownloadResult, ClientUpdateCheck, ConfigIssues } from "../lib/types";
import { App } from "./App";
import { useGatewayStatus, useNavigation } from "./frameState";

let update: Partial<ClientUpdateCheck> = {};
const accepted: ConfigIssues = {
  checked: true,
  release: "OpenClaw 2026.9.6",
  issues: [],
  unlisted: 0,
  unchecked: null,
};
let configIssues = accepted;
const serving = gatewayStatus({ running: true, pid: 42, port: 19000, uptime_seconds: 1, memory_mb: 1 });
let status = serving;
const backend = fakeBackendPerTest({
  defaults: () => ({
    check_environment: () => installedEnvironment,
    get_service_status: () => status,
    check_client_update: () => ({
      update_available: true,
      current_version: "0.0.19",
      latest_version: "0.0.20",
      current_build_hash: null,
      latest_build_hash: "h1",
      same_version_build_update: false,
      package: {
        kind: "linux-x64",
        name: "Quenlow.exe",
        size: null,
        url: "",
        build_hash: null,
        platform: null,
        create_time: null,
        is_mandatory_update: false,
        remark: null,
      },
      error: null,
      ...update,
    }),
    get_logs: () => [],
    get_config_issues: () => configIssues,
  }),
  fakeTimers: ["setInterval", "clearInterval"],
  quiet: ["log", "warn", "error"],
});
const commands = backend.calls;
const view = freshRootPerTest();
const text = () => view.container.textContent ?? "";
const calls = backend.count;

beforeEach(() => {
  update = {};
  configIssues = accepted;
  status = serving;
});

test("the frame polls the gateway, shows its state and offers an update until it is put off", async () => {
  act(() => view.root.render(<App />));
  await flush();
  expect(text()).toContain("RUNNING");
  expect(text()).toContain("Gateway 19000");
  // The first page may have asked too, when its module was loaded already.
  const first = calls("get_service_status");
  expect(first).toBeGreaterThanOrEqual(1);
  act(() => vi.advanceTimersByTime(3000));
  await flush();
  expect(calls("get_service_status")).toBe(first + 1);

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

test("the sidebar names no port until the status gives the configured one", async () => {
  let answer = () => undefined as void;
  backend.handlers.get_service_status = () => new Promise((resolve) => (answer = () => resolve(status)));
  act(() => view.root.render(<App />));
  await flush();
  const foot = () => view.container.querySelector('[data-testid="system-status"]')?.textContent ?? "";
  expect(foot()).toContain("Gateway --");
  expect(foot()).not.toContain("18789");
  answer();
  await flush();
  expect(foot()).toContain("Gateway 19000");
});

test("the sidebar says 重启中 or 正在应用配置 while the gateway restarts or takes up a change, never STOPPED", async () => {
  status = { ...status, running: false, pid: null, activity: "restarting" };
  act(() => view.root.render(<App />));
  await flush();
  const foot = () => view.container.querySelector('[data-testid="system-status"]')?.textContent ?? "";
  expect(foot()).toContain("重启中");
  expect(foot()).not.toContain("STOPPED");
  status = { ...status, running: true, pid: 42, activity: "applying" };
  act(() => vi.advanceTimersByTime(3000));
  await flush();
  expect(foot()).toContain("正在应用配置");
  expect(foot()).not.toContain("RUNNING");
  status = { ...status, activity: null };
  act(() => vi.advanceTimersByTime(3000));
  await flush();
  expect(foot()).toContain("RUNNING");
});

test("the sidebar says 启动中 while a start runs, and a failed restart with its reason and the restart", async () => {
  status = { ...status, running: false, pid: null, activity: "starting" };
  act(() => view.root.render(<App />));
  await flush();
  const foot = () => view.container.querySelector('[data-testid="system-status"]')?.textContent ?? "";
  expect(foot()).toContain("启动中");
  expect(foot()).not.toContain("STOPPED");
  status = { ...status, activity: "failed", failure: "服务启动超时（90秒），gateway.err.log: boom" };
  act(() => vi.advanceTimersByTime(3000));
  await flush();
  expect(foot()).toContain("重启失败");
  expect(foot()).toContain("gateway.err.log: boom");
  expect(foot()).not.toContain("重启中");
  let finish = () => {};
  backend.handlers.restart_service = () => "服务正在后台继续启动，我会继续等待它就绪。";
  backend.handlers.wait_service_job = () => new Promise<string>((resolve) => (finish = () => resolve("")));
  const restart = view.container.querySelector<HTMLButtonElement>('[data-testid="sidebar-restart"]');
  act(() => restart?.click());
  await flush();
  expect(calls("restart_service")).toBe(1);
  expect(restart?.disabled).toBe(true);
  status = { ...status, running: true, pid: 43, activity: null, failure: null };
  finish();
  await flush();
  expect(foot()).toContain("RUNNING");
  expect(view.container.querySelector('[data-testid="sidebar-restart"]')).toBeNull();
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

test("a download is busy until it answers, then shows its message, with the file only after a success", async () => {
  act(() => view.root.render(<App />));
  await flush();
  const download = () =>
    [...view.container.querySelectorAll("button")].find((button) =>
      /下载最新版|下载中/.test(button.textContent ?? ""),
    )!;
  const answered = (answer: Partial<ClientDownloadResult>): ClientDownloadResult => ({
    success: true,
    message: "",
    file_path: null,
    error: null,
    ...answer,
  });

  let finish = () => {};
  backend.handlers.download_client_update = () =>
    new Promise((resolve) => {
      finish = () => resolve(answered({ message: "客户端安装包已下载", file_path: "/home/u/下载/Quenlow.deb" }));
    });
  act(() => download().click());
  await flush();
  expect(download().disabled).toBe(true);
  expect(download().textContent).toBe("下载中...");
  finish();
  await flush();
  expect(download().disabled).toBe(false);
  expect(text()).toContain("客户端安装包已下载：/home/u/下载/Quenlow.deb");

  const later: Array<[ClientDownloadResult | string, string]> = [
    [answered({ success: false, message: "未完成", file_path: "/tmp/part", error: "磁盘已满" }), "磁盘已满"],
    [answered({ success: false, message: "未找到安装包", file_path: "/tmp/part" }), "未找到安装包"],
    [answered({ success: false }), "客户端下载失败"],
    ["网络已断开", "客户端下载失败: 网络已断开"],
  ];
  for (const [answer, shown] of later) {
    backend.handlers.download_client_update = () => (typeof answer === "string" ? Promise.reject(answer) : answer);
    act(() => download().click());
    await flush();
    expect(text()).toContain(shown);
    expect(text()).not.toContain("：/");
  }
});

test("a page's code loads behind a loading state inside the frame, and the page reads the frame through its hooks", async () => {
  let loadPage!: (module: { default: ComponentType }) => void;
  const LazyPage = lazy(() => new Promise<{ default: ComponentType }>((resolve) => (loadPage = resolve)));
  function GatewayPage() {
    const { gatewayStatus } = useGatewayStatus();
    const { navigateTo } = useNavigation();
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

test("a page opens at its top, not at the scroll position the last page was left at", async () => {
  function LongPage() {
    const { navigateTo } = useNavigation();
    return <button type="button" data-testid="to-logs" onClick={() => navigateTo("logs")} />;
  }
  const LogsPage = () => <div data-testid="logs-page" />;
  act(() => view.root.render(<App pages={{ dashboard: LongPage, logs: LogsPage }} />));
  await flush();
  const main = view.container.querySelector("main")!;
  main.scrollTop = 640;
  act(() => (view.container.querySelector('[data-testid="to-logs"]') as HTMLElement).click());
  // The old page slides out first: beside the rest of CTest that can take
  // longer than waitFor's default second.
  await vi.waitFor(() => expect(view.container.querySelector('[data-testid="logs-page"]')).not.toBeNull(), {
    timeout: 15_000,
  });
  expect(main.scrollTop).toBe(0);
});

test("a page in a window of its own reads a standalone frame and nothing polls the gateway", async () => {
  function AboutPage() {
    const { inMainWindow, currentPage } = useNavigation();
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

test("a page that reads only navigation is not rendered again by a gateway status poll", async () => {
  let renders = 0;
  function FormPage() {
    const { currentPage } = useNavigation();
    renders += 1;
    return <div data-testid="form-page">{currentPage}</div>;
  }
  act(() => view.root.render(<App pages={{ dashboard: FormPage }} />));
  await flush();
  expect(view.container.querySelector('[data-testid="form-page"]')).not.toBeNull();
  const settled = renders;

  status = { ...status, running: false, pid: null };
  act(() => vi.advanceTimersByTime(3000));
  await flush();
  expect(calls("get_service_status")).toBe(2);
  expect(text()).toContain("STOPPED");
  expect(renders).toBe(settled);
});

test("a file the installed release refuses is named above every page with the release's reasons", async () => {
  configIssues = {
    checked: true,
    release: "OpenClaw 2026.9.6",
    issues: [
      { path: "channels.discord.token", message: "Invalid input: expected string, received number" },
      { path: "", message: "Invalid input" },
    ],
    // Past the first hundred the back end only counts them.
    unlisted: 3,
    unchecked: null,
  };
  function AnyPage() {
    const { navigateTo } = useNavigation();
    return <button type="button" data-testid="to-logs" onClick={() => navigateTo("logs")} />;
  }
  act(() => view.root.render(<App pages={{ dashboard: AnyPage, logs: AnyPage }} />));
  await flush();
  expect(text()).toContain("OpenClaw 2026.9.6 不接受当前的 openclaw.json");
  expect(text()).toContain("channels.discord.token: Invalid input: expected string, received number");
  expect(text()).toContain("另有 3 处问题");

  // Mended on another page: the next page shows no banner.
  configIssues = accepted;
  act(() => (view.container.querySelector('[data-testid="to-logs"]') as HTMLElement).click());
  await flush();
  expect(calls("get_config_issues")).toBe(2);
  expect(text()).not.toContain("不接受当前的 openclaw.json");

  // A check that was due and could not be made says why, never passes for a clean file.
  configIssues = {
    checked: false,
    release: null,
    issues: [],
    unlisted: 0,
    unchecked: "无法创建配置校验副本: 目录 /home/u/.openclaw 可被其他用户写入",
  };
  act(() => backend.emit("config:saved", "保存配置"));
  await flush();
  expect(text()).toContain("无法确认 OpenClaw 是否接受当前的 openclaw.json");
  expect(text()).toContain("目录 /home/u/.openclaw 可被其他用户写入");
});

test("the refusal banner is asked again after every save and on return to the window, on the same page", async () => {
  const refused: ConfigIssues = {
    checked: true,
    release: "OpenClaw 2026.9.6",
    issues: [{ path: "gateway.port", message: "bad" }],
    unlisted: 0,
    unchecked: null,
  };
  configIssues = refused;
  act(() => view.root.render(<App pages={{ dashboard: () => <p>page</p> }} />));
  await flush();
  expect(text()).toContain("不接受当前的 openclaw.json");

  // A save that left the file refused keeps the banner; the one that mends it takes it away.
  act(() => backend.emit("config:saved", "保存配置"));
  await flush();
  expect(calls("get_config_issues")).toBe(2);
  expect(text()).toContain("gateway.port: bad");
  configIssues = accepted;
  act(() => backend.emit("config:saved", { label: "保存配置", refused: null }));
  await flush();
  expect(calls("get_config_issues")).toBe(3);
  expect(text()).not.toContain("不接受当前的 openclaw.json");

  // The file changed by hand in an editor: coming back to the window asks again, on the same page.
  configIssues = refused;
  act(() => window.dispatchEvent(new Event("focus")));
  await flush();
  expect(calls("get_config_issues")).toBe(4);
  expect(text()).toContain("gateway.port: bad");
});

test("a copied access link says beside its button whether other devices can open it, without the web view's box", async () => {
  const box = vi.spyOn(window, "alert").mockImplementation(() => undefined);
  // The dashboard behind the header mounts its terminal, which watches its size.
  vi.stubGlobal(
    "ResizeObserver",
    class {
      observe() {}
      disconnect() {}
    },
  );
  let link: string | Promise<string> = "http://127.0.0.1:19000/#token=t";
  backend.handlers.get_dashboard_share_url = () => link;
  Object.defineProperty(navigator, "clipboard", { value: { writeText: async () => undefined }, configurable: true });
  act(() => view.root.render(<App />));
  await flush();
  const copy = () => [...view.container.querySelectorAll("button")].find((b) => b.textContent === "复制访问链接")!;
  const said = () => view.container.querySelector('[data-testid="share-link-outcome"]')?.textContent ?? "";

  act(() => copy().click());
  await flush();
  expect(said()).toBe(
    "访问链接已复制，但当前配置仅限本机打开。若要发给同一网络里的其他设备，请先在设置里开启局域网访问。",
  );
  link = Promise.reject("Gateway 未运行");
  act(() => copy().click());
  await flush();
  expect(said()).toBe("复制访问链接失败: Gateway 未运行");
  expect(box).not.toHaveBeenCalled();
  vi.unstubAllGlobals();
});
