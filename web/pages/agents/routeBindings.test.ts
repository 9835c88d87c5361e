import { expect, test } from "vitest";
import {
  bindingChipLabel,
  channelCard,
  channelCards,
  pruneWeixinBindings,
  routeChannels,
  toggleBinding,
} from "./routeBindings";

const channel = (id: string) => routeChannels.find((c) => c.id === id)!;
const labels = (id: string, config: Record<string, unknown> | null) =>
  channelCard(channel(id), config).choices.map((c) => [c.label, c.accountId, c.description]);

test.each<[string, string, Record<string, unknown> | null, Array<[string, string | null, string]>]>([
  [
    "Feishu with an app id and no accounts has its default account",
    "feishu",
    { appId: "cli_1" },
    [["默认账号", "default", "账号 ID: default"]],
  ],
  [
    "Feishu with a blank app id counts as unset",
    "feishu",
    { appId: "  ", accounts: [] },
    [["默认账号", null, "该渠道暂未登记具体账号，先按默认账号路由"]],
  ],
  [
    "Feishu naming its default account without accounts",
    "feishu",
    { appId: "cli_1", defaultAccount: " work " },
    [
      ["默认账号", null, "当前默认账号 ID:  work "],
      ["work", "work", "账号 ID: work"],
    ],
  ],
  [
    "two accounts with a default",
    "telegram",
    { defaultAccount: "b", accounts: { a: { name: " Alpha " }, b: {} } },
    [
      ["默认账号", null, "当前默认账号 ID: b"],
      ["全部账号", "*", "该渠道下所有账号的兜底路由"],
      ["Alpha", "a", "账号 ID: a"],
      ["b", "b", "账号 ID: b · 当前默认账号"],
    ],
  ],
  [
    "WeChat drops its placeholder account and offers no default or wildcard",
    "openclaw-weixin",
    { defaultAccount: "default", accounts: { default: {}, wx1: { name: "小号" } } },
    [["小号", "wx1", "账号 ID: wx1"]],
  ],
  ["WeChat without accounts", "openclaw-weixin", null, [["未绑定账号", null, "请先到渠道页扫码新增微信账号"]]],
  ["QQ Bot is a single channel", "qqbot", { appId: "1" }, [["启用绑定", null, "该渠道消息可以路由到当前代理"]]],
])("%s", (_case, id, config, expected) => {
  expect(labels(id, config)).toEqual(expected);
});

test("a blank account id is the default-account binding: its chip says so and toggling the default removes it", () => {
  const cards = channelCards([{ id: "telegram", config: { botToken: "t" } }]);
  const bindings = [{ channel: "telegram", accountId: "  " }];
  expect(bindingChipLabel(bindings[0], cards)).toBe("Telegram · 默认账号");
  expect(toggleBinding(bindings, "telegram", null)).toEqual([]);
  expect(toggleBinding([], "telegram", "  ")).toEqual([{ channel: "telegram", accountId: null }]);
});

test.each([
  [{ channel: "slack", accountId: "*" }, "Slack · 全部账号"],
  [{ channel: "openclaw-weixin", accountId: null }, "微信 · 已删除账号"],
  [{ channel: "openclaw-weixin", accountId: "gone" }, "微信 · gone"],
  [{ channel: "matrix", accountId: "x" }, "matrix · x"],
])("a binding no choice matches shows as %o -> %s", (binding, chip) => {
  const cards = channelCards([{ id: "openclaw-weixin", config: { accounts: { wx1: {} } } }]);
  expect(bindingChipLabel(binding, cards)).toBe(chip);
});

test("WeChat bindings to removed or no accounts are pruned; other channels and an unchanged list are left alone", () => {
  const cards = channelCards([
    { id: "openclaw-weixin", config: { accounts: { wx1: {}, wx2: {} } } },
    { id: "telegram", config: {} },
  ]);
  const kept = [
    { channel: "openclaw-weixin", accountId: "wx1" },
    { channel: "openclaw-weixin", accountId: "*" },
    { channel: "telegram", accountId: null },
  ];
  expect(pruneWeixinBindings(kept, cards)).toBe(kept);
  const pruned = pruneWeixinBindings(
    [...kept, { channel: "openclaw-weixin", accountId: "gone" }, { channel: "openclaw-weixin", accountId: " " }],
    cards,
  );
  expect(pruned).toEqual(kept);
});
