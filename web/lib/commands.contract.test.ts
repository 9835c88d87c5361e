// @vitest-environment node
// Holds the page's command table against the commands the back end builds, as
// the test host lists them: a key renamed, dropped or made optional on one side
// only fails here instead of in a user's hands.
import { expect, test } from "vitest";
import { type CommandName, commandKeys, commands } from "./commands";
import { testHostListing } from "../testing/testHostListing";

type Keys = Array<{ key: string; required: boolean }>;

interface BuiltCommand {
  name: string;
  keys: Keys;
}

const builtCommands = () => testHostListing<BuiltCommand[]>("--list-commands");

const flag = (required: boolean) => (required ? "required" : "optional");

/** Every difference between the back end's commands and the page's, one line each. */
function differences(built: BuiltCommand[], pageKeys: (name: string) => Keys | undefined): string[] {
  const found: string[] = [];
  for (const { name, keys } of built) {
    const page = pageKeys(name);
    if (!page) {
      found.push(`${name}: built by the back end but missing from the page's command table`);
      continue;
    }
    const onPage = new Map(page.map(({ key, required }) => [key, required]));
    const inBackEnd = new Map(keys.map(({ key, required }) => [key, required]));
    for (const { key, required } of keys) {
      if (!onPage.has(key)) found.push(`${name}: key "${key}" is read by the back end but the page never sends it`);
      else if (onPage.get(key) !== required) {
        found.push(
          `${name}: key "${key}" is ${flag(required)} in the back end but ${flag(onPage.get(key)!)} on the page`,
        );
      }
    }
    for (const { key } of page) {
      if (!inBackEnd.has(key)) found.push(`${name}: key "${key}" is sent by the page but the back end has no such key`);
    }
  }
  return found;
}

const pageKeys = (name: string) => (Object.hasOwn(commands, name) ? commandKeys(name as CommandName) : undefined);

test("every command the back end builds takes the page's keys with the same required flags", () => {
  const built = builtCommands();
  expect(built.length, "the test host listed no commands").toBeGreaterThan(0);
  expect(differences(built, pageKeys)).toEqual([]);
});

test.each<[string, Keys | undefined, string[]]>([
  ["the same keys", [{ key: "rawPath", required: true }], []],
  [
    "a key renamed on one side",
    [{ key: "raw_path", required: true }],
    [
      'resolve: key "rawPath" is read by the back end but the page never sends it',
      'resolve: key "raw_path" is sent by the page but the back end has no such key',
    ],
  ],
  [
    "a key optional on one side",
    [{ key: "rawPath", required: false }],
    ['resolve: key "rawPath" is required in the back end but optional on the page'],
  ],
  [
    "a command missing from the page",
    undefined,
    ["resolve: built by the back end but missing from the page's command table"],
  ],
])("differences are named by command and key: %s", (_case, page, expected) => {
  const built = [{ name: "resolve", keys: [{ key: "rawPath", required: true }] }];
  expect(differences(built, () => page)).toEqual(expected);
});
