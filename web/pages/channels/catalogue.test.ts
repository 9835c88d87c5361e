import { describe, expect, test } from "vitest";
import type { ChannelConfig } from "../../lib/types";
import {
  accountFieldList,
  channelCatalogue,
  channelFormValues,
  type ChannelFieldDef,
  fieldDefaults,
  isFieldVisible,
  multiAccountChannels,
  toConfigValue,
  toFormText,
} from "./catalogue";

const list: ChannelFieldDef = { key: "allowFrom", label: "允许私聊用户 ID", type: "list" };
const select: ChannelFieldDef = {
  key: "requireMention",
  label: "群聊必须 @ 提及",
  type: "select",
  defaultValue: "true",
};
const bareSelect: ChannelFieldDef = { key: "mode", label: "模式", type: "select" };
const json: ChannelFieldDef = { key: "groups", label: "群聊规则", type: "json" };
const text: ChannelFieldDef = { key: "defaultTo", label: "默认发送目标", type: "text" };
const password: ChannelFieldDef = { key: "botToken", label: "Bot Token", type: "password" };

const stored = (channelType: string, config: Record<string, unknown>): ChannelConfig => ({
  id: channelType,
  channel_type: channelType,
  enabled: true,
  config,
  written_to: null,
});

describe("toConfigValue", () => {
  test.each([
    [list, "a\nb,,c", ["a", "b", "c"]],
    [list, " x ,\r\n y ", ["x", "y"]],
    [list, " , \n ", null],
    [select, "", true],
    [select, "false", false],
    [select, " allowlist ", "allowlist"],
    [bareSelect, "  ", null],
    [json, "  ", null],
    [json, '{"*": {"requireMention": false}}', { "*": { requireMention: false } }],
    [text, "  8734062810 ", "8734062810"],
    [text, "   ", null],
    [password, " secret ", "secret"],
    [password, "", null],
  ])("%o with %j gives %j", (field, input, expected) => {
    expect(toConfigValue(field, input)).toEqual(expected);
  });

  test.each(["[1, 2]", "42", "null", '"text"', "{not json"])("a JSON field holding %s is refused", (input) => {
    expect(() => toConfigValue(json, input)).toThrow("群聊规则 需要填写合法的 JSON 对象");
  });
});

describe("form text of stored values", () => {
  test.each([
    [[123, "abc"], "123, abc"],
    [{ a: 1 }, '{\n  "a": 1\n}'],
    [false, "false"],
    [true, "true"],
    ["ou_x", "ou_x"],
    [42, "42"],
    [null, undefined],
    [undefined, undefined],
  ])("%j shows as %j", (value, shown) => {
    expect(toFormText(value)).toBe(shown);
  });

  test("a stored list of a number and a text goes back as two texts", () => {
    const values = channelFormValues(stored("feishu", { allowFrom: [123, "abc"] }), channelCatalogue.feishu);
    expect(values.allowFrom).toBe("123, abc");
    expect(toConfigValue(list, values.allowFrom)).toEqual(["123", "abc"]);
  });

  test("channel values are the defaults overlaid by every stored key but the accounts", () => {
    const values = channelFormValues(
      stored("telegram", {
        requireMention: false,
        dmPolicy: "open",
        groupPolicy: null,
        streaming: "partial",
        accounts: { default: { botToken: "t" } },
        defaultAccount: "default",
      }),
      channelCatalogue.telegram,
    );
    expect(values).toEqual({
      ...fieldDefaults(channelCatalogue.telegram.fields),
      requireMention: "false",
      dmPolicy: "open",
      streaming: "partial",
    });
    expect(values.groupPolicy).toBe("allowlist");
  });
});

describe("the catalogue", () => {
  test("lists the nine channels in order, DingTalk alone defaulting private chats to the allowlist", () => {
    const ordered = Object.entries(channelCatalogue)
      .sort(([, a], [, b]) => a.order - b.order)
      .map(([id, type]) => [id, type.name]);
    expect(ordered).toEqual([
      ["feishu", "飞书 / Lark"],
      ["openclaw-weixin", "微信"],
      ["telegram", "Telegram"],
      ["whatsapp", "WhatsApp"],
      ["qqbot", "QQ Bot"],
      ["slack", "Slack"],
      ["discord", "Discord"],
      ["imessage", "iMessage"],
      ["dingtalk", "钉钉"],
    ]);
    const dmDefaults = Object.entries(channelCatalogue).flatMap(([id, type]) =>
      type.fields.filter((f) => f.key === "dmPolicy").map((f) => [id, f.defaultValue]),
    );
    expect(dmDefaults.filter(([, value]) => value !== "pairing")).toEqual([["dingtalk", "allowlist"]]);
  });

  test("only QQ Bot and DingTalk are edited at the channel level, and only their fields have sections", () => {
    for (const [id, type] of Object.entries(channelCatalogue)) {
      const multi = multiAccountChannels.includes(id);
      expect(Boolean(type.accountFields), id).toBe(multi);
      expect(
        type.fields.every((f) => Boolean(f.section) !== multi),
        id,
      ).toBe(true);
    }
  });

  test.each([
    ["openclaw-weixin", ["显示名称", "账号状态", "允许私聊联系人", "默认发送目标", "私聊策略"]],
    [
      "feishu",
      [
        "账号名称",
        "账号状态",
        "App ID",
        "App Secret",
        "连接模式",
        "部署区域",
        "Verification Token",
        "Encrypt Key",
        "Webhook Path",
        "私聊策略",
        "允许私聊用户 Open ID",
        "群聊策略",
        "允许的群聊 Chat ID",
        "群聊规则",
        "群聊必须 @ 提及",
      ],
    ],
    ["qqbot", []],
    ["dingtalk", []],
  ])("the account fields of %s read %j", (id, labels) => {
    expect(accountFieldList(id, channelCatalogue[id]).map((f) => f.label)).toEqual(labels);
  });

  test("WeChat's merged list takes the account forms of the keys listed twice", () => {
    const merged = accountFieldList("openclaw-weixin", channelCatalogue["openclaw-weixin"]);
    expect(merged.map((f) => f.key)).toEqual(["name", "enabled", "allowFrom", "defaultTo", "dmPolicy"]);
    expect(merged.find((f) => f.key === "allowFrom")?.description).toBe("仅对当前账号生效；留空则继承上方默认配置。");
  });
});

describe("isFieldVisible", () => {
  const field = (channelType: string, key: string) =>
    accountFieldList(channelType, channelCatalogue[channelType]).find((f) => f.key === key)!;
  test.each([
    ["slack", "appToken", {}, true],
    ["slack", "appToken", { mode: "socket" }, true],
    ["slack", "appToken", { mode: "http" }, false],
    ["slack", "signingSecret", { mode: "" }, false],
    ["slack", "signingSecret", { mode: "http" }, true],
    ["slack", "botToken", { mode: "http" }, true],
    ["feishu", "verificationToken", {}, false],
    ["feishu", "encryptKey", { connectionMode: "websocket" }, false],
    ["feishu", "webhookPath", { connectionMode: "webhook" }, true],
    ["feishu", "encryptKey", { connectionMode: "webhook" }, true],
    ["feishu", "appId", { connectionMode: "webhook" }, true],
  ])("%s %s with %j: %s", (channelType, key, values, visible) => {
    expect(isFieldVisible(field(channelType, key), channelType, values)).toBe(visible);
  });
});
