import { describe, expect, test } from "vitest";
import type { SkillListItem } from "../../lib/types";
import { field, skill } from "./skillFixtures";
import { configComplete, skillBadge, tabCounts, toConfig, toSettingsForm, visibleSkills } from "./skillList";
import { cacheableSkill } from "./skillsCache";

describe("skill rules", () => {
  test.each<[string, Partial<SkillListItem>, string]>([
    ["built in by source", { source: "builtin", install_mode: "local" }, "内置"],
    ["built in by install mode", { source: "official", install_mode: "bundled" }, "内置"],
    ["local", { source: "official", install_mode: "local" }, "本地"],
    ["official", { source: "official" }, "OpenClaw"],
    ["community", { source: "community" }, "社区"],
    ["anything else", { source: "custom" }, "其他"],
  ])("the badge of a skill %s", (_name, extra, label) => {
    expect(skillBadge(skill("s", extra)).label).toBe(label);
  });

  test("tabs count the whole list while the search narrows the cards", () => {
    const list = [
      skill("weather", { source: "builtin", category: "openclaw-bundled" }),
      skill("notes", { description: "Apple Notes" }),
      skill("tool", { install_mode: "local", category: "本地技能" }),
    ];
    expect(tabCounts(list)).toEqual({ all: 3, builtin: 1, other: 2 });
    expect(visibleSkills(list, "all", "NOTES").map((s) => s.id)).toEqual(["notes"]);
    expect(visibleSkills(list, "all", "bundled").map((s) => s.id)).toEqual(["weather"]);
    expect(visibleSkills(list, "other", "").map((s) => s.id)).toEqual(["notes", "tool"]);
    expect(visibleSkills(list, "builtin", "notes")).toEqual([]);
  });

  test("the settings form starts from the saved values and sends only what is filled", () => {
    const item = skill("s", {
      config_fields: [
        field("region", { default_value: "eu", required: true }),
        field("apiKey", { field_type: "password", required: true }),
        field("limit", { field_type: "number", default_value: "" }),
        field("verbose", { field_type: "toggle" }),
      ],
      config_values: { apiKey: "k", count: 3, extra: null },
    });
    const form = toSettingsForm(item);
    expect(form).toEqual({ apiKey: "k", count: "3", extra: "", region: "eu" });
    expect(toConfig({ ...form, limit: "10" })).toEqual({ apiKey: "k", count: "3", region: "eu", limit: "10" });
    expect(configComplete(item)).toBe(false);
    expect(configComplete({ ...item, config_values: { apiKey: "k", region: "us" } })).toBe(true);
  });

  test("a cached skill keeps no secret value", () => {
    const cached = cacheableSkill(
      skill("s", {
        config_fields: [field("passphrase", { field_type: "password" })],
        config_values: {
          region: "eu",
          apiKey: "k1",
          licenseKey: "k2",
          token: "t",
          client_secret: "s",
          passphrase: "p",
          nested: { authToken: "n", keep: 1 },
        },
      }),
    );
    expect(cached.config_values).toEqual({ region: "eu", nested: { keep: 1 } });
  });
});
