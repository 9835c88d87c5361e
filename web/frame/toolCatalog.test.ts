import { expect, test } from "vitest";
import { defaultToolChoiceGroups, splitToolList, toolCatalog, toolGroupCatalog, toolSummary } from "./toolCatalog";

test.each([
  ["exec, read ,exec,, ", ["exec", "read"]],
  [" , ,", []],
  ["group:fs,read,group:fs", ["group:fs", "read"]],
])("the tool list %j splits into %j", (text, ids) => {
  expect(splitToolList(text)).toEqual(ids);
});

test.each([
  [[], "请选择"],
  [["exec"], "执行命令"],
  [["group:fs", "read"], "文件操作、读取文件"],
  [["exec", "read", "write"], "执行命令、读取文件 等 3 项"],
  [["my_plugin_tool", "exec"], "my_plugin_tool、执行命令"],
])("the picker summary of %j reads %s", (values, summary) => {
  expect(toolSummary(values, defaultToolChoiceGroups, "请选择")).toBe(summary);
});

test("every tool id is offered once across the groups and the single tools", () => {
  const ids = [...toolGroupCatalog, ...toolCatalog].map((option) => option.id);
  expect(new Set(ids).size).toBe(ids.length);
  expect(toolGroupCatalog.every((option) => option.id.startsWith("group:"))).toBe(true);
});
