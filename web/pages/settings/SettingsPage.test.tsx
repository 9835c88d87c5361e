import { act, type ReactNode, useEffect, useState } from "react";
import { beforeEach, expect, test, vi } from "vitest";
import { FrameProvider } from "../../frame/FrameProvider";
import { standaloneFrame } from "../../frame/frameState";
import { fakeBackendPerTest } from "../../testing/testBridge";
import { button, flush } from "../../testing/testDom";
import { gatewayStatus } from "../../testing/testGatewayStatus";
import { freshRootPerTest } from "../../testing/testRoot";
import type { GatewayStatus, OpenClawConfig, OperationResult, StorageCleanupItem } from "../../lib/types";
import SettingsPage from "./index";

// The configuration as the fake back end keeps it: a save replaces it whole.
let stored: OpenClawConfig;
// A save that waits until the test lets it finish; none by default.
let saveGate: Promise<void> | null;

const backend = fakeBackendPerTest({
  defaults: () => ({
    get_system_info: () => ({
      os: "linux",
      os_version: "unknown",
      arch: "x86_64",
      openclaw_installed: true,
      openclaw_version: "2026.5.7",
      node_version: null,
      config_dir: "/home/u/.openclaw",
    }),
    get_config: () => structuredClone(stored),
    save_config: async ({ config }) => {
      if (saveGate) await saveGate;
      stored = structuredClone(config);
      return "配置已保存";
    },
    get_managed_file_lock_status: () => ({
      enabled: false,
      uses_privileged_helper: true,
      tracked_count: 0,
      enforced_count: 0,
      items: [],
    }),
    get_storage_cleanup_overview: () => ({ configDir: "", tempDir: "", totalReclaimableBytes: 0, items: [] }),
  }),
  plugins: () => ({ "plugin:autostart|is_enabled": () => false }),
  fakeTimers: ["setTimeout", "clearTimeout"],
  quiet: ["error"],
});
const view = freshRootPerTest();

beforeEach(() => {
  stored = { gateway: { mode: "local", bind: "loopback", port: 19001 } };
  saveGate = null;
});

async function show(): Promise<void> {
  act(() =>
    view.root.render(
      <FrameProvider parts={standaloneFrame("settings")}>
        <SettingsPage />
      </FrameProvider>,
    ),
  );
  await flush();
}

// The main window's frame: the agents option is the frame's own state, as in the app.
function MainWindowFrame({ children }: { children: ReactNode }) {
  const [showAgentsNav, setShowAgentsNav] = useState(false);
  const parts = standaloneFrame("settings");
  return (
    <FrameProvider
      parts={{ ...parts, navigation: { ...parts.navigation, inMainWindow: true, showAgentsNav, setShowAgentsNav } }}
    >
      {children}
    </FrameProvider>
  );
}

async function showInMainWindow(): Promise<void> {
  act(() =>
    view.root.render(
      <MainWindowFrame>
        <SettingsPage />
      </MainWindowFrame>,
    ),
  );
  await flush();
}

/** Holds every save until the answered function is called. */
function holdSaves(): () => void {
  let finish = () => undefined as void;
  saveGate = new Promise<void>((resolve) => {
    finish = resolve;
  });
  return () => {
    saveGate = null;
    finish();
  };
}

const text = () => document.body.textContent ?? "";
// The dialog on top: a confirmation opens above the dialog that asked for it.
const dialog = () => [...document.querySelectorAll('[role="dialog"]')].at(-1) ?? null;
/** Answers the page's confirmation with the button of that label. */
async function answer(label: string): Promise<void> {
  const found = [...dialog()!.querySelectorAll("button")].find((node) => node.textContent?.trim() === label)!;
  act(() => found.click());
  await flush();
}
const control = (label: string) => document.querySelector(`[aria-label="${label}"]`) as HTMLElement;
const tokenField = () => document.querySelector('input[autocomplete="off"]') as HTMLInputElement;
// The parts of a saved document the tests look at.
interface SavedDocument {
  gateway: Record<string, unknown> & { auth: { mode: string; token: string }; port: number };
  meta: { manager: { preventSleep: unknown } };
}
const savedConfigs = () => backend.argsOf("save_config").map((args) => args.config as unknown as SavedDocument);

async function choose(label: string, value: string): Promise<void> {
  const field = [...document.querySelectorAll("label")].find((node) => node.textContent === label)!;
  const select = document.getElementById(field.htmlFor) as HTMLSelectElement;
  act(() => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await flush();
}

test("after a failed load the page shows the error, offers no setting to change and writes nothing until a load succeeds", async () => {
  backend.handlers.get_config = () => {
    throw "解析配置文件失败: expected value at line 1";
  };
  await show();
  expect(text()).toContain("加载设置失败: 解析配置文件失败: expected value at line 1");
  expect(control("防睡眠")).toBeNull();
  expect(control("生成新口令")).toBeNull();
  expect(backend.count("save_config")).toBe(0);

  backend.handlers.get_config = () => structuredClone(stored);
  act(() => button("重试").click());
  await flush();
  expect(text()).not.toContain("加载设置失败");
  act(() => control("防睡眠").click());
  await flush();
  expect(savedConfigs()).toHaveLength(1);
  expect(savedConfigs()[0].gateway.port).toBe(19001);
});

test("a new token waits in the queue behind a running save and keeps what that save wrote", async () => {
  await show();
  let finishSave = () => undefined as void;
  saveGate = new Promise<void>((resolve) => {
    finishSave = resolve;
  });
  act(() => control("防睡眠").click());
  await flush();
  act(() => control("生成新口令").click());
  await flush();
  // The token's fresh read would miss keep-awake if it ran beside the save.
  expect(backend.count("get_config")).toBe(2);
  expect(backend.count("save_config")).toBe(1);

  saveGate = null;
  finishSave();
  await flush();
  await flush();
  const [first, second] = savedConfigs();
  expect(first.meta.manager.preventSleep).toEqual({ enabled: true });
  expect(second.meta.manager.preventSleep).toEqual({ enabled: true });
  expect(second.gateway.auth.token).toMatch(/^[0-9a-f]{48}$/);
  expect(tokenField().value).toBe(second.gateway.auth.token);
});

test("switching to LAN with no token writes a custom bind with a fresh token and shows it", async () => {
  await show();
  await choose("网页访问方式", "0.0.0.0");
  const [saved] = savedConfigs();
  expect(saved.gateway).toMatchObject({ bind: "custom", customBindHost: "0.0.0.0", mode: "local", port: 19001 });
  expect(saved.gateway.auth.mode).toBe("token");
  expect(saved.gateway.auth.token).toMatch(/^[0-9a-f]{48}$/);
  expect(tokenField().value).toBe(saved.gateway.auth.token);
  expect(text()).toContain("现在你开启了局域网访问");
});

test("a failed keep-awake save puts the switch back and names the step beside it", async () => {
  backend.handlers.save_config = () => {
    throw "设置防睡眠失败: no inhibitor";
  };
  await show();
  act(() => control("防睡眠").click());
  await flush();
  expect(control("防睡眠").getAttribute("aria-checked")).toBe("false");
  expect(document.querySelector('[data-testid="setting-prevent-sleep"]')!.textContent).toContain(
    "同步防睡眠失败: 设置防睡眠失败: no inhibitor",
  );
});

test("a time zone written into a file OpenClaw refuses is saved, with the refusal beside it as a warning", async () => {
  const refused = "配置已保存，但 OpenClaw 仍不接受该配置文件，Gateway 未刷新: channels.x: unknown channel";
  backend.handlers.save_config = ({ config }) => {
    stored = structuredClone(config);
    // The back end tells of the save, with the release's word, before it answers it.
    backend.emit("config:saved", { label: "通用配置", refused });
    return "配置已保存";
  };
  await show();
  const zone = () => {
    const field = [...document.querySelectorAll("label")].find((node) => node.textContent === "时区")!;
    return (document.getElementById(field.htmlFor) as HTMLSelectElement).value;
  };
  await choose("时区", "Asia/Tokyo");
  expect(zone()).toBe("Asia/Tokyo");
  expect(text()).toContain(refused);
  expect(text()).not.toContain("同步时区失败");
  expect(document.querySelector('[role="alert"]')).toBeNull();

  // A save that wrote nothing puts the choice back.
  backend.handlers.save_config = () => {
    throw "保存配置失败: disk full";
  };
  await choose("时区", "Europe/Berlin");
  expect(zone()).toBe("Asia/Tokyo");
  expect(text()).toContain("同步时区失败: 保存配置失败: disk full");
});

const item = (id: StorageCleanupItem["id"], sizeBytes: number): StorageCleanupItem => ({
  id,
  title: id,
  description: "",
  path: `/tmp/${id}`,
  sizeBytes,
  entryCount: 1,
  canClear: id !== "media-overview",
  recommended: false,
  recommendation: "可按需清理",
  lastUpdatedMs: null,
});

test("cleaning all safe items stops at the first failure and leaves the rest untouched", async () => {
  backend.handlers.get_storage_cleanup_overview = () => ({
    configDir: "",
    tempDir: "",
    totalReclaimableBytes: 10,
    items: [
      item("logs", 4),
      item("package-cache", 3),
      item("temp-files", 2),
      item("download-temp", 1),
      item("skills-overview", 0),
    ],
  });
  backend.handlers.clear_storage_cleanup_target = ({ target }) => {
    if (target === "temp-files") throw "删除目录失败 (/tmp/x): busy";
    return `done ${target}`;
  };
  await show();
  act(() => button("一键清理安全项").click());
  await flush();
  expect(dialog()!.textContent).toContain("将清理 4 类内容，预计回收 10 B。");
  await answer("确定");
  expect(backend.argsOf("clear_storage_cleanup_target").map((args) => args.target)).toEqual([
    "logs",
    "package-cache",
    "temp-files",
  ]);
  expect(text()).toContain("清理失败: 删除目录失败 (/tmp/x): busy");
});

test("cleaning an item asks in the page's own dialog; a no sends nothing, a yes cleans it and answers beside it", async () => {
  const browserConfirm = vi.spyOn(window, "confirm").mockReturnValue(true);
  backend.handlers.get_storage_cleanup_overview = () => ({
    configDir: "",
    tempDir: "",
    totalReclaimableBytes: 4,
    items: [item("logs", 4), item("temp-files", 2)],
  });
  backend.handlers.clear_storage_cleanup_target = ({ target }) => `已删除 ${target}`;
  await show();
  const row = () => document.querySelector('[data-storage-item="logs"]') as HTMLElement;
  const cleanLogs = () => [...row().querySelectorAll("button")].find((node) => node.textContent === "立即清理")!;

  act(() => cleanLogs().click());
  await flush();
  expect(dialog()!.textContent).toContain("确定要清理“logs”吗？");
  expect(dialog()!.textContent).toContain("将处理路径：/tmp/logs\n\n这个操作不会删除配置、技能、工作空间和记忆数据。");
  await answer("取消");
  expect(dialog()).toBeNull();
  expect(backend.count("clear_storage_cleanup_target")).toBe(0);

  act(() => cleanLogs().click());
  await flush();
  await answer("确定");
  expect(backend.argsOf("clear_storage_cleanup_target")).toEqual([{ target: "logs" }]);
  expect(row().textContent).toContain("已清理“logs”，建议回到仪表盘点一次“重启”让运行态更干净。 已删除 logs");
  expect(browserConfirm).not.toHaveBeenCalled();
});

test("deleting media asks first, sends the ticked paths, answers in the dialog and forgets the deleted files", async () => {
  const file = (id: string, sizeBytes: number) => ({
    id,
    name: id,
    relativePath: id,
    directory: "根目录",
    category: "图片" as const,
    extension: "png",
    sizeBytes,
    modifiedMs: null,
  });
  let files = [file("a.png", 1024), file("b.png", 2048)];
  backend.handlers.get_storage_cleanup_overview = () => ({
    configDir: "",
    tempDir: "",
    totalReclaimableBytes: 0,
    items: [item("media-overview", 3072)],
  });
  backend.handlers.get_storage_media_overview = () => ({
    rootPath: "/home/u/.openclaw/media",
    totalSizeBytes: files.reduce((sum, entry) => sum + entry.sizeBytes, 0),
    fileCount: files.length,
    files,
  });
  backend.handlers.delete_storage_media_files = ({ relativePaths }) => {
    files = files.filter((entry) => !relativePaths.includes(entry.id));
    return `已删除 ${relativePaths.length} 个文件`;
  };
  await show();
  act(() => button("查看文件").click());
  await flush();
  act(() => button("全选全部").click());
  act(() => button("删除选中 (2)").click());
  await flush();
  expect(dialog()!.textContent).toContain("确定要删除选中的 2 个媒体文件吗？");
  expect(dialog()!.textContent).toContain("预计释放 3.0 KB。\n\n这个操作不可撤销。");
  await answer("取消");
  expect(backend.count("delete_storage_media_files")).toBe(0);

  act(() => (document.querySelector('input[aria-label="b.png"]') as HTMLInputElement).click());
  act(() => button("删除选中 (1)").click());
  await flush();
  await answer("确定");
  expect(backend.argsOf("delete_storage_media_files")).toEqual([{ relativePaths: ["a.png"] }]);
  expect(dialog()!.textContent).toContain("已删除 1 个文件。媒体文件不会参与一键清理，后续仍需手动选择。");
  expect(button("删除选中 (0)").disabled).toBe(true);
});

test("a failed uninstall stays open with its error; a successful one closes itself two seconds later", async () => {
  let answer: OperationResult = {
    success: false,
    message: "OpenClaw 已卸载，但内置 Node Runtime 仍残留",
    error: "请检查目录是否仍被占用: /r",
  };
  backend.handlers.uninstall_openclaw = () => answer;
  await show();
  act(() => button("卸载程序").click());
  act(() => (document.querySelector('input[type="checkbox"]') as HTMLInputElement).click());
  act(() => button("确定卸载").click());
  await flush();
  expect(backend.argsOf("uninstall_openclaw")).toEqual([
    { options: { remove_node_runtime: true, remove_config_data: false } },
  ]);
  expect(text()).toContain("请检查目录是否仍被占用: /r");
  await act(async () => vi.advanceTimersByTime(5000));
  expect(document.querySelector('[data-testid="uninstall-result"]')).not.toBeNull();

  act(() => control("关闭").click());
  answer = { success: true, message: "OpenClaw Core 已卸载", error: null };
  act(() => button("卸载程序").click());
  act(() => button("确定卸载").click());
  await flush();
  expect(backend.argsOf("uninstall_openclaw")[1]).toEqual({
    options: { remove_node_runtime: false, remove_config_data: false },
  });
  expect(text()).toContain("对话框将自动关闭...");
  await act(async () => vi.advanceTimersByTime(1999));
  expect(document.querySelector('[role="dialog"]')).not.toBeNull();
  await act(async () => vi.advanceTimersByTime(1));
  expect(document.querySelector('[role="dialog"]')).toBeNull();
});

test("showing the agents entry while a save is held does not bring back what that save replaced", async () => {
  await showInMainWindow();
  const releaseSaves = holdSaves();
  act(() => control("防睡眠").click());
  await flush();
  act(() => control("显示代理入口").click());
  await flush();
  releaseSaves();
  await flush();
  await flush();
  expect(control("防睡眠").getAttribute("aria-checked")).toBe("true");
  expect(control("显示代理入口").getAttribute("aria-checked")).toBe("true");

  act(() => control("防止死循环 (Loop Detection)").click());
  await flush();
  const saved = savedConfigs();
  expect(saved).toHaveLength(2);
  expect(saved[1].meta.manager.preventSleep).toEqual({ enabled: true });
});

test("two LAN changes queued back to back write the one token drawn for the first", async () => {
  await show();
  const releaseSaves = holdSaves();
  await choose("网页访问方式", "0.0.0.0");
  act(() => control("防止死循环 (Loop Detection)").click());
  await flush();
  releaseSaves();
  await flush();
  await flush();
  const [first, second] = savedConfigs();
  expect(first.gateway.auth.token).toMatch(/^[0-9a-f]{48}$/);
  expect(second.gateway.auth.token).toBe(first.gateway.auth.token);
  expect(tokenField().value).toBe(first.gateway.auth.token);
});

test("LAN access alone leaves a restricted tool policy and everything else as the user wrote it", async () => {
  stored = {
    tools: { profile: "minimal", allow: ["exec", "process", "read", "write"], exec: { security: "deny" } },
    agents: { defaults: { thinkingDefault: "high" } },
    gateway: { mode: "local", bind: "loopback", port: 19001, auth: { mode: "password", password: "${GW_PASSWORD}" } },
  };
  const before = structuredClone(stored);
  await show();
  await choose("网页访问方式", "0.0.0.0");
  expect(savedConfigs()).toHaveLength(1);
  const gateway = before.gateway as Record<string, unknown>;
  expect(stored).toEqual({ ...before, gateway: { ...gateway, bind: "custom", customBindHost: "0.0.0.0" } });
  // Leaving the empty token field of a password gateway writes nothing.
  act(() => tokenField().focus());
  act(() => tokenField().blur());
  await flush();
  expect(savedConfigs()).toHaveLength(1);
});

test("LAN access under Tailscale serve is refused before anything is written, with the reason", async () => {
  stored = { gateway: { mode: "local", bind: "loopback", port: 19001, tailscale: { mode: "serve" } } };
  await show();
  await choose("网页访问方式", "0.0.0.0");
  expect(backend.count("save_config")).toBe(0);
  expect(text()).toContain("同步网页访问方式失败: 当前配置通过 Tailscale serve 对外提供 Gateway");
  expect(text()).not.toContain("现在你开启了局域网访问");
});

test.each([
  ["linux", "在文件管理器中打开", "在 Linux 上，首次锁定或解锁会通过 pkexec 请求管理员授权。"],
  ["macos", "在访达中打开", "在 macOS / Windows 上，首次锁定或解锁会触发系统管理员授权。"],
])(
  "before the system facts answer no platform's file manager is named; on %s the folder and the lock speak of it",
  async (os, folder, lock) => {
    let answer = (_os: string) => undefined as void;
    const facts = backend.handlers.get_system_info!;
    backend.handlers.get_system_info = (args) =>
      new Promise((resolve) => {
        answer = (named) => resolve({ ...(facts(args) as object), os: named } as never);
      });
    await show();
    expect(button("在文件管理器中打开")).toBeTruthy();
    expect(text()).not.toContain("首次锁定或解锁");

    answer(os);
    await flush();
    expect(button(folder)).toBeTruthy();
    expect(control("保护关键记忆与引导文件")).not.toBeNull();
    expect(text()).toContain(`命中规则的文件会被前端只读；${lock}`);
    expect(text().match(/首次锁定或解锁/g)).toHaveLength(1);
  },
);

// Each write says how it went beside the control that asked, its line readable
// by name: a screen reader hears the words, not an empty status.
test.each<[string, () => Promise<void>, string]>([
  ["文件写入", async () => act(() => control("文件写入 (Write Files)").click()), "文件写入 (Write Files)"],
  ["防止死循环", async () => act(() => control("防止死循环 (Loop Detection)").click()), "防止死循环 (Loop Detection)"],
  ["防睡眠", async () => act(() => control("防睡眠").click()), "防睡眠"],
  ["网页访问方式", () => choose("网页访问方式", "0.0.0.0"), "网页访问方式"],
])("%s says its save beside it", async (_case, change, where) => {
  await show();
  await change();
  await flush();
  const lines = [
    ...document.querySelectorAll(
      'section[aria-labelledby="settings-general"] [role="status"], section[aria-labelledby="settings-security"] [role="status"]',
    ),
  ];
  expect(lines.map((line) => line.textContent)).toEqual(["配置已保存"]);
  const named = document.getElementById(lines[0].getAttribute("aria-labelledby") ?? "");
  expect(named?.textContent).toBe("配置已保存");
  expect(text()).toContain(where);
});

test("the page has one line, the newest write's, and the agents entry's switch says what it did", async () => {
  await showInMainWindow();
  const lines = () =>
    [
      ...document.querySelectorAll(
        'section[aria-labelledby="settings-general"] [role="status"], section[aria-labelledby="settings-security"] [role="status"], section[aria-labelledby="settings-general"] [role="alert"], section[aria-labelledby="settings-security"] [role="alert"]',
      ),
    ].map((line) => [line.closest("[data-testid]")?.getAttribute("data-testid"), line.textContent]);
  act(() => control("防睡眠").click());
  await flush();
  expect(lines()).toEqual([["setting-prevent-sleep", "配置已保存"]]);
  act(() => control("显示代理入口").click());
  await flush();
  expect(lines()).toEqual([["setting-agents-nav", "代理入口已显示"]]);
  act(() => control("防止死循环 (Loop Detection)").click());
  await flush();
  expect(lines()).toHaveLength(1);
  expect(lines()[0][1]).toBe("配置已保存");
  act(() => control("显示代理入口").click());
  await flush();
  expect(lines()).toEqual([["setting-agents-nav", "代理入口已隐藏"]]);
});

test("a save whose restart of the gateway fails says so beside the switch that saved", async () => {
  const reason = "OpenClaw 拒绝载入新配置: gateway.bind";
  function Frame({ children }: { children: ReactNode }) {
    const [gatewayStatus, setStatus] = useState<GatewayStatus | null>(running);
    useEffect(() => {
      failRestart = () => setStatus({ ...running, activity: "failed", failure: reason, failure_cause: "save" });
    }, []);
    const parts = standaloneFrame("settings");
    return <FrameProvider parts={{ ...parts, gateway: { gatewayStatus } }}>{children}</FrameProvider>;
  }
  const running = gatewayStatus({ running: true, pid: 42 });
  let failRestart = () => undefined as void;
  act(() =>
    view.root.render(
      <Frame>
        <SettingsPage />
      </Frame>,
    ),
  );
  await flush();
  act(() => control("网络访问 (Outbound Network)").click());
  await flush();
  const row = () => control("网络访问 (Outbound Network)").closest(".py-4")?.textContent ?? "";
  expect(row()).toContain("配置已保存");
  act(() => failRestart());
  expect(row()).toContain(`配置已保存，但 Gateway 重启失败: ${reason}`);
  // The line is the newest save's: another switch's earlier line stays as it was.
  expect(document.querySelectorAll('[role="alert"]')).toHaveLength(1);
});
