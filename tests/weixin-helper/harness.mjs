// Runs the WeChat login helper as the manager does (node, the script as its
// only argument, three pipes) against the stand-in plug-in module of
// tests/fixtures/weixin-plugin, in a temporary folder of its own.
import { spawn } from "node:child_process";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const helperPath = path.resolve(here, "../../src/commands/channels/helpers/weixin-qr-helper.mjs");
export const pluginPath = path.resolve(here, "../fixtures/weixin-plugin/index.mjs");

function isProtocolLine(text) {
  try {
    return "kind" in JSON.parse(text);
  } catch {
    return false;
  }
}

// A running helper. `scenario` is written to a file that the plug-in reads at
// every call (setScenario rewrites it); `lines` are the raw lines of its
// standard output, taken in order by nextLine().
export async function startHelper(scenario = {}) {
  const dir = await mkdtemp(path.join(os.tmpdir(), "weixin-helper-test-"));
  const scenarioFile = path.join(dir, "scenario.json");
  const callsFile = path.join(dir, "calls.jsonl");
  await writeFile(scenarioFile, JSON.stringify(scenario));
  const child = spawn(process.execPath, [helperPath], {
    cwd: dir,
    env: { ...process.env, FAKE_WEIXIN_SCENARIO: scenarioFile, FAKE_WEIXIN_CALLS: callsFile },
    stdio: ["pipe", "pipe", "pipe"],
  });
  child.stderr.resume();
  const queued = [];
  const waiting = [];
  let ended = false;
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    if (waiting.length) waiting.shift().resolve(line);
    else queued.push(line);
  });
  child.stdout.on("end", () => {
    ended = true;
    for (const waiter of waiting.splice(0)) waiter.reject(new Error("helper output ended"));
  });

  const helper = {
    dir,
    sourcePath: pluginPath,
    sendRaw(text) {
      child.stdin.write(text);
    },
    send(command) {
      child.stdin.write(JSON.stringify(command) + "\n");
    },
    nextLine() {
      if (queued.length) return Promise.resolve(queued.shift());
      if (ended) return Promise.reject(new Error("helper output ended"));
      return new Promise((resolve, reject) => waiting.push({ resolve, reject }));
    },
    // Raw lines up to and including the next protocol line (one with `kind`).
    async untilProtocolLine() {
      const lines = [];
      for (;;) {
        const line = await helper.nextLine();
        lines.push(line);
        if (isProtocolLine(line)) return lines;
      }
    },
    async setScenario(next) {
      await writeFile(scenarioFile, JSON.stringify(next));
    },
    async calls() {
      const text = await readFile(callsFile, "utf8").catch(() => "");
      return text.split("\n").filter(Boolean).map((line) => JSON.parse(line));
    },
    async close() {
      child.kill();
      await rm(dir, { recursive: true, force: true });
    },
  };
  return helper;
}

// The line the helper must write for this payload: compact JSON, keys in the
// order given.
export const line = (payload) => JSON.stringify(payload);
