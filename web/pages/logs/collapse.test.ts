import { expect, test } from "vitest";
import { collapseText } from "./collapse";

test.each([
  ["short", "a\nb", { text: "a\nb", cut: false }],
  ["seven lines", "1\n2\n3\n4\n5\n6\n7", { text: "1\n2\n3\n4\n5\n6", cut: true }],
  ["long", `${"x".repeat(279)}  ${"y".repeat(10)}`, { text: "x".repeat(279), cut: true }],
  ["exactly 280", "z".repeat(280), { text: "z".repeat(280), cut: false }],
])("%s", (_case, text, collapsed) => {
  expect(collapseText(text)).toEqual(collapsed);
});
