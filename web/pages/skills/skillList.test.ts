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
    expect(toConfig({ ...form, limit: "10" }, item.config_values)).toEqual({
      apiKey: "k",
      count: 3,
      region: "eu",
      limit: "10",
    });
    expect(configComplete(item)).toBe(false);
    expect(configComplete({ ...item, config_values: { apiKey: "k", region: "us" } })).toBe(true);
  });

  // An entry kept as OpenClaw reads it: `env` is a map of variables, which the form shows as JSON text.
  const saved = { env: { WEATHER_KEY: "${WEATHER_KEY}", UNITS: "metric" }, hosts: ["a", "b"], retries: 2, on: true };
  test.each<[string, Record<string, string>, Record<string, unknown>]>([
    ["left as shown goes back as saved", {}, saved],
    [
      "an edited map is sent as a map",
      { env: '{"WEATHER_KEY":"${WEATHER_KEY}","UNITS":"imperial"}' },
      { ...saved, env: { WEATHER_KEY: "${WEATHER_KEY}", UNITS: "imperial" } },
    ],
    ["an edited list is sent as a list", { hosts: '["c"]' }, { ...saved, hosts: ["c"] }],
    ["a map edited into no JSON goes as typed", { env: "UNITS=metric" }, { ...saved, env: "UNITS=metric" }],
    ["a map edited into a list goes as typed", { env: "[1]" }, { ...saved, env: "[1]" }],
    ["an edited number goes as typed", { retries: "3" }, { ...saved, retries: "3" }],
    ["an emptied value is not sent", { env: "" }, { hosts: ["a", "b"], retries: 2, on: true }],
  ])("a saved value that is no text: %s", (_name, edits, sent) => {
    const form = { ...toSettingsForm(skill("s", { config_values: saved })), ...edits };
    expect(toConfig(form, saved)).toEqual(sent);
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
