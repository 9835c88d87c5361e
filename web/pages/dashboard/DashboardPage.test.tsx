import { act, useEffect, useMemo, useState } from "react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { FrameProvider } from "../../frame/FrameProvider";
import { type FrameParts, standaloneFrame } from "../../frame/frameState";
import { Sidebar } from "../../frame/Sidebar";
import { useGatewayStatusState } from "../../frame/useGatewayStatusState";
import { useLongTaskState } from "../../frame/useLongTaskState";
import { invoke_command } from "../../lib/api";
import { addRuntimeLog } from "../../lib/logStore";
import {
  type CommandHandler,
  type CommandHandlers,
  fakeBackendPerTest,
  installedEnvironment,
} from "../../testing/testBridge";
import { button, click, flush } from "../../testing/testDom";
import { gatewayStatus } from "../../testing/testGatewayStatus";
import { freshRootPerTest } from "../../testing/testRoot";
import { aiOverview } from "../../testing/testAiConfig";
import type { EnvironmentStatus, GatewayStatus, OpenClawConfig, OperationResult } from "../../lib/types";
import DashboardPage from "./index";
import { portText } from "./ServiceCard";

/** An overview with one provider, with or without its API key. */
const overviewWithKey = (hasKey: boolean) =>
  aiOverview([
    {
      name: "zai",
      base_url: "",
      api_type: null,
      auth_header: null,
      api_key: hasKey ? "zk-0000" : null,
      api_key_masked: hasKey ? "****" : null,
      has_api_key: hasKey,
      models: [],
    },
  ]);

// The widget needs a real layout engine; its behaviour is driven end to end.
vi.mock("./TerminalCard", () => ({ TerminalCard: () => null }));

let env: EnvironmentStatus | null = null;

const status = (
  running: boolean,
  pid: number | null = running ? 42 : null,
  memory_mb: number | null = null,
): GatewayStatus => gatewayStatus({ running, pid, memory_mb });

function defaults(): CommandHandlers {
  return {
    get_service_status: () => status(false),
    get_system_info: () => ({
      os: "linux",
      os_version: "12",
      arch: "x86_64",
      openclaw_installed: false,
      openclaw_version: null,
      node_version: null,
      config_dir: "/home/u/.openclaw",
    }),
    get_ai_config: () => overviewWithKey(true),
    probe_service_ready: () => false,
    start_service: () => "正在后台启动",
    stop_service: () => "服务已停止",
    restart_service: () => "正在后台重启",
    // The background job runs on for as long as a test looks.
    wait_service_job: () => new Promise<string>(() => undefined),
    get_dashboard_url: () => "http://127.0.0.1:19001/?token=t",
    // Without an environment the check fails, as the frame's check does outside the shell.
    check_environment: () => {
      if (!env) throw "环境检查失败";
      return env;
    },
  };
}

const backend = fakeBackendPerTest({
  defaults,
  plugins: () => ({ "plugin:shell|open": () => null }),
  fakeTimers: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"],
  quiet: ["log", "error"],
});
const view = freshRootPerTest();
const { count } = backend;
const text = () => view.container.textContent ?? "";
const message = () => view.container.querySelector('[data-testid="service-message"]')?.textContent ?? null;
const envMessage = () => view.container.querySelector('[data-testid="environment-message"]')?.textContent ?? null;
const roleOf = (testId: string) => view.container.querySelector(`[data-testid="${testId}"]`)?.getAttribute("role");
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const sidebarText = () => view.container.querySelector('[data-testid="system-status"]')?.textContent ?? "";
const cardState = () => view.container.querySelector('[data-testid="service-state"]')?.textContent ?? "";

// The frame's ask for the gateway status, as its own beat makes it.
let frameRefresh: () => Promise<GatewayStatus | undefined> = async () => undefined;
const inShell = () => true;

// The frame's long-lived state, as the main frame holds it, with its sidebar;
// the frame's beat is left to the test (frameRefresh) after its first look.
function TestFrame({ page = true }: { page?: boolean }) {
  const longTasks = useLongTaskState();
  const [envStatus, setEnvStatus] = useState(env);
  const { gatewayStatus, refreshGatewayStatus } = useGatewayStatusState(inShell);
  useEffect(() => {
    frameRefresh = refreshGatewayStatus;
    void refreshGatewayStatus();
  }, [refreshGatewayStatus]);
  const parts = useMemo<FrameParts>(() => {
    const alone = standaloneFrame("dashboard");
    return {
      navigation: { ...alone.navigation, inMainWindow: true },
      gateway: { gatewayStatus },
      gatewayActions: { refreshGatewayStatus },
      environment: {
        ...alone.environment,
        envStatus,
        refreshEnvironment: async () => {
          const next = await invoke_command("check_environment").catch(() => undefined);
          if (next) setEnvStatus(next);
          return next;
        },
      },
      longTasks,
    };
  }, [envStatus, longTasks, gatewayStatus, refreshGatewayStatus]);
  return (
    <FrameProvider parts={parts}>
      <Sidebar />
      {page && <DashboardPage />}
    </FrameProvider>
  );
}

beforeEach(() => {
  env = null;
});

async function show(): Promise<void> {
  act(() => view.root.render(<TestFrame />));
  await flush();
}

describe("start", () => {
  test("a web layer that answers at the first attempt ends the wait at once and opens the web page", async () => {
    backend.handlers.probe_service_ready = () => true;
    backend.handlers.start_service = () => {
      backend.handlers.get_service_status = () => status(true);
      return "正在后台启动";
    };
    await show();
    await click("启动服务");
    await flush();
    expect(count("probe_service_ready")).toBe(1);
    expect(message()).toBe("服务已启动，现在可以到右上角复制访问链接，或者直接打开网页。");
    expect(backend.calls.find((call) => call.cmd === "plugin:shell|open")?.args).toEqual({
      path: "http://127.0.0.1:19001/?token=t",
    });
    // The card is free again, and the gateway runs.
    expect(button("停止服务").disabled).toBe(false);
  });

  test("a gateway that runs but never answers HTTP is still starting after 45 attempts 450 ms apart", async () => {
    backend.handlers.start_service = () => {
      backend.handlers.get_service_status = () => status(true);
      return "正在后台启动";
    };
    await show();
    await click("启动服务");
    await flush();
    expect(button("启动中...").disabled).toBe(true);
    await advance(450 * 2);
    expect(message()).toBe("服务进程已拉起，正在等待网页层可访问...");
    await advance(450 * 6);
    expect(message()).toBe("服务仍在初始化，请继续观察终端输出...");
    await advance(450 * 37 - 1);
    expect(count("probe_service_ready")).toBe(45);
    expect(message()).toBe("服务仍在初始化，请继续观察终端输出...");
    await advance(1);
    expect(message()).toBe("服务还在启动中，请继续观察终端输出。");
    expect(count("probe_service_ready")).toBe(45);
    expect(count("plugin:shell|open")).toBe(0);
    expect(button("停止服务").disabled).toBe(false);
  });

  test("the wait's notice goes once a later poll finds the gateway running and its web layer answering", async () => {
    backend.handlers.start_service = () => {
      backend.handlers.get_service_status = () => status(true);
      return "正在后台启动";
    };
    await show();
    await click("启动服务");
    await flush();
    await advance(450 * 45);
    expect(message()).toBe("服务还在启动中，请继续观察终端输出。");
    // Still not answering: the notice stays.
    await advance(3000);
    expect(message()).toBe("服务还在启动中，请继续观察终端输出。");
    backend.handlers.probe_service_ready = () => true;
    await advance(3000);
    expect(message()).toBeNull();
  });

  test("the card names a restart in place or a change being taken up instead of stopped", async () => {
    backend.handlers.get_service_status = () => status(true);
    await show();
    const state = () => view.container.querySelector('[data-testid="service-state"]')?.textContent ?? "";
    // Down while a saved change restarts it: no exit of its own, and it can still be stopped.
    backend.handlers.get_service_status = () => ({ ...status(false), activity: "restarting" });
    await advance(3000);
    expect(state()).toBe("重启中");
    expect(message()).toBeNull();
    expect(count("get_log_file_page")).toBe(0);
    expect(view.container.textContent).toContain("停止服务");
    backend.handlers.get_service_status = () => ({ ...status(true), activity: "applying" });
    await advance(3000);
    expect(state()).toBe("正在应用配置 · PID 42");
    expect(message()).toBeNull();
  });

  test("the card says 启动中 while a start runs, and a failed restart with its reason beside 重启", async () => {
    backend.handlers.get_service_status = () => ({ ...status(false), activity: "starting" });
    await show();
    const state = () => view.container.querySelector('[data-testid="service-state"]')?.textContent ?? "";
    const failure = () => view.container.querySelector('[data-testid="service-failure"]')?.textContent ?? null;
    expect(state()).toBe("启动中");
    expect(view.container.textContent).not.toContain("已停止");
    const reason = "服务启动超时（90秒），gateway.err.log: boom";
    backend.handlers.get_service_status = () => ({
      ...status(false),
      activity: "failed",
      failure: reason,
      failure_cause: "save",
    });
    await advance(3000);
    expect(state()).toBe("重启失败");
    expect(failure()).toBe(`配置已保存，但 Gateway 重启失败: ${reason}`);
    // Down after a failed restart is no exit to report besides it.
    expect(message()).toBeNull();
    expect(count("get_log_file_page")).toBe(0);
    expect(view.container.textContent).toContain("启动服务");
    backend.handlers.probe_service_ready = () => true;
    backend.handlers.get_service_status = () => status(true);
    await click("重启");
    await flush();
    expect(count("restart_service")).toBe(1);
    await advance(3000);
    expect(state()).toBe("运行中 · PID 42");
    expect(failure()).toBeNull();
  });

  test("a failure not caused by a save is worded after what failed, and a moved gateway is offered the restart", async () => {
    const reason = "端口 19001 被其他程序占用（PID 77: python3）";
    backend.handlers.get_service_status = () => ({
      ...status(false),
      activity: "failed",
      failure: reason,
      failure_cause: "port",
    });
    await show();
    const state = () => view.container.querySelector('[data-testid="service-state"]')?.textContent ?? "";
    const failure = () => view.container.querySelector('[data-testid="service-failure"]')?.textContent ?? null;
    const moved = () => view.container.querySelector('[data-testid="service-moved-port"]')?.textContent ?? null;
    expect(state()).toBe("端口被占用");
    expect(failure()).toBe(reason);
    expect(view.container.textContent).toContain("启动服务");
    // A gateway whose last refresh failed and that still serves the old configuration can be stopped.
    backend.handlers.get_service_status = () => ({
      ...status(true),
      activity: "failed",
      failure: "OpenClaw 拒绝载入新配置: x",
      failure_cause: "save",
    });
    await advance(3000);
    expect(state()).toBe("重启失败 · PID 42");
    expect(view.container.textContent).toContain("停止服务");
    backend.handlers.get_service_status = () => ({ ...status(true), configured_port: 19009 });
    await advance(3000);
    expect(state()).toBe("运行中 · PID 42");
    expect(moved()).toBe("Gateway 仍在端口 19001 上运行，配置文件中的端口已改为 19009。点击「重启」切换到新端口。");
  });

  test("without any API key the dialog comes first; continuing starts without asking again", async () => {
    backend.handlers.get_ai_config = () => overviewWithKey(false);
    backend.handlers.probe_service_ready = () => true;
    await show();
    await click("启动服务");
    await flush();
    expect(document.body.textContent).toContain("AI 模型还没设置");
    expect(count("start_service")).toBe(0);
    await click("继续启动");
    await flush();
    expect(count("start_service")).toBe(1);
    expect(count("get_ai_config")).toBe(1);
  });

  test("a failed key check does not hold the start; a failed start shows its prefix and error", async () => {
    delete backend.handlers.get_ai_config;
    backend.handlers.start_service = () => {
      throw "端口 19001 已被占用";
    };
    await show();
    await click("启动服务");
    await flush();
    expect(document.body.textContent).not.toContain("AI 模型还没设置");
    expect(message()).toBe("启动失败: 端口 19001 已被占用");
    expect(button("启动服务").disabled).toBe(false);
  });
});

describe("the card's notice", () => {
  const runtimeMissing =
    "托管运行时不完整，无法启动（建议重新安装/修复 OpenClaw Runtime）：托管 OpenClaw 入口不存在: /home/u/openclaw/openclaw.mjs";

  test("a start whose job fails shows its error at once, in the error tone, pointing at the set-up", async () => {
    backend.handlers.wait_service_job = () => {
      throw runtimeMissing;
    };
    await show();
    await click("启动服务");
    await flush();
    expect(message()).toBe(
      `启动失败: ${runtimeMissing}OpenClaw 运行环境尚未安装完整，请先在下方「环境与依赖」中完成安装。前往安装`,
    );
    expect(roleOf("service-message")).toBe("alert");
    expect(button("启动服务").disabled).toBe(false);
    // The wait is over: no later step of it speaks.
    const probes = count("probe_service_ready");
    await advance(30_000);
    expect(count("probe_service_ready")).toBe(probes);
    expect(message()).toContain(`启动失败: ${runtimeMissing}`);
  });

  test("the set-up failure goes once the install it asks for is done", async () => {
    env = { ...installedEnvironment, openclaw_installed: false, openclaw_version: null };
    backend.handlers.wait_service_job = () => {
      throw runtimeMissing;
    };
    backend.handlers.install_openclaw = () => ({ success: true, message: "OpenClaw 安装成功", error: null });
    await show();
    await click("启动服务");
    await flush();
    expect(message()).toContain("启动失败");
    env = installedEnvironment;
    await click("一键安装");
    await flush();
    expect(envMessage()).toBe("OpenClaw 安装成功");
    expect(message()).toBeNull();
  });

  test("a failed restart's job shows its error without the set-up hint when something else failed", async () => {
    backend.handlers.get_service_status = () => status(true);
    backend.handlers.wait_service_job = () => {
      // The restart took the old gateway down before it failed.
      backend.handlers.get_service_status = () => status(false);
      throw "端口 19001 被其他程序占用（PID 7: nginx），未结束该进程";
    };
    await show();
    await click("重启");
    await flush();
    expect(message()).toBe("重启失败: 端口 19001 被其他程序占用（PID 7: nginx），未结束该进程");
    expect(roleOf("service-message")).toBe("alert");
    expect(() => button("前往安装")).toThrow();
    // The down it left is the restart's, not an exit of the gateway's own.
    await advance(3000);
    expect(message()).toBe("重启失败: 端口 19001 被其他程序占用（PID 7: nginx），未结束该进程");
    expect(count("get_log_file_page")).toBe(0);
  });

  // The gateway's error log as the log page reads it: its last `lines` of these.
  const errorLogPage =
    (all: string[]): CommandHandler<"get_log_file_page"> =>
    ({ fileId, lines }) => ({
      file: { id: fileId, label: "gateway.err.log", path: "/e", exists: true, size_bytes: 9, last_modified_ms: null },
      before_offset: null,
      next_before_offset: null,
      has_more: false,
      truncated: false,
      bytes_read: 9,
      lines: all.slice(0, lines ?? undefined),
    });

  // A killed gateway that its parent has not collected yet can read
  // "restarting" for a poll on its way down: that is the same exit. One killed
  // the moment it was ready may be found down first by the start's last look.
  test.each<[string, "at once" | "restarting" | "last look"]>([
    ["at once", "at once"],
    ["through a moment of restarting", "restarting"],
    ["before the start's last look", "last look"],
  ])("a gateway that exits after being ready %s replaces the success with its last error lines", async (_way, way) => {
    backend.handlers.probe_service_ready = () => true;
    backend.handlers.start_service = () => {
      let looks = 0;
      // The start's wait looks once and finds it ready.
      backend.handlers.get_service_status = () => status(way !== "last look" || ++looks === 1);
      return "正在后台启动";
    };
    // Coloured as OpenClaw writes it for a terminal.
    backend.handlers.get_log_file_page = errorLogPage([
      "\u001b[31mError: listen EADDRINUSE\u001b[39m",
      "    at Server.listen",
    ]);
    await show();
    await click("启动服务");
    await flush();
    if (way !== "last look") expect(message()).toBe("服务已启动，现在可以到右上角复制访问链接，或者直接打开网页。");

    if (way === "restarting") {
      backend.handlers.get_service_status = () => ({ ...status(false), activity: "restarting" });
      await advance(3000);
      expect(count("get_log_file_page")).toBe(0);
    }
    backend.handlers.get_service_status = () => status(false);
    await advance(3000);
    expect(backend.argsOf("get_log_file_page")).toEqual([{ fileId: "gateway_err", lines: 6 }]);
    expect(message()).toBe(
      "OpenClaw 服务已自行退出，gateway.err.log 最后几行：Error: listen EADDRINUSE\n    at Server.listen",
    );
    expect(roleOf("service-message")).toBe("alert");
    expect(text()).toContain("已停止");
  });

  // The card reads 运行中 while the start still waits for the web layer: an
  // exit then ends the wait with the same notice, not a long wait and
  // "still starting".
  test("a gateway that exits while its web layer is still coming up ends the start's wait with its last lines", async () => {
    backend.handlers.probe_service_ready = () => false;
    backend.handlers.start_service = () => {
      backend.handlers.get_service_status = () => status(true);
      return "正在后台启动";
    };
    backend.handlers.get_log_file_page = errorLogPage(["Error: out of memory"]);
    await show();
    await click("启动服务");
    await flush();
    await advance(450 * 2);
    expect(count("get_log_file_page")).toBe(0);
    backend.handlers.get_service_status = () => status(false);
    await advance(450 * 2);
    expect(message()).toBe("OpenClaw 服务已自行退出，gateway.err.log 最后几行：Error: out of memory");
    expect(backend.argsOf("get_log_file_page")).toEqual([{ fileId: "gateway_err", lines: 6 }]);
    // Nothing more comes of the start, nor a second report of the exit.
    await advance(3000 * 3);
    expect(message()).toBe("OpenClaw 服务已自行退出，gateway.err.log 最后几行：Error: out of memory");
    expect(count("get_log_file_page")).toBe(1);
    expect(count("plugin:shell|open")).toBe(0);
  });

  test("another program that answers on the port is no started gateway: one click, one notice", async () => {
    // A python3 http.server holds the port: it answers HTTP, and the start's job fails a moment later.
    const holder = "端口 19001 被其他程序占用（PID 9: python3），未结束该进程";
    backend.handlers.probe_service_ready = () => true;
    backend.handlers.get_service_status = () => ({
      ...status(false),
      activity: "failed",
      failure: "端口 19001 被其他程序占用（PID 9: python3）",
      failure_cause: "port",
    });
    backend.handlers.wait_service_job = () =>
      new Promise<string>((_resolve, reject) => setTimeout(() => reject(holder), 300));
    await show();
    await click("启动服务");
    await flush();
    await advance(1000);
    const notices = [
      ...view.container.querySelectorAll('[data-testid="service-message"], [data-testid="service-failure"]'),
    ];
    expect(notices.map((notice) => notice.textContent)).toEqual([`启动失败: ${holder}`]);
    expect(text()).not.toContain("OpenClaw 服务已停止。");
    expect(count("plugin:shell|open")).toBe(0);
    expect(sidebarText()).not.toContain("RUNNING");
  });

  // The card's words for where the start or stop stood give way to the
  // failure the status reports; the failure alone speaks, as in the sidebar.
  test.each<[string, () => Promise<void>, string, GatewayStatus]>([
    [
      "a start's wait that ran out, then the start's time-out",
      async () => {
        backend.handlers.start_service = () => {
          backend.handlers.get_service_status = () => status(true);
          return "正在后台启动";
        };
        await click("启动服务");
        await flush();
        await advance(450 * 45);
      },
      "服务还在启动中，请继续观察终端输出。",
      {
        ...status(false),
        activity: "failed",
        failure: "Gateway 进程 42 启动后 90 秒内未监听端口 19001",
        failure_cause: "start",
      },
    ],
    [
      "a stop, then another program on the port",
      async () => {
        backend.handlers.get_service_status = () => status(true);
        backend.handlers.stop_service = () => {
          backend.handlers.get_service_status = () => status(false);
          return "服务已停止";
        };
        await act(async () => void (await frameRefresh()));
        await click("停止服务");
        await flush();
      },
      "服务已停止",
      {
        ...status(false),
        activity: "failed",
        failure: "端口 19001 被其他程序占用（PID 9: python3）",
        failure_cause: "port",
      },
    ],
  ])("%s: the failure replaces the card's last words", async (_case, before, said, failed) => {
    await show();
    await before();
    expect(message()).toBe(said);
    backend.handlers.get_service_status = () => failed;
    await advance(3000);
    const notices = () => [
      ...view.container.querySelectorAll('[data-testid="service-message"], [data-testid="service-failure"]'),
    ];
    expect(notices().map((notice) => notice.textContent)).toEqual([failed.failure]);
    expect(cardState()).toBe(failed.failure_cause === "port" ? "端口被占用" : "启动失败");
    // Gone for good: the failure over, they do not come back.
    backend.handlers.get_service_status = () => status(false);
    await advance(3000);
    expect(message()).toBeNull();
  });

  test("a start that another program on the port refuses: the card and the sidebar say the same throughout", async () => {
    const refused = "端口 19001 被其他程序占用（PID 9: python3），未结束该进程";
    const held: GatewayStatus = {
      ...status(false),
      activity: "failed",
      failure: "端口 19001 被其他程序占用（PID 9: python3）",
      failure_cause: "port",
    };
    // The job is refused at once; its answer reaches the page a while later.
    backend.handlers.start_service = () => {
      backend.handlers.get_service_status = () => held;
      return "服务正在后台继续启动，我会继续等待它就绪。";
    };
    backend.handlers.wait_service_job = () =>
      new Promise<string>((_resolve, reject) => setTimeout(() => reject(refused), 2000));
    await show();
    await click("启动服务");
    await flush();
    for (let moment = 0; moment < 4; moment++) {
      expect(cardState()).toBe("端口被占用");
      expect(sidebarText()).toContain("端口被占用");
      expect(text()).not.toContain("服务正在后台继续启动");
      await advance(500);
    }
    expect(message()).toBe(`启动失败: ${refused}`);
    expect(cardState()).toBe("端口被占用");
  });

  // Started by hand, it never wrote gateway.err.log: the lines there are another process's.
  test("a gateway started elsewhere that exits is reported exited without the manager's log lines", async () => {
    backend.handlers.get_log_file_page = errorLogPage(["Error: an earlier gateway's"]);
    backend.handlers.get_service_status = () => gatewayStatus({ running: true, pid: 42, launched: false });
    await show();
    backend.handlers.get_service_status = () => ({ ...status(false), activity: "restarting", launched: false });
    await advance(3000);
    expect(message()).toBeNull();
    backend.handlers.get_service_status = () => status(false);
    await advance(3000);
    expect(message()).toBe("OpenClaw 服务已自行退出。");
    expect(count("get_log_file_page")).toBe(0);
  });

  test("a stop that was still under way when its wait ended is reported once the gateway is down", async () => {
    backend.handlers.get_service_status = () => status(true);
    await show();
    await click("停止服务");
    await flush();
    await advance(500 * 8);
    expect(message()).toBe("服务已停止，请继续观察终端输出。");
    backend.handlers.get_service_status = () => status(false);
    await advance(3000);
    expect(message()).toBe("OpenClaw 服务已停止。");
    expect(roleOf("service-message")).toBe("status");
    expect(count("get_log_file_page")).toBe(0);
  });

  test("a stop's line goes once a gateway started elsewhere runs", async () => {
    backend.handlers.get_service_status = () => status(true);
    await show();
    await act(async () => void (await frameRefresh()));
    backend.handlers.stop_service = () => {
      backend.handlers.get_service_status = () => status(false);
      return "服务已停止";
    };
    await click("停止服务");
    await flush();
    expect(message()).toBe("服务已停止");
    // Started by hand in a terminal: the manager did not start it.
    backend.handlers.get_service_status = () => status(true, 77);
    await advance(3000);
    expect(cardState()).toBe("运行中 · PID 77");
    expect(message()).toBeNull();
  });

  test("a gateway that an update takes down is reported stopped, not exited by itself", async () => {
    env = installedEnvironment;
    backend.handlers.get_config = () => ({ plugins: { allow: ["memory-core"] } });
    backend.handlers.check_openclaw_update = () => ({
      update_available: true,
      action_kind: "upgrade",
      current_version: "2026.5.7",
      latest_version: "2026.9.6",
      error: null,
    });
    let finish: (result: OperationResult) => void = () => undefined;
    backend.handlers.update_openclaw = () => new Promise((resolve) => (finish = resolve));
    backend.handlers.get_service_status = () => status(true);
    await show();
    await click("立即更新");
    await flush();
    backend.handlers.get_service_status = () => status(false);
    await advance(3000);
    expect(count("get_log_file_page")).toBe(0);
    expect(message()).toBeNull();
    await act(async () => finish({ success: true, message: "", error: null }));
    await flush();
  });

  test("the page shown again has no notice of its earlier showing", async () => {
    env = { ...installedEnvironment, openclaw_installed: false, openclaw_version: null };
    backend.handlers.install_openclaw = () => ({ success: false, message: "", error: "下载失败: 404" });
    backend.handlers.wait_service_job = () => {
      throw runtimeMissing;
    };
    await show();
    await click("一键安装");
    await flush();
    await click("启动服务");
    await flush();
    expect(envMessage()).toBe("下载失败: 404");
    expect(message()).toContain("启动失败");
    act(() => view.root.render(<TestFrame page={false} />));
    await flush();
    act(() => view.root.render(<TestFrame />));
    await flush();
    expect(envMessage()).toBeNull();
    expect(message()).toBeNull();
  });
});

describe("restart", () => {
  test("the old gateway answering with the same pid never counts as ready", async () => {
    backend.handlers.get_service_status = () => status(true, 42);
    backend.handlers.probe_service_ready = () => true;
    await show();
    await click("重启");
    await flush();
    await advance(450);
    expect(message()).toBe("旧服务仍在退出，正在等待新进程接管...");
    await advance(450 * 44);
    expect(count("probe_service_ready")).toBe(45);
    expect(message()).toBe("服务还在重启中，请继续观察终端输出。");
    expect(count("plugin:shell|open")).toBe(0);
  });

  test("a new pid that answers ends the wait at once", async () => {
    backend.handlers.get_service_status = () => status(true, 42);
    backend.handlers.probe_service_ready = () => true;
    await show();
    backend.handlers.restart_service = () => {
      backend.handlers.get_service_status = () => status(true, 77);
      return "正在后台重启";
    };
    await click("重启");
    await flush();
    expect(count("probe_service_ready")).toBe(1);
    expect(message()).toBe("服务已重启，现在可以继续使用。");
    expect(count("plugin:shell|open")).toBe(1);
  });

  test("once the gateway was seen down, its answer counts whatever its pid", async () => {
    backend.handlers.get_service_status = () => status(true, 42);
    await show();
    let attempts = 0;
    backend.handlers.probe_service_ready = () => ++attempts > 3;
    await click("重启");
    await flush();
    await advance(450 * 2);
    expect(message()).toBe("旧服务已退出，正在等待新进程拉起...");
    await advance(450);
    expect(message()).toBe("服务已重启，现在可以继续使用。");
  });
});

describe("stop", () => {
  test("a gateway still running after eight checks gets the back end's sentence and the hint", async () => {
    backend.handlers.get_service_status = () => status(true);
    await show();
    await click("停止服务");
    await flush();
    expect(button("停止中...").disabled).toBe(true);
    await advance(500 * 7 - 1);
    expect(message()).toBe("正在停止 OpenClaw 服务，过程会同步显示在终端中");
    await advance(1);
    expect(message()).toBe("服务已停止，请继续观察终端输出。");
  });

  test("a gateway seen down gets the back end's sentence alone", async () => {
    backend.handlers.get_service_status = () => status(true);
    backend.handlers.stop_service = () => {
      backend.handlers.get_service_status = () => status(false);
      return "服务已停止";
    };
    await show();
    await click("停止服务");
    await flush();
    expect(message()).toBe("服务已停止");
    expect(button("启动服务").disabled).toBe(false);
    // The beat after the stop finds it down as the stop left it.
    await advance(3000);
    expect(message()).toBe("服务已停止");
    expect(count("get_log_file_page")).toBe(0);
  });
});

describe("one status for the card and the sidebar", () => {
  const portHeld: GatewayStatus = {
    ...status(false),
    activity: "failed",
    failure: "端口 19001 被其他程序占用（PID 9: python3）",
    failure_cause: "port",
  };

  test("an answer to an older question that comes back late never shows", async () => {
    backend.handlers.get_service_status = () => status(true);
    await show();
    expect(sidebarText()).toContain("RUNNING");
    // The frame's beat asks while the gateway still runs and is answered last.
    let answerLate: (answer: GatewayStatus) => void = () => undefined;
    backend.handlers.get_service_status = () => new Promise<GatewayStatus>((resolve) => (answerLate = resolve));
    const older = frameRefresh();
    backend.handlers.get_service_status = () => portHeld;
    await advance(3000);
    expect(cardState()).toBe("端口被占用");
    expect(sidebarText()).toContain("端口被占用");
    answerLate(status(true));
    await act(async () => void (await older));
    await flush();
    expect(cardState()).toBe("端口被占用");
    expect(sidebarText()).toContain("端口被占用");
    expect(sidebarText()).not.toContain("RUNNING");
  });

  test("the frame's beat reaches the card as the sidebar", async () => {
    backend.handlers.get_service_status = () => status(true);
    await show();
    backend.handlers.get_service_status = () => portHeld;
    await act(async () => void (await frameRefresh()));
    expect(cardState()).toBe("端口被占用");
    expect(sidebarText()).toContain("端口被占用");
  });
});

test.each<[string, GatewayStatus | null, string]>([
  ["unknown", null, "--"],
  ["running", status(true), "19001"],
  ["stopped: where it will listen", status(false), "19001"],
  ["restarting in place", { ...status(false), activity: "restarting" }, "--"],
  ["starting", { ...status(false), activity: "starting" }, "--"],
  ["taking up a change, still listening", { ...status(true), activity: "applying" }, "19001"],
  ["failed", { ...status(false), activity: "failed", failure: "x", failure_cause: "port" }, "19001"],
])("运行端口 while %s", (_state, shown, text) => {
  expect(portText(shown)).toBe(text);
});

test("the card shows the page poll's port and memory, and polls every 3000 ms", async () => {
  backend.handlers.get_service_status = () => status(true, 42, 123.6);
  await show();
  expect(view.container.querySelector('[data-testid="fact-运行端口"]')?.textContent).toBe("19001");
  expect(view.container.querySelector('[data-testid="fact-内存占用"]')?.textContent).toBe("124 MB");
  const before = count("get_service_status");
  await advance(3000);
  expect(count("get_service_status")).toBe(before + 1);
});

describe("environment card", () => {
  test("a repair after the configuration was mended elsewhere sends no repair", async () => {
    env = installedEnvironment;
    let config: OpenClawConfig = { plugins: { allow: ["memory"] } };
    backend.handlers.get_config = () => config;
    backend.handlers.check_openclaw_update = () => ({
      update_available: true,
      action_kind: "rollback",
      current_version: "2026.5.7",
      latest_version: "2026.4.1",
      error: null,
    });
    await show();
    expect(text()).toContain("最新：2026.4.1（可回退）");
    expect(text()).toContain("检测到旧的 memory 插件标识，建议迁移到 memory-core。");
    // The repair outranks the offered rollback.
    expect(() => button("立即回退")).toThrow();
    config = { plugins: { allow: ["memory-core"] } };
    await click("修复配置");
    await flush();
    expect(envMessage()).toBe("当前 OpenClaw 配置无需修复。");
    expect(count("repair_memory_plugin_config")).toBe(0);
    expect(button("立即回退")).toBeTruthy();
  });

  test("the facts say nothing of the install before they arrive, and a recheck holds its button until it is done", async () => {
    env = installedEnvironment;
    backend.handlers.get_config = () => ({ plugins: { allow: ["memory-core"] } });
    let answerFacts: () => void = () => undefined;
    const facts = defaults().get_system_info!;
    backend.handlers.get_system_info = (args) =>
      new Promise((resolve) => (answerFacts = () => resolve(facts(args) as ReturnType<typeof facts>)));
    await show();
    const tile = () => view.container.querySelector('[data-testid="tile-OpenClaw"]')?.textContent;
    expect(tile()).toBe("OpenClaw");
    expect(text()).not.toContain("未安装");
    await act(async () => answerFacts());
    await flush();
    expect(tile()).toBe("OpenClaw未安装");

    await click("重新检测");
    await flush();
    expect(envMessage()).toBe("正在重新检测环境状态");
    expect(button("重新检测").disabled).toBe(true);
    await act(async () => answerFacts());
    await flush();
    expect(envMessage()).toBeNull();
    expect(button("重新检测").disabled).toBe(false);
  });

  test("a failed update check shows the error instead of a latest version", async () => {
    env = installedEnvironment;
    backend.handlers.get_config = () => ({ plugins: { allow: ["memory-core"] } });
    await show();
    expect(text()).toContain("最新：获取失败（Command check_openclaw_update not found）");
    expect(text()).toContain("无需操作");
    const failedLine = [...view.container.querySelectorAll('[data-testid="row-openclaw"] div')].find((line) =>
      line.textContent?.startsWith("最新：获取失败"),
    );
    expect(failedLine?.className).toContain("text-red-600");
    expect(failedLine?.className).not.toContain("text-green");
  });

  test("an install shows a bar that moves with the installer's progress lines and ends in the answer", async () => {
    env = { ...installedEnvironment, openclaw_installed: false, openclaw_version: null };
    let finish: (result: OperationResult) => void = () => undefined;
    backend.handlers.install_openclaw = () => new Promise((resolve) => (finish = resolve));
    await show();
    await click("一键安装");
    await flush();
    expect(button("安装中...").disabled).toBe(true);
    const bar = () => view.container.querySelector('[role="progressbar"]');
    expect(bar()?.getAttribute("aria-valuenow")).toBe("0");
    expect(text()).toContain("正在准备...");

    act(() => {
      addRuntimeLog("Installer", "[2026-12-14 20:00:01] [进度] openclaw-download|0|下载 OpenClaw", {
        source: "installer",
      });
      addRuntimeLog("Installer", "[2026-12-14 20:00:02] [进度] openclaw-download|45|下载 OpenClaw", {
        source: "installer",
      });
      addRuntimeLog("Installer", "[2026-12-14 20:00:02] 已下载 12.5 MB", { source: "installer" });
    });
    expect(bar()?.getAttribute("aria-valuenow")).toBe("45");
    expect(text()).toContain("第 1 步：下载 OpenClaw");
    expect(text()).toContain("已下载 12.5 MB");
    act(() =>
      addRuntimeLog("Installer", "[2026-12-14 20:00:09] [进度] openclaw-write|60|写入 OpenClaw 目录", {
        source: "installer",
      }),
    );
    expect(bar()?.getAttribute("aria-valuenow")).toBe("60");
    expect(text()).toContain("第 2 步：写入 OpenClaw 目录");

    env = installedEnvironment;
    await act(async () => finish({ success: true, message: "", error: null }));
    await flush();
    expect(bar()).toBeNull();
    expect(envMessage()).toBe("OpenClaw 安装成功");
    expect(roleOf("environment-message")).toBe("status");
  });

  test("a failed install reports the answer's error and frees the button", async () => {
    env = { ...installedEnvironment, node_installed: true, node_version: "v16.20.0", node_version_ok: false };
    backend.handlers.install_nodejs = () => ({ success: false, message: "处理失败", error: "下载 Node.js 失败: 404" });
    await show();
    expect(text()).toContain("⚠ 不兼容 (v16.20.0)");
    await click("一键处理");
    await flush();
    expect(envMessage()).toBe("下载 Node.js 失败: 404");
    expect(roleOf("environment-message")).toBe("alert");
    expect(message()).toBeNull();
    expect(button("一键处理").disabled).toBe(false);
  });
});
