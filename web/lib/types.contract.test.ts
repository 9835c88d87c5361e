// @vitest-environment node
// Holds the page's answer types against the records the back end writes, as
// the test host lists them: a key renamed, dropped or added on one side only
// fails here instead of showing up as `undefined` on a page.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { expect, test } from "vitest";
import { testHostListing } from "../testing/testHostListing";

/** Record name -> its keys, as `quenlow-test-host --list-records` prints them. */
type Records = Record<string, string[]>;

const typesFile = fileURLToPath(new URL("./types.ts", import.meta.url));
const builtRecords = () => testHostListing<Records>("--list-records");

/** The keys of each interface (or object type alias) declared at the top of a source text. */
function declaredKeys(source: string, fileName = "types.ts"): Map<string, string[]> {
  const file = ts.createSourceFile(fileName, source, ts.ScriptTarget.Latest, false, ts.ScriptKind.TS);
  const keysOf = (members: ts.NodeArray<ts.TypeElement>) =>
    members
      .filter(ts.isPropertySignature)
      .map((member) =>
        ts.isIdentifier(member.name) || ts.isStringLiteral(member.name) ? member.name.text : member.name.getText(file),
      );
  const declared = new Map<string, string[]>();
  for (const statement of file.statements) {
    if (ts.isInterfaceDeclaration(statement)) declared.set(statement.name.text, keysOf(statement.members));
    else if (ts.isTypeAliasDeclaration(statement) && ts.isTypeLiteralNode(statement.type))
      declared.set(statement.name.text, keysOf(statement.type.members));
  }
  return declared;
}

/** Every difference between the back end's records and the page's types, one line each. */
function differences(built: Records, declared: Map<string, string[]>): string[] {
  const found: string[] = [];
  for (const [record, keys] of Object.entries(built)) {
    const page = declared.get(record);
    if (!page) {
      found.push(`${record}: written by the back end but types.ts declares no ${record}`);
      continue;
    }
    for (const key of keys) {
      if (!page.includes(key))
        found.push(`${record}: key "${key}" is written by the back end but ${record} has no such key`);
    }
    for (const key of page) {
      if (!keys.includes(key)) found.push(`${record}: key "${key}" is in ${record} but the back end never writes it`);
    }
  }
  return found;
}

test("every record the back end answers with has a type in types.ts with the same keys", () => {
  const built = builtRecords();
  expect(Object.keys(built).length, "the test host listed no records").toBeGreaterThan(0);
  expect(differences(built, declaredKeys(readFileSync(typesFile, "utf8")))).toEqual([]);
});

test.each<[string, string, string[]]>([
  ["the same keys", "export interface Page { has_more: boolean; lines: string[] }", []],
  [
    "a key renamed on one side",
    "export interface Page { hasMore: boolean; lines: string[] }",
    [
      'Page: key "has_more" is written by the back end but Page has no such key',
      'Page: key "hasMore" is in Page but the back end never writes it',
    ],
  ],
  ["an object type alias", 'export type Page = { "has_more": boolean; lines: string[] }', []],
  [
    "a record missing from the page",
    "export interface Other { lines: string[] }",
    ["Page: written by the back end but types.ts declares no Page"],
  ],
])("differences are named by record and key: %s", (_case, source, expected) => {
  expect(differences({ Page: ["has_more", "lines"] }, declaredKeys(source))).toEqual(expected);
});
