import { describe, expect, test } from "vitest";
import type { ChannelConfig } from "../../lib/types";
import {
  type AccountList,
  addAccount,
  checkNewAccountId,
  deleteAccount,
  deriveAccounts,
  nextFreeAccountId,
  normalizeAccountId,
} from "./accounts";
import { channelCatalogue } from "./catalogue";

const channel = (id: string, config: Record<string, unknown>): ChannelConfig => ({
  id,
  channel_type: id,
  enabled: true,
  config,
  written_to: null,
});

const derive = (id: string, config: Record<string, unknown>) =>
  deriveAccounts(channel(id, config), channelCatalogue[id]).map((account) => ({
    id: account.id,
    name: account.values.name,
  }));

describe("deriveAccounts", () => {
  test.each([
    ["telegram", { botToken: "t" }, [{ id: "default", name: "默认账号" }]],
    ["telegram", { botToken: "t", defaultAccount: " ops " }, [{ id: "ops", name: "ops" }]],
    [
      "openclaw-weixin",
      { accounts: { default: { name: "默认账号", enabled: true }, bot1: { name: "客服" } } },
      [{ id: "bot1", name: "客服" }],
    ],
    [
      "openclaw-weixin",
      { accounts: { default: { name: "默认账号", enabled: true } } },
      [{ id: "default", name: "默认账号" }],
    ],
    ["openclaw-weixin", {}, []],
    ["qqbot", { appId: "1" }, []],
  ])("%s %j", (id, config, expected) => {
    expect(derive(id, config)).toEqual(expected);
  });

  test("a channel-level value stays with the accounts: defaults, then the root, then the account's own keys", () => {
    const [ops, news] = deriveAccounts(
      channel("telegram", {
        dmPolicy: "open",
        groups: { "-100": { requireMention: false } },
        accounts: { ops: { botToken: "a" }, news: { botToken: "b", dmPolicy: "allowlist" } },
      }),
      channelCatalogue.telegram,
    );
    expect(ops.values).toMatchObject({ botToken: "a", dmPolicy: "open", groupPolicy: "allowlist" });
    expect(JSON.parse(ops.values.groups)).toEqual({ "-100": { requireMention: false } });
    expect(news.values.dmPolicy).toBe("allowlist");
  });

  test("a channel-level rule set that is no object is not carried into an account", () => {
    const [account] = deriveAccounts(channel("feishu", { groups: ["oc_1"], appId: "cli" }), channelCatalogue.feishu);
    expect(account.values.groups ?? "").toBe("");
    expect(account.values.appId).toBe("cli");
  });
});

test.each([
  ["  Sales Team! ", "sales-team"],
  ["A_b-9", "a_b-9"],
])("normalizeAccountId(%j) is %j", (typed, id) => {
  expect(normalizeAccountId(typed)).toBe(id);
});

test("nextFreeAccountId skips taken ids after normalising them", () => {
  expect(nextFreeAccountId(["default", "Account-2"])).toBe("account-3");
  expect(nextFreeAccountId([])).toBe("default");
});

test("the add-account dialog refuses a blank or taken id", () => {
  const accounts = [{ id: "sales-team", values: {} }];
  expect(checkNewAccountId("  !! ", accounts)).toBe("请输入账号 ID");
  expect(checkNewAccountId("Sales Team!", accounts)).toBe("该账号 ID 已存在");
  expect(checkNewAccountId("support", accounts)).toBeNull();
});

describe("adding and deleting accounts", () => {
  const list = (ids: string[], selectedId: string, defaultId: string): AccountList => ({
    accounts: ids.map((id) => ({ id, values: { name: id, token: "x" } })),
    selectedId,
    defaultId,
  });
  const ids = (result: AccountList) => ({
    ids: result.accounts.map((account) => account.id),
    selected: result.selectedId,
    default: result.defaultId,
  });

  test("an added account is selected, named, and default only when there was none", () => {
    const added = addAccount(list(["default"], "default", "default"), "slack", channelCatalogue.slack, "ops", "运维");
    expect(ids(added)).toEqual({ ids: ["default", "ops"], selected: "ops", default: "default" });
    expect(added.accounts[1].values).toMatchObject({ name: "运维", mode: "socket" });
    expect(ids(addAccount(list([], "", ""), "whatsapp", channelCatalogue.whatsapp, "a", ""))).toEqual({
      ids: ["a"],
      selected: "a",
      default: "a",
    });
  });

  test.each([
    ["slack", list(["only"], "only", "only"), "only", { ids: ["default"], selected: "default", default: "default" }],
    ["openclaw-weixin", list(["bot"], "bot", "bot"), "bot", { ids: [], selected: "", default: "" }],
    ["telegram", list(["default", "b"], "default", "default"), "default", { ids: ["b"], selected: "b", default: "b" }],
    ["telegram", list(["a", "b", "c"], "c", "a"), "b", { ids: ["a", "c"], selected: "c", default: "a" }],
  ])("deleting in %s", (id, before, gone, expected) => {
    const after = deleteAccount(before, id, channelCatalogue[id], gone);
    expect(ids(after)).toEqual(expected);
    if (expected.ids[0] === "default") expect(after.accounts[0].values.name).toBe("默认账号");
  });
});
