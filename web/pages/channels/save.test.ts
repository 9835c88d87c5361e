import { describe, expect, test } from "vitest";
import type { ChannelConfig } from "../../lib/types";
import { channelCatalogue } from "./catalogue";
import {
  buildChannelConfig,
  type ChannelForm,
  channelStatus,
  isChannelConfigured,
  isDirty,
  refuseSave,
  savedChannel,
  storedForm,
  summarizeChannelError,
} from "./save";

const channel = (id: string, config: Record<string, unknown>): ChannelConfig => ({
  id,
  channel_type: id,
  enabled: true,
  config,
  written_to: null,
});

/** What a save sends for a stored channel, after `edit` changed its form. */
function sent(id: string, config: Record<string, unknown>, edit: (form: ChannelForm) => void = () => undefined) {
  const stored = channel(id, config);
  const form = storedForm(stored, channelCatalogue[id]);
  edit(form);
  return buildChannelConfig(stored, channelCatalogue[id], form);
}

const setAccount = (form: ChannelForm, index: number, key: string, text: string) => {
  form.accounts[index] = { ...form.accounts[index], values: { ...form.accounts[index].values, [key]: text } };
};

describe("the config a save sends", () => {
  test.each([
    ["telegram", { botToken: "${TELEGRAM_BOT_TOKEN}", dmPolicy: "open", streaming: { mode: "partial" } }],
    ["slack", { mode: "socket", accounts: { work: { botToken: "xoxb", name: "Work" } }, defaultAccount: "work" }],
    ["discord", { enabled: false, token: "t", accounts: { alerts: { token: "${ALERTS}" } } }],
    ["qqbot", { appId: "1", clientSecret: "s" }],
    ["dingtalk", { clientId: "k" }],
    ["openclaw-weixin", { accounts: { a: { name: "A", enabled: false } }, defaultAccount: "a" }],
    ["feishu", {}],
  ])("a save of %s without edits sends nothing: no default is written, nothing moves", (id, config) => {
    expect(sent(id, config)).toEqual({});
  });

  test("edited Telegram settings at the channel level move into the default account", () => {
    const config = sent("telegram", { botToken: "123:old", dmPolicy: "open" }, (form) =>
      setAccount(form, 0, "botToken", "123:abc"),
    );
    expect(config.accounts).toEqual({
      default: { name: "默认账号", enabled: true, botToken: "123:abc", dmPolicy: "open", groupPolicy: "allowlist" },
    });
    expect(config.defaultAccount).toBe("default");
    for (const key of [
      "botToken",
      "dmPolicy",
      "allowFrom",
      "groupPolicy",
      "groupAllowFrom",
      "groups",
      "defaultTo",
      "proxy",
    ])
      expect(config[key], key).toBeNull();
  });

  test("stored accounts take only the changed fields; the channel-level rules they inherit stay", () => {
    const groups = { "-100": { requireMention: false } };
    const config = sent(
      "telegram",
      { dmPolicy: "open", groups, accounts: { ops: { botToken: "a", custom: 1 }, news: { botToken: "b" } } },
      (form) => {
        setAccount(form, 0, "botToken", "a2");
        setAccount(form, 1, "groupPolicy", "open");
      },
    );
    expect(config).toEqual({
      accounts: { ops: { botToken: "a2", custom: 1 }, news: { botToken: "b", groupPolicy: "open" } },
      defaultAccount: "ops",
    });
  });

  test("a channel-level field is sent when its text changed, and only then", () => {
    expect(
      sent("qqbot", { appId: "1", clientSecret: "s" }, (form) => {
        form.channelValues.appId = "2";
      }),
    ).toEqual({ appId: "2" });
    expect(
      sent("dingtalk", { clientId: "k", dmPolicy: "open" }, (form) => {
        form.channelValues.dmPolicy = "";
      }),
    ).toEqual({ dmPolicy: "allowlist" });
  });

  test("a channel-level rule set that is no object is dropped, never blocks the save", () => {
    const config = sent("feishu", { groups: ["oc_1"], requireMention: "x", appId: "cli", appSecret: "s" }, (form) =>
      setAccount(form, 0, "appSecret", "s2"),
    );
    expect(config.groups).toBeNull();
    expect(config.accounts).toMatchObject({ default: { appId: "cli", appSecret: "s2" } });
  });

  test("a bad rule set inside an account fails the save with the field's label", () => {
    expect(() =>
      sent("feishu", {}, (form) => {
        setAccount(form, 0, "groups", "[1]");
      }),
    ).toThrow("群聊规则 需要填写合法的 JSON 对象");
  });

  test("unknown keys of a stored account stay; a field hidden by the account's mode is not written", () => {
    const config = sent(
      "slack",
      { accounts: { work: { botToken: "xoxb", appToken: "xapp", mode: "socket", custom: { a: 1 } } } },
      (form) => setAccount(form, 0, "mode", "http"),
    );
    const work = (config.accounts as Record<string, Record<string, unknown>>).work;
    expect(work).toMatchObject({ botToken: "xoxb", mode: "http", custom: { a: 1 } });
    expect(work).not.toHaveProperty("appToken");
  });

  test("WeChat whose accounts were all deleted clears accounts and the default; QQ Bot sends neither", () => {
    const weixin = sent("openclaw-weixin", { accounts: { a: { name: "A" } } }, (form) => {
      form.accounts = [];
      form.defaultAccountId = "";
    });
    expect(weixin).toMatchObject({ accounts: null, defaultAccount: null });
    const qq = sent("qqbot", { appId: "1", clientSecret: "s", accounts: { a: {} } }, (form) => {
      form.channelValues.groupPolicy = "open";
    });
    expect(qq).toEqual({ groupPolicy: "open" });
  });

  test("the default account falls back to the first written one when it is not written", () => {
    const config = sent("telegram", { accounts: { a: { botToken: "1" }, b: { botToken: "2" } } }, (form) => {
      form.defaultAccountId = "gone";
    });
    expect(config.defaultAccount).toBe("a");
  });

  test("an account named __proto__ is written under its own key", () => {
    const config = sent("telegram", JSON.parse('{"accounts": {"__proto__": {"botToken": "1"}}}'), (form) =>
      setAccount(form, 0, "botToken", "2"),
    );
    const accounts = config.accounts as Record<string, unknown>;
    expect(Object.keys(accounts)).toEqual(["__proto__"]);
    expect(Object.getPrototypeOf(accounts)).toBe(Object.prototype);
    expect(accounts["__proto__"]).toEqual({ botToken: "2" });
    expect(config.defaultAccount).toBe("__proto__");
  });
});

test.each([
  ["qqbot", { clientSecret: "s" }, "请先填写 App ID"],
  ["feishu", { accounts: { default: { appId: "a" }, b: { appId: "b" } } }, "账号 default 缺少 App Secret"],
  ["feishu", { accounts: { default: { appId: "a", appSecret: "s" } } }, null],
  ["dingtalk", {}, null],
])("a save of %s %j is refused with %j", (id, config, refusal) => {
  const stored = channel(id, config);
  expect(refuseSave(id, channelCatalogue[id], storedForm(stored, channelCatalogue[id]))).toBe(refusal);
});

test.each([
  ["telegram moved from the channel level", "telegram", { botToken: "123:old", dmPolicy: "open" }, 0, "botToken"],
  ["telegram with stored accounts", "telegram", { accounts: { ops: { botToken: "a", custom: 1 } } }, 0, "botToken"],
  ["slack", "slack", { accounts: { default: { botToken: "x", appToken: "y" } } }, 0, "botToken"],
])("the channel a save leaves (%s) gives back the accounts that were saved", (_, id, config, index, key) => {
  const stored = channel(id, config);
  const type = channelCatalogue[id];
  const form = storedForm(stored, type);
  setAccount(form, index, key, "changed");
  const saved = savedChannel(stored, buildChannelConfig(stored, type, form));
  const shown = storedForm(saved, type);
  expect([shown.accounts, shown.defaultAccountId]).toEqual([form.accounts, form.defaultAccountId]);
});

test("the form is dirty while its text differs from what the stored channel gives", () => {
  const stored = channel("telegram", { accounts: { a: { botToken: "1" }, b: { botToken: "2" } } });
  const type = channelCatalogue.telegram;
  const form = storedForm(stored, type);
  expect(isDirty(form, stored, type)).toBe(false);
  setAccount(form, 0, "botToken", "changed");
  expect(isDirty(form, stored, type)).toBe(true);
  setAccount(form, 0, "botToken", "1");
  expect(isDirty(form, stored, type)).toBe(false);
  expect(isDirty({ ...form, defaultAccountId: "b" }, stored, type)).toBe(true);
  expect(isDirty({ ...form, accounts: [...form.accounts].reverse() }, stored, type)).toBe(true);
});

test.each([
  ["a switched-off channel with settings", { ...channel("telegram", { botToken: "t" }), enabled: false }, "off"],
  ["a switched-off channel with nothing", { ...channel("qqbot", {}), enabled: false }, "incomplete"],
  ["an off channel of an unknown type", { ...channel("custom", { a: 1 }), enabled: false }, "off"],
  ["a complete channel", channel("qqbot", { appId: "1", clientSecret: "s" }), "configured"],
  ["an incomplete channel", channel("qqbot", { appId: "1" }), "incomplete"],
])("channelStatus of %s is %s", (_, stored, status) => {
  expect(channelStatus(stored)).toBe(status);
});

test.each([
  ["a change", { botToken: "t2" }, true],
  ["a removal", { botToken: null }, true],
  ["nothing", {}, false],
])("a save of %s leaves a channel that was off on: %s", (_, config, enabled) => {
  const off = { ...channel("telegram", { botToken: "t" }), enabled: false };
  expect(savedChannel(off, config).enabled).toBe(enabled);
});

test.each([
  [{ ...channel("telegram", {}), enabled: false }, false],
  [channel("telegram", { botToken: "t" }), true],
  [channel("qqbot", { appId: "1" }), false],
  [channel("qqbot", { appId: "1", clientSecret: "s" }), true],
  [{ ...channel("dingtalk", {}), enabled: false }, false],
  [{ ...channel("custom", {}), enabled: true }, true],
])("isChannelConfigured(%j) is %s", (stored, configured) => {
  expect(isChannelConfigured(stored)).toBe(configured);
});

test.each([
  [null, null],
  ["x Request failed with status code 401 y", "接口请求失败：HTTP 401"],
  ["failed to obtain token", "获取渠道访问令牌失败，请检查当前账号的 App ID / App Secret 是否正确。"],
  ["Error: Gateway not reachable", "服务已启动但网关探测超时，暂时无法完成连接测试。"],
  [
    "Config warnings:\n- plugins.entries.x: y\n│ box\nreal cause\n  duplicate plugin id detected here\n\n╰ end",
    "real cause",
  ],
  ["│ only noise", null],
])("summarizeChannelError(%j)", (error, summary) => {
  expect(summarizeChannelError(error).summary).toBe(summary);
});
