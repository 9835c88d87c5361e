import { describe, expect, test } from "vitest";
import { resources } from "./i18n";
import { PAGE_IDS } from "./pageIds";
import { pages, visibleGroups } from "./pages";
import type { ClientUpdateCheck } from "../lib/types";
import { readStoredTheme } from "./ThemeProvider";
import { updateHeadline, updateKey } from "./UpdateBanner";

function update(overrides: Partial<ClientUpdateCheck>): ClientUpdateCheck {
  return {
    update_available: true,
    current_version: "0.0.19",
    latest_version: "0.0.20",
    current_build_hash: null,
    latest_build_hash: "h1",
    same_version_build_update: false,
    package: null,
    error: null,
    ...overrides,
  };
}

describe("update banner", () => {
  test("the key changes with version, build hash or package name and is absent without an update", () => {
    const base = update({ package: { name: "Quenlow.exe" } as ClientUpdateCheck["package"] });
    expect(updateKey(base)).toBe("0.0.20::h1::Quenlow.exe");
    expect(updateKey(update({ latest_build_hash: "h2" }))).not.toBe(updateKey(update({})));
    expect(updateKey(update({ update_available: false }))).toBeNull();
    expect(updateKey(null)).toBeNull();
  });

  test.each<[Partial<ClientUpdateCheck>, string]>([
    [{}, "检测到客户端新版本 0.0.20，当前版本 0.0.19，是否更新？"],
    [{ latest_version: "" }, "检测到客户端新版本 最新版本，当前版本 0.0.19，是否更新？"],
    [{ same_version_build_update: true, latest_version: "" }, "检测到当前版本 0.0.19 的新构建，是否更新？"],
  ])("headline of %o", (overrides, text) => {
    expect(updateHeadline(update(overrides))).toBe(text);
  });
});

test("the configuration group lists four entries, five with the agents entry", () => {
  const group = (show: boolean) =>
    visibleGroups(show)
      .find((g) => g.title === "配置")!
      .items.map((item) => item.id);
  expect(group(false)).toEqual(["ai", "multimodal", "channels", "skills"]);
  expect(group(true)).toEqual(["ai", "multimodal", "agents", "channels", "skills"]);
});

test("the page list describes every page id once, in the order of the ids", () => {
  expect(pages.map((page) => page.id)).toEqual(PAGE_IDS);
});

test("both languages carry the same header keys", () => {
  expect(Object.keys(resources.en.translation.header)).toEqual(Object.keys(resources.zh.translation.header));
});

test.each<[Record<string, string>, string]>([
  [{ "openclaw-theme": "dark" }, "dark"],
  [{ "quenlow-theme": "light", "openclaw-theme": "dark" }, "light"],
  [{ "quenlow-theme": "Dark" }, "light"],
  [{ "quenlow-theme": "", "openclaw-theme": "dark" }, "dark"],
  [{}, "light"],
])("stored theme %o reads as %s", (stored, theme) => {
  localStorage.clear();
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  expect(readStoredTheme()).toBe(theme);
});
