// The real OpenClaw for the end-to-end runs that drive it: laid out once by
// tests/integration/setup-openclaw.sh in the shared test cache, linked into the
// test host's temporary HOME the way the manager deploys it, with a loopback
// gateway on a reserved port, and ended when a test leaves it running.

import { execFileSync } from "node:child_process";
import { chmodSync, copyFileSync, mkdirSync, readFileSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import { randomBytes } from "node:crypto";
import { fileURLToPath } from "node:url";
import type { Harness } from "./harness.ts";

const repoRoot = join(dirname(fileURLToPath(import.meta.url)), "..", "..");

/**
 * The folder that a script of tests/integration lays out for the release in the
 * shared test cache, when it is missing: the last line the script prints.
 */
export function cachedReleaseFolder(script: string, version: string, timeoutMs: number): string {
  const out = execFileSync("bash", [join(repoRoot, "tests", "integration", script), version], {
    encoding: "utf8",
    stdio: ["ignore", "pipe", "inherit"],
    timeout: timeoutMs,
  });
  const folder = out.trim().split("\n").at(-1);
  if (!folder) throw new Error(`${script} printed no folder`);
  return folder;
}

/** The install folder of the release. */
export function realOpenclawInstall(version: string): string {
  return cachedReleaseFolder("setup-openclaw.sh", version, 600_000);
}

/** Links the release into HOME as the managed install and writes a loopback gateway configuration. */
export function useRealOpenclaw(home: string, install: string, port: number): void {
  mkdirSync(join(home, ".local", "bin"), { recursive: true });
  symlinkSync(install, join(home, "openclaw"));
  const launcher = join(home, ".local", "bin", "openclaw");
  writeFileSync(
    launcher,
    '#!/bin/sh\nexec "$HOME/openclaw/.runtime/node/bin/node" "$HOME/openclaw/openclaw.mjs" "$@"\n',
  );
  chmodSync(launcher, 0o755);
  const token = `e2e-${randomBytes(12).toString("hex")}`;
  const config = { gateway: { mode: "local", port, bind: "loopback", auth: { mode: "token", token } } };
  mkdirSync(join(home, ".openclaw"), { recursive: true });
  writeFileSync(join(home, ".openclaw", "openclaw.json"), JSON.stringify(config, null, 2));
  seedLearnedSchema(home, install);
}

/**
 * The release's configuration schema as the manager learned it, shared by the
 * tests of one build (see tests/support/real_openclaw.h): learning it again
 * would be a run of `openclaw config schema`, 5 to 10 s of CPU. A copy older
 * than the test host was learned by another build and is not used.
 */
function seedLearnedSchema(home: string, install: string): void {
  const testHost = process.env.QUENLOW_TEST_HOST;
  if (!testHost) return;
  const shared = join(dirname(testHost), "learned-schemas", `${basename(dirname(install))}.json`);
  const learnedAt = statSync(shared, { throwIfNoEntry: false })?.mtimeMs;
  if (learnedAt === undefined || learnedAt < statSync(testHost).mtimeMs) return;
  mkdirSync(join(home, ".openclaw", "cache"), { recursive: true });
  copyFileSync(shared, join(home, ".openclaw", "cache", "openclaw-config-schema.json"));
}

/**
 * Ends a gateway the test left running: the back end's own stop first, then the
 * process its owner record names.
 */
export async function endGateway(harness: Harness): Promise<void> {
  await Promise.race([
    harness.page.evaluate(() => window.__QUENLOW_BRIDGE__!.invoke("stop_service")).catch(() => undefined),
    new Promise((resolve) => setTimeout(resolve, 30_000)),
  ]);
  try {
    const owner = JSON.parse(readFileSync(join(harness.home, ".openclaw", "gateway-owner.json"), "utf8")) as {
      pid?: number;
    };
    if (owner.pid) process.kill(owner.pid, "SIGKILL");
  } catch {
    // No record, or its process is gone.
  }
}
