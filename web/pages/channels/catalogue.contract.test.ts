// @vitest-environment node
// Holds the channel field catalogue to the channel keys whose types the back
// end checks before a save (`quenlow-test-host --list-channel-keys`): a field
// the page offers for a key the back end does not know, or one that writes a
// value of another kind than the back end takes, fails here instead of in a
// refused save.
import { expect, test } from "vitest";
import { TEST_HOST_LISTING_LIMIT_MS, testHostListing } from "../../testing/testHostListing";
import { type ChannelFieldDef, type ChannelTypeDef, channelCatalogue } from "./catalogue";

interface ChannelKeys {
  common: Record<string, string>;
  channels: Record<string, Record<string, string>>;
}

/** The back-end kinds that take what a field writes (toConfigValue). */
function kindsTaking(field: ChannelFieldDef): string[] {
  switch (field.type) {
    case "list":
      return ["id list"];
    case "json":
      return ["rules"];
    case "password":
      return ["secret"];
    case "select": {
      const values = (field.options ?? []).map(({ value }) => value);
      return values.length > 0 && values.every((value) => value === "true" || value === "false") ? ["flag"] : ["text"];
    }
    case "text":
      return ["text", "target"];
  }
}

/** Every field of the catalogue the back end does not know or types otherwise, one line each. */
function differences(catalogue: Record<string, ChannelTypeDef>, listed: ChannelKeys): string[] {
  const found: string[] = [];
  for (const [channel, type] of Object.entries(catalogue)) {
    for (const field of [...type.fields, ...(type.accountFields ?? [])]) {
      const kind = listed.common[field.key] ?? listed.channels[channel]?.[field.key];
      if (kind === undefined)
        found.push(`${channel}.${field.key}: offered by the page but the back end has no such key`);
      else if (!kindsTaking(field).includes(kind))
        found.push(`${channel}.${field.key}: the page's ${field.type} field writes no ${kind}`);
    }
  }
  return [...new Set(found)];
}

test(
  "every field of the channel catalogue edits a key the back end types, with a value of its kind",
  () => {
    const listed = testHostListing<ChannelKeys>("--list-channel-keys");
    expect(Object.keys(listed.channels).length, "the test host listed no channels").toBeGreaterThan(0);
    expect(differences(channelCatalogue, listed)).toEqual([]);
  },
  TEST_HOST_LISTING_LIMIT_MS,
);

const field = (key: string, type: ChannelFieldDef["type"], options?: string[]): ChannelFieldDef => ({
  key,
  label: key,
  type,
  ...(options ? { options: options.map((value) => ({ value, label: value })) } : {}),
});

test.each<[string, ChannelFieldDef, string[]]>([
  ["a common key", field("allowFrom", "list"), []],
  ["a key of the channel", field("token", "password"), []],
  ["a text field on a target", field("defaultTo", "text"), []],
  ["a yes/no select on a flag", field("enabled", "select", ["true", "false"]), []],
  [
    "a key of another channel",
    field("appId", "text"),
    ["discord.appId: offered by the page but the back end has no such key"],
  ],
  ["a text field on a secret", field("token", "text"), ["discord.token: the page's text field writes no secret"]],
  [
    "a word select on a flag",
    field("enabled", "select", ["on", "off"]),
    ["discord.enabled: the page's select field writes no flag"],
  ],
])("a field is held to the back end's key: %s", (_case, offered, expected) => {
  const listed: ChannelKeys = {
    common: { enabled: "flag", allowFrom: "id list", defaultTo: "target" },
    channels: { discord: { token: "secret" }, feishu: { appId: "text" } },
  };
  const catalogue = { discord: { name: "Discord", note: "", order: 1, fields: [offered] } } as unknown as Record<
    string,
    ChannelTypeDef
  >;
  expect(differences(catalogue, listed)).toEqual(expected);
});
