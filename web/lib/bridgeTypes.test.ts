// @vitest-environment node
// The bridge types' generator: how it reads the back end's listed types and
// checks the overlays' narrowings. That the checked-in types are what it
// writes from the built back end is the CTest test web_bridge_types
// (scripts/web.sh types-check), which starts the test host.
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { expect, test } from "vitest";
import {
  type CommandListing,
  type RecordListing,
  generateBridgeTypes,
  lineDifferences,
  narrowingFault,
  parseValueType,
  tsType,
} from "../scripts/bridgeTypes";

const here = (name: string) => fileURLToPath(new URL(`./${name}`, import.meta.url));

async function generate(records: RecordListing, commands: CommandListing[], typesOverlay = "", commandsOverlay = "") {
  return generateBridgeTypes({ records, commands, typesOverlay, commandsOverlay, formatAs: here("types.ts") });
}

test.each<[string, string]>([
  ["text", "string"],
  ["nullable number", "number | null"],
  ["list of nullable text", "Array<string | null>"],
  ["map of json", "Record<string, unknown>"],
  ["nullable json", "unknown"],
  ["nullable list of open record CronJob", "CronJob[] | null"],
  ["null", "null"],
])("the back end's %s is %s", (listed, declared) => {
  expect(tsType(parseValueType(listed))).toBe(declared);
});

const fault = (declared: string, listed: string, aliases = "") => {
  const source = ts.createSourceFile("o.ts", `${aliases}\ntype T = ${declared};`, ts.ScriptTarget.Latest, true);
  const declarations = source.statements.filter(ts.isTypeAliasDeclaration);
  const named = new Map(declarations.map((alias) => [alias.name.text, alias]));
  return narrowingFault(declarations.at(-1)!.type, parseValueType(listed), named);
};

test.each<[string, string, string, boolean]>([
  ["literals narrow a text", '"a" | "b"', "text", true],
  ["literals and null narrow a nullable text", '"a" | null', "nullable text", true],
  ["an alias of literals narrows a text", "Level", "text", true],
  ["any shape narrows any JSON", "{ a: number }", "json", true],
  ["a shape narrows the elements of a list of JSON", "Array<{ a: number }>", "list of json", true],
  ["a record is itself", "Owner", "record Owner", true],
  ["dropping the null of a nullable", '"a"', "nullable text", false],
  ["adding a null", "string | null", "text", false],
  ["a number for a text", "number", "text", false],
  ["a text literal for a number", '"1"', "number", false],
  ["another record", "Other", "record Owner", false],
  ["a list for a map", "string[]", "map of text", false],
])("a narrowing is checked against the back end's type: %s", (_case, declared, listed, narrows) => {
  expect(fault(declared, listed, 'type Level = "high" | "low";') === null).toBe(narrows);
});

test("an overlay entry the back end has no key for, or that changes a type, is named", async () => {
  const records = { Page: { has_more: "bool", lines: "list of text" } };
  const commands = [
    { name: "get_page", keys: [{ key: "fileId", required: true, type: "text" }], answer: "record Page" },
  ];
  const generated = await generate(
    records,
    commands,
    "export interface Page { hasMore: boolean; lines: number[] }\nexport interface Gone { a: string }",
    "export interface Args { get_page: { fileId?: string; extra: string } }",
  );
  expect(generated.faults).toEqual([
    "Page.hasMore: in the overlay but the back end has no such key",
    "Page.lines: the overlay's number[] does not narrow string[]: number is no string",
    "Gone: in the overlay but the back end lists no such record",
    "get_page.extra: in the overlay but the back end reads no such key",
    `get_page.fileId: the overlay's "?" differs from the back end's required flag`,
  ]);
});

test("the differences are the changed lines, numbered", () => {
  expect(lineDifferences("a\nb\nc\n", "a\nB\nc\nd\n")).toEqual(["-2: b", "+2: B", "+4: d"]);
  expect(lineDifferences("same\n", "same\n")).toEqual([]);
});
