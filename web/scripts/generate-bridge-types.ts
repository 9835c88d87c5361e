// Rewrites lib/types.ts and lib/commands.generated.ts from the built test
// host's listings and the two overlays. Run after a build of
// quenlow-test-host (Node 24 runs the TypeScript as it is):
//   bash scripts/web.sh types
// With --check it writes nothing and fails, naming the lines, where the
// checked-in files differ from what it would write (bash scripts/web.sh
// types-check, a test of its own in CTest).
// QUENLOW_TEST_HOST names another test host than ../build/quenlow-test-host.
// Refuses to write while an overlay narrows nothing the back end has, or
// widens or changes a type.

import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { type CommandListing, type RecordListing, generateBridgeTypes, lineDifferences } from "./bridgeTypes.ts";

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
if (process.argv.includes("--check")) {
  // The checked-in files must be what this run would write: a key renamed,
  // dropped, added, retyped or made nullable on the back end fails the build's
  // test with the lines that differ, instead of showing up as `undefined` on
  // a page.
  let drifted = false;
  for (const [name, path, text] of [
    ["types.ts", bridgeFiles.types, generated.types],
    ["commands.generated.ts", bridgeFiles.commands, generated.commands],
  ] as const) {
    const differences = lineDifferences(readFileSync(path, "utf8"), text);
    if (differences.length === 0) continue;
    drifted = true;
    console.error(`${name} differs from what the back end lists (regenerate with \`bash scripts/web.sh types\`):`);
    console.error(differences.join("\n"));
  }
  process.exit(drifted ? 1 : 0);
}
writeFileSync(bridgeFiles.types, generated.types);
writeFileSync(bridgeFiles.commands, generated.commands);
