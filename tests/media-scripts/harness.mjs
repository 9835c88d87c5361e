// Runs the built-in media scripts as OpenClaw does (a child process with three
// arguments) inside a sandbox: its own HOME, state folder and TMPDIR, stand-in
// ffmpeg/ffprobe first on PATH, and a provider API faked on 127.0.0.1.
import { execFile } from "node:child_process";
import { chmod, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const scriptsDir = path.resolve(here, "../../src/commands/media/scripts");

export const ENTRY_SCRIPTS = ["zhipu", "mimo", "qwen", "doubao"].flatMap((provider) =>
  ["image-understanding", "video-understanding", "audio-transcription"].map(
    (route) => `${provider}/${provider}-${route}.mjs`,
  ),
);

// ffprobe: answers from FAKE_PROBE ({ "<file name>": { duration, width, height } },
// "*" for any other file); a file without an entry makes it fail.
const FAKE_FFPROBE = `#!${process.execPath}
const fs = require('node:fs');
const args = process.argv.slice(2);
const file = args[args.length - 1];
fs.appendFileSync(process.env.FAKE_TOOL_LOG, JSON.stringify({ tool: 'ffprobe', args }) + '\\n');
const table = JSON.parse(process.env.FAKE_PROBE || '{}');
const name = require('node:path').basename(file);
const probe = table[name] ?? table['*'];
if (!probe) { process.stderr.write('ffprobe: no such media'); process.exit(1); }
if (args.includes('format=duration')) {
  if (!probe.duration) { process.stderr.write('ffprobe: no duration'); process.exit(1); }
  process.stdout.write(String(probe.duration) + '\\n');
} else {
  const streams = probe.width ? [{ width: probe.width, height: probe.height }] : [];
  process.stdout.write(JSON.stringify({ format: { duration: probe.duration ? String(probe.duration) : undefined }, streams }));
}
`;

// ffmpeg: records its arguments and writes a small file at the output path
// (its last argument), or fails when FAKE_FFMPEG_FAIL is set.
const FAKE_FFMPEG = `#!${process.execPath}
const fs = require('node:fs');
const args = process.argv.slice(2);
fs.appendFileSync(process.env.FAKE_TOOL_LOG, JSON.stringify({ tool: 'ffmpeg', args }) + '\\n');
if (process.env.FAKE_FFMPEG_FAIL) { process.stderr.write(process.env.FAKE_FFMPEG_FAIL); process.exit(1); }
const output = args[args.length - 1];
fs.writeFileSync(output, 'converted:' + require('node:path').basename(output));
`;

export async function makeSandbox({ settings, probe = {} } = {}) {
  const dir = await mkdtemp(path.join(os.tmpdir(), "media-scripts-test-"));
  const bin = path.join(dir, "bin");
  const state = path.join(dir, "state");
  const tmp = path.join(dir, "tmp");
  await Promise.all([mkdir(bin), mkdir(state), mkdir(tmp), mkdir(path.join(dir, "home"))]);
  await writeFile(path.join(bin, "ffprobe"), FAKE_FFPROBE);
  await writeFile(path.join(bin, "ffmpeg"), FAKE_FFMPEG);
  await chmod(path.join(bin, "ffprobe"), 0o755);
  await chmod(path.join(bin, "ffmpeg"), 0o755);
  const toolLog = path.join(dir, "tools.jsonl");
  await writeFile(toolLog, "");
  if (settings !== undefined) {
    await writeFile(
      path.join(state, "manager-settings.json"),
      typeof settings === "string" ? settings : JSON.stringify({ multimodalBuiltinProviders: settings }),
    );
  }
  const env = {
    HOME: path.join(dir, "home"),
    OPENCLAW_STATE_DIR: state,
    TMPDIR: tmp,
    PATH: `${bin}:${path.dirname(process.execPath)}:/usr/bin:/bin`,
    FAKE_TOOL_LOG: toolLog,
    FAKE_PROBE: JSON.stringify(probe),
  };
  return {
    dir,
    env,
    // A media file of `size` bytes (sparse, so large sizes cost nothing).
    async media(name, size = 64) {
      const file = path.join(dir, name);
      await writeFile(file, "");
      const { truncate } = await import("node:fs/promises");
      await truncate(file, size);
      return file;
    },
    async tools() {
      const lines = (await readFile(toolLog, "utf8")).split("\n").filter(Boolean);
      return lines.map((line) => JSON.parse(line));
    },
    leftoverTempEntries: () => readdir(tmp),
    remove: () => rm(dir, { recursive: true, force: true }),
  };
}

export function runScript(script, args, env) {
  return new Promise((resolve) => {
    execFile(
      process.execPath,
      [path.join(scriptsDir, script), ...args],
      { env, encoding: "utf8", timeout: 60_000 },
      (error, stdout, stderr) => {
        resolve({ code: error ? (error.code ?? 1) : 0, stdout, stderr });
      },
    );
  });
}

// A provider API on 127.0.0.1: `reply(request)` gives { status, json, headers } or
// { destroy: true } (a dropped connection). Every request is recorded with its
// path, headers and body (parsed JSON, or the raw text of a multipart form).
export async function startProvider(reply) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (chunk) => chunks.push(chunk));
    req.on("end", async () => {
      const raw = Buffer.concat(chunks).toString("utf8");
      let body = raw;
      try {
        body = JSON.parse(raw);
      } catch {
        // A multipart form stays text.
      }
      const request = { method: req.method, path: req.url, headers: req.headers, body };
      requests.push(request);
      const answer = await reply(request, requests);
      if (answer.destroy) {
        req.socket.destroy();
        return;
      }
      res.writeHead(answer.status ?? 200, { "content-type": "application/json", ...answer.headers });
      res.end(typeof answer.json === "string" ? answer.json : JSON.stringify(answer.json ?? {}));
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    base: `http://127.0.0.1:${port}/v1`,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}

export const chatAnswer = (content, extra = {}) => ({
  status: 200,
  json: { choices: [{ message: { content, ...extra } }] },
});

// The text parts of a chat or responses request, in order.
export function textsOf(request) {
  const content = request.body.messages?.[0]?.content ?? request.body.input?.[0]?.content ?? [];
  return content.filter((part) => part.type === "text" || part.type === "input_text").map((part) => part.text);
}

export const partTypes = (request) =>
  (request.body.messages?.[0]?.content ?? request.body.input?.[0]?.content ?? []).map((part) => part.type);
