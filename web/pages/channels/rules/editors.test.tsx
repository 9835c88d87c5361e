import { act, useState } from "react";
import { expect, test } from "vitest";
import { click } from "../../../testing/testDom";
import { freshRootPerTest } from "../../../testing/testRoot";
import { channelCatalogue, type ChannelFieldDef } from "../catalogue";
import { JsonFieldEditor, ruleMapEditorConfigs } from "./JsonFieldEditor";

const view = freshRootPerTest();
let current = "";

function Harness({ channelType, fieldKey, initial }: { channelType: string; fieldKey: string; initial: string }) {
  const [text, setText] = useState(initial);
  const field = jsonField(channelType, fieldKey);
  const change = (next: string) => {
    current = next;
    setText(next);
  };
  return <JsonFieldEditor channelType={channelType} field={field} text={text} onChange={change} />;
}

function jsonField(channelType: string, key: string): ChannelFieldDef {
  const type = channelCatalogue[channelType];
  return [...type.fields, ...(type.accountFields ?? [])].find((f) => f.key === key)!;
}

function show(channelType: string, fieldKey: string, initial = "") {
  current = initial;
  act(() => view.root.render(<Harness channelType={channelType} fieldKey={fieldKey} initial={initial} />));
}

const stored = () => (current === "" ? {} : JSON.parse(current));
const cards = () => [...view.container.querySelectorAll<HTMLElement>("[data-rule-key]")];
const topCards = () => cards().filter((card) => !card.parentElement?.closest("[data-rule-key]"));

// A label's back-quoted names are shown as code, without their backticks.
function control<T extends HTMLElement>(label: string, root: ParentNode = view.container): T {
  const found = [...root.querySelectorAll("label")].find(
    (node) => node.textContent?.trim() === label.replaceAll("`", ""),
  );
  if (!found) throw new Error(`no field "${label}" in: ${view.container.textContent}`);
  return document.getElementById(found.htmlFor) as T;
}

function type(element: HTMLInputElement, value: string): void {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(element, value);
    element.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function choose(element: HTMLSelectElement, value: string): void {
  act(() => {
    element.value = value;
    element.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

test("every JSON field of the catalogue has its rule editor", () => {
  for (const [channelType, def] of Object.entries(channelCatalogue)) {
    for (const field of [...def.fields, ...(def.accountFields ?? [])].filter((f) => f.type === "json")) {
      show(channelType, field.key);
      expect(view.container.querySelector("button"), `${channelType}.${field.key}`).not.toBeNull();
    }
  }
  expect(Object.keys(ruleMapEditorConfigs)).toHaveLength(5);
});

test("adding twice to empty Feishu rules gives new-group-1 and new-group-2, and a renamed first frees its key", () => {
  show("feishu", "groups");
  expect(view.container.textContent).toContain("还没有配置飞书群规则。");
  click("新增群聊");
  click("新增群聊");
  expect(Object.keys(stored())).toEqual(["new-group-1", "new-group-2"]);
  type(control("群 chat_id / `*`", topCards()[0]), "oc_a");
  click("新增群聊");
  expect(Object.keys(stored())).toEqual(["oc_a", "new-group-2", "new-group-1"]);
});

test("rename, setting edits and removal keep the keys the editor does not show", () => {
  show(
    "feishu",
    "groups",
    JSON.stringify({ oc_a: { requireMention: true, custom: 1 }, oc_b: { allowFrom: ["u1"], x: { y: 2 } } }),
  );
  const [first, second] = topCards();
  const renameInput = control<HTMLInputElement>("群 chat_id / `*`", second);
  type(renameInput, " oc_c ");
  expect(stored()).toEqual({ oc_a: { requireMention: true, custom: 1 }, oc_c: { allowFrom: ["u1"], x: { y: 2 } } });
  expect(renameInput.isConnected && renameInput.value).toBe("oc_c");

  choose(control("必须 @ 提及", first), "");
  type(control("群内允许用户 open_id", topCards()[1]), "");
  expect(stored()).toEqual({ oc_a: { custom: 1 }, oc_c: { x: { y: 2 } } });

  act(() => [...first.querySelectorAll("button")].find((b) => b.textContent === "删除")!.click());
  expect(stored()).toEqual({ oc_c: { x: { y: 2 } } });
  act(() => [...topCards()[0].querySelectorAll("button")].find((b) => b.textContent === "删除")!.click());
  expect(current).toBe("");
});

test.each(["", " oc_b", "oc_a"])("renaming an entry to %j changes nothing", (typed) => {
  const initial = JSON.stringify({ oc_a: {}, oc_b: {} }, null, 2);
  show("feishu", "groups", initial);
  const input = control<HTMLInputElement>("群 chat_id / `*`", topCards()[0]);
  type(input, typed);
  expect(current).toBe(initial);
  expect(input.value).toBe("oc_a");
});

test("a default rule shows its stored false, and the first edit drops an entry that is no object", () => {
  show("whatsapp", "groups", JSON.stringify({ "*": { requireMention: false }, broken: 3 }));
  expect(cards().map((card) => card.dataset.ruleKey)).toEqual(["*"]);
  const mention = control<HTMLSelectElement>("必须 @ 提及");
  expect(mention.selectedOptions[0].textContent).toBe("否");
  choose(mention, "true");
  expect(stored()).toEqual({ "*": { requireMention: true } });
});

test("a rule text that is no JSON is replaced by the edited empty map", () => {
  show("slack", "channels", "{not json");
  expect(view.container.textContent).toContain("还没有配置 Slack 频道规则。");
  click("新增频道");
  expect(current).toBe('{\n  "new-channel-1": {}\n}');
});

test("a list setting keeps what is being typed while it stands for the stored items", () => {
  show("slack", "channels", JSON.stringify({ C1: { users: ["U1"] } }));
  const users = control<HTMLInputElement>("频道 users");
  type(users, "U1, ");
  expect(users.value).toBe("U1, ");
  type(users, "U1, U2");
  expect(stored()).toEqual({ C1: { users: ["U1", "U2"] } });
});

test.each([
  [
    "telegram",
    "groups",
    "-100",
    "topics",
    "新增 Topic",
    "删除 Topic",
    "new-topic-1",
    "当前群还没有单独的 Topic 规则。",
  ],
  [
    "discord",
    "guilds",
    "123",
    "channels",
    "新增频道",
    "删除频道",
    "new-channel-1",
    "当前 Guild 还没有单独的频道规则。",
  ],
])(
  "%s: a nested map that is a list shows none, an add replaces it, and removing the last child removes the key",
  (channelType, fieldKey, id, childKey, addLabel, removeLabel, childId, emptyText) => {
    show(channelType, fieldKey, JSON.stringify({ [id]: { requireMention: true, [childKey]: [1] } }));
    expect(view.container.textContent).toContain(emptyText);
    click(addLabel);
    expect(stored()).toEqual({ [id]: { requireMention: true, [childKey]: { [childId]: {} } } });
    click(removeLabel);
    expect(stored()).toEqual({ [id]: { requireMention: true } });
  },
);

test("a Telegram topic is renamed and edited within its group", () => {
  show("telegram", "groups", JSON.stringify({ "-100": { topics: { "7": { enabled: true, extra: 1 } } } }));
  const topic = cards().find((card) => card.dataset.ruleKey === "7")!;
  type(control("Topic / 线程 ID", topic), "42");
  type(control("Topic allowFrom"), "8734062810");
  expect(stored()).toEqual({ "-100": { topics: { "42": { enabled: true, extra: 1, allowFrom: ["8734062810"] } } } });
});
