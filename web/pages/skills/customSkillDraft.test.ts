import { describe, expect, test } from "vitest";
import { chooseSourceType, pickedSource, pickOptions, toInstallArgs } from "./customSkillDraft";

describe("custom skill draft", () => {
  test.each([
    [
      { sourceType: "npm", source: "  @openclaw/voice-call \n" },
      { source: "@openclaw/voice-call", sourceType: "npm" },
    ],
    [
      { sourceType: "local", source: " /tmp/Tool.zip " },
      { source: "/tmp/Tool.zip", sourceType: "local" },
    ],
    [{ sourceType: "npm", source: "   " }, null],
    [{ sourceType: "local", source: "" }, null],
  ] as const)("install arguments of %j are sent trimmed, none while blank", (draft, expected) => {
    expect(toInstallArgs(draft)).toEqual(expected);
  });

  test("choosing a kind empties the source", () => {
    expect(chooseSourceType("npm")).toEqual({ sourceType: "npm", source: "" });
  });

  test.each([
    ["/a/Tool.zip", "/a/Tool.zip"],
    [["/a/skill"], "/a/skill"],
    [null, null],
    [[], null],
    [["/a", "/b"], null],
  ] as const)("picked %j gives the source %j", (picked, expected) => {
    expect(pickedSource(picked as string | string[] | null)).toBe(expected);
  });

  test("the zip picker offers only zip files, the folder picker folders", () => {
    expect(pickOptions("zip", "/a")).toEqual({
      directory: false,
      multiple: false,
      defaultPath: "/a",
      filters: [{ name: "Skill Bundle", extensions: ["zip"] }],
    });
    expect(pickOptions("folder", "")).toEqual({ directory: true, multiple: false, defaultPath: "" });
  });
});
