import { describe, expect, test } from "vitest";
import {
  editRuleMap,
  nextFreeRuleKey,
  parseRuleMap,
  renameRule,
  type RuleSetting,
  ruleSettingText,
  setRuleSetting,
  withNestedRuleMap,
} from "./ruleMap";

const tristate: RuleSetting = { key: "requireMention", label: "必须 @ 提及", kind: "tristate" };
const list: RuleSetting = { key: "allowFrom", label: "allowFrom", kind: "list" };
const text: RuleSetting = { key: "name", label: "显示名称", kind: "text" };

describe("parseRuleMap", () => {
  test.each(["", "  ", "null", "[]", "[{}]", "42", '"x"', "{oops"])("%j reads as no entries", (input) => {
    expect(parseRuleMap(input)).toEqual({});
  });

  test("only object entries are taken, as copies", () => {
    const stored = '{"*": {"requireMention": false}, "n": 5, "l": [1], "z": null}';
    expect(parseRuleMap(stored)).toEqual({ "*": { requireMention: false } });
  });
});

describe("editRuleMap", () => {
  test.each([
    ["{oops", '{\n  "new-group-1": {}\n}'],
    ['{"*": {"custom": 1}, "bad": 3}', '{\n  "*": {\n    "custom": 1\n  },\n  "new-group-1": {}\n}'],
    ['{"__proto__": {"x": 1}}', '{\n  "__proto__": {\n    "x": 1\n  },\n  "new-group-1": {}\n}'],
  ])("an add to %j writes the edited map of its object entries", (input, output) => {
    expect(editRuleMap(input, (map) => ({ ...map, [nextFreeRuleKey(map, "new-group")]: {} }))).toBe(output);
  });

  test("an edit that empties the map gives the empty text", () => {
    expect(editRuleMap('{"a": {}}', () => ({}))).toBe("");
  });
});

test.each([
  [{}, "new-group-1"],
  [{ "new-group-1": {}, "new-group-3": {} }, "new-group-2"],
  [{ "new-group-2": {} }, "new-group-1"],
])("the next free key after %j is %s", (map, key) => {
  expect(nextFreeRuleKey(map, "new-group")).toBe(key);
});

describe("renameRule", () => {
  const map = { a: { requireMention: true, custom: [1] }, b: { x: 1 } };
  test.each(["", "  ", "a", " b "])("to %j changes nothing", (typed) => {
    expect(renameRule(map, "a", typed)).toBe(map);
  });

  test("moves the whole entry to the trimmed key in its place", () => {
    const renamed = renameRule(map, "a", " oc_1 ");
    expect(Object.entries(renamed)).toEqual([
      ["oc_1", { requireMention: true, custom: [1] }],
      ["b", { x: 1 }],
    ]);
  });
});

describe("settings", () => {
  const rule = { requireMention: true, allowFrom: ["u1"], name: "Ops", custom: { keep: 1 } };
  test.each([
    [tristate, "", { allowFrom: ["u1"], name: "Ops", custom: { keep: 1 } }],
    [tristate, "false", { ...rule, requireMention: false }],
    [list, "a\n, ,b", { ...rule, allowFrom: ["a", "b"] }],
    [list, " , ", { requireMention: true, name: "Ops", custom: { keep: 1 } }],
    [text, "  Release room ", { ...rule, name: "Release room" }],
    [text, "  ", { requireMention: true, allowFrom: ["u1"], custom: { keep: 1 } }],
  ])("%o set to %j leaves the other keys", (setting, input, expected) => {
    expect(setRuleSetting(rule, setting, input)).toEqual(expected);
    expect(rule.requireMention).toBe(true);
  });

  test.each([
    [tristate, { requireMention: "yes" }, ""],
    [tristate, { requireMention: false }, "false"],
    [list, { allowFrom: "u1" }, ""],
    [list, { allowFrom: ["u1", 2] }, "u1, 2"],
    [text, { name: 42 }, "42"],
    [text, { name: { a: 1 } }, ""],
  ])("%o of %j shows %j", (setting, stored, shown) => {
    expect(ruleSettingText(stored, setting)).toBe(shown);
  });
});

test("writing a nested map back keeps the stored entries that are no object", () => {
  const group = { requireMention: true, topics: { "7": { enabled: true }, "8": null, x: 5 } };
  expect(withNestedRuleMap(group, "topics", { "7": { enabled: false } })).toEqual({
    requireMention: true,
    topics: { "7": { enabled: false }, "8": null, x: 5 },
  });
  expect(withNestedRuleMap({ topics: { "7": {} } }, "topics", {})).toEqual({});
});
