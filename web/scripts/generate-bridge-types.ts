// Rewrites lib/types.ts and lib/commands.generated.ts from the built test
// host's listings and the two overlays. Run after a build of
// quenlow-test-host (Node 24 runs the TypeScript as it is):
//   bash scripts/web.sh types
// QUENLOW_TEST_HOST names another test host than ../build/quenlow-test-host.
// Refuses to write while an overlay narrows nothing the back end has, or
// widens or changes a type.

import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { type CommandListing, type RecordListing, generateBridgeTypes } from "./bridgeTypes.ts";

const web = (path: string) => fileURLToPath(new URL(`../${path}`, import.meta.url));

const bridgeFiles = {
  types: web("lib/types.ts"),
  commands: web("lib/commands.generated.ts"),
  typesOverlay: web("lib/types.overlay.ts"),
  commandsOverlay: web("lib/commands.overlay.ts"),
};

const testHost = process.env.QUENLOW_TEST_HOST || web("../build/quenlow-test-host");
const listing = <T>(flag: string): T => JSON.parse(execFileSync(testHost, [flag], { encoding: "utf8" })) as T;

const generated = await generateBridgeTypes({
  records: listing<RecordListing>("--list-records"),
  commands: listing<CommandListing[]>("--list-commands"),
  typesOverlay: readFileSync(bridgeFiles.typesOverlay, "utf8"),
  commandsOverlay: readFileSync(bridgeFiles.commandsOverlay, "utf8"),
  formatAs: bridgeFiles.types,
});
if (generated.faults.length) {
  console.error(generated.faults.join("\n"));
  process.exit(1);
}
writeFileSync(bridgeFiles.types, generated.types);
writeFileSync(bridgeFiles.commands, generated.commands);
