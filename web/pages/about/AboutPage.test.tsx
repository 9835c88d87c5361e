import { act } from "react";
import { expect, test } from "vitest";
import { fakeBackendPerTest } from "../../testing/testBridge";
import { button, flush } from "../../testing/testDom";
import { freshRootPerTest } from "../../testing/testRoot";
import type { ClientUpdateCheck } from "../../lib/types";
import { packageLine } from "./aboutView";
import AboutPage from "./index";

const offered: ClientUpdateCheck = {
  update_available: true,
  current_version: "0.0.19",
  latest_version: "0.0.20",
  current_build_hash: null,
  latest_build_hash: null,
  same_version_build_update: false,
  package: null,
  error: null,
};
const latest: ClientUpdateCheck = { ...offered, update_available: false, latest_version: "0.0.19" };

const backend = fakeBackendPerTest({
  defaults: () => ({
    get_client_version: () => "",
    check_client_update: () => offered,
  }),
  plugins: () => ({ "plugin:app|version": () => "0.0.19" }),
  fakeTimers: ["setTimeout", "clearTimeout"],
  quiet: ["log"],
});
const view = freshRootPerTest();
const byTestId = (id: string) => view.container.querySelector(`[data-testid="${id}"]`)?.textContent ?? null;

async function open(): Promise<void> {
  act(() => view.root.render(<AboutPage />));
  await flush();
}

test("the version comes from the shell, else the back end, else reads unknown", async () => {
  await open();
  expect(byTestId("about-version")).toBe("0.0.19");
  act(() => view.root.render(<></>));

  backend.plugins["plugin:app|version"] = () => {
    throw "no plug-in";
  };
  await open();
  expect(byTestId("about-version")).toBe("未知版本");
});

test("without a support image address set at build time the page offers nothing to scan", async () => {
  await open();
  expect(view.container.querySelector("img")).toBeNull();
  expect(view.container.textContent).not.toContain("技术支持");
  expect(view.container.textContent).not.toContain("扫码获取技术支持");
});

test("a check that finds no update after one that did removes the banner", async () => {
  await open();
  act(() => button("检查更新").click());
  await flush();
  expect(byTestId("about-update-banner")).toContain("检测到客户端新版本 0.0.20，当前版本 0.0.19，是否更新？");
  expect(byTestId("about-status")).toBe("检测到新版本，请通过上方横幅完成更新");

  backend.handlers.check_client_update = () => latest;
  act(() => button("检查更新").click());
  await flush();
  expect(byTestId("about-update-banner")).toBeNull();
  expect(byTestId("about-status")).toBe("已是最新版");
  expect(byTestId("about-detail")).toBeNull();
});

test.each([
  ["an answer that carries the service's error", () => ({ ...latest, error: "无法连接更新服务" }), "无法连接更新服务"],
  [
    "a failed call",
    () => {
      throw "网络错误";
    },
    "网络错误",
  ],
])("%s is a failed check, never up to date", async (_case, answer, error) => {
  backend.handlers.check_client_update = answer;
  await open();
  act(() => button("检查更新").click());
  await flush();
  // The status says what failed, once; the red line beside it says why.
  expect(byTestId("about-status")).toBe("检查更新失败");
  expect(byTestId("about-detail")).toBe(error);
});

test("a failed download shows its message and checks again so that the banner follows the service", async () => {
  backend.handlers.download_client_update = () => ({
    success: false,
    message: "安装包已下架",
    file_path: null,
    error: null,
  });
  await open();
  act(() => button("检查更新").click());
  await flush();
  backend.handlers.check_client_update = () => latest;
  act(() => button("下载新版").click());
  await flush();
  expect(backend.count("check_client_update")).toBe(2);
  expect(byTestId("about-update-banner")).toBeNull();
  expect(byTestId("about-status")).toBe("下载更新失败");
  expect(byTestId("about-detail")).toBe("安装包已下架");
});

test("outside the desktop shell the version reads as development and the check says it cannot run", async () => {
  delete window.__QUENLOW_BRIDGE__;
  await open();
  expect(byTestId("about-version")).toBe("开发环境");
  act(() => button("检查更新").click());
  await flush();
  expect(byTestId("about-status")).toBe("开发环境下无法检查客户端更新");
  expect(byTestId("about-detail")).toBeNull();
});

test("the package line joins the fields that are set", () => {
  const pkg = {
    kind: "linux-x64",
    name: "",
    size: null,
    url: "",
    build_hash: null,
    platform: "linux-x64",
    create_time: null,
    is_mandatory_update: false,
    remark: "修复若干问题",
  };
  expect(packageLine(pkg)).toBe("linux-x64 | 修复若干问题");
  expect(packageLine(null)).toBe("");
});
