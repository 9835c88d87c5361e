// The WeChat login helper: a long-lived Node process that runs the QR login of
// OpenClaw's WeChat plug-in for the manager. It reads one JSON command per line
// on standard input ("start", "wait") and answers in JSON lines on standard
// output: protocol lines tagged `kind` ("start_result", "wait_result",
// "error", "fatal") and, while a wait runs, event lines tagged `event`
// ("status", "need_verify_code", "qr_update") made from what the plug-in
// prints. While a command runs the helper does not read standard input, so the
// bare line of digits the manager writes during a wait reaches the plug-in.
import { existsSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

const DEFAULT_WAIT_TIMEOUT_MS = 480000;

// Protocol lines always go out through the write present at start-up, past
// the replacement that silences the plug-in during a wait.
const writeStdout = process.stdout.write.bind(process.stdout);

function writeProtocol(payload) {
  writeStdout(JSON.stringify(payload) + "\n");
}

// What the plug-in prints while it waits, turned into events; the first phrase
// found in a chunk counts.
const PRINTED_PHRASES = [
  ["正在验证", "status", "已扫码，正在等待微信确认连接..."],
  ["已连接过此 OpenClaw，无需重复连接", "status", "该微信已经连接过当前 OpenClaw，无需重复扫码。"],
  ["输入手机微信显示的数字，以继续连接：", "need_verify_code", "请输入手机微信上显示的数字。"],
  ["你输入的数字不匹配", "need_verify_code", "验证码不匹配，请重新输入手机微信上的数字。"],
  ["多次输入错误", "need_verify_code", "验证码多次输入错误，二维码可能会刷新，请留意新二维码。"],
];

// The last http(s) address in the text, without the brackets or comma that
// the plug-in's wording puts after it.
function findQrUrl(text) {
  const found = text.match(/https?:\/\/\S+/g);
  if (!found) return null;
  return found[found.length - 1].replace(/[)\]}>,]+$/, "");
}

// The plug-in's requests carry a Content-Length of their own that the
// runtime's fetch refuses when it disagrees with the body it computes.
function patchFetchForWeixinPlugin() {
  if (globalThis.__openclawWeixinFetchPatched) return;
  if (typeof globalThis.fetch !== "function") throw new Error("当前 Node 运行时不支持 fetch");
  const originalFetch = globalThis.fetch;
  globalThis.fetch = (input, init) => {
    if (init && init.headers) {
      const headers = new Headers(init.headers);
      headers.delete("content-length");
      headers.delete("Content-Length");
      init = { ...init, headers };
    }
    return originalFetch(input, init);
  };
  globalThis.__openclawWeixinFetchPatched = true;
}

function hasQrLogin(module) {
  const gateway = module?.weixinPlugin?.gateway;
  return typeof gateway?.loginWithQrStart === "function" && typeof gateway?.loginWithQrWait === "function";
}

// The plug-in's gateway, from its entry file or, when that does not offer the
// QR login, from src/channel.js beside it. Modules are cached by the runtime,
// so loading again for every command is cheap.
async function loadWeixinPlugin(sourcePath) {
  patchFetchForWeixinPlugin();
  const resolved = path.resolve(sourcePath);
  if (!existsSync(resolved)) throw new Error(`微信插件入口不存在: ${resolved}`);
  for (const candidate of [resolved, path.join(path.dirname(resolved), "src", "channel.js")]) {
    if (!existsSync(candidate)) continue;
    let module;
    try {
      module = await import(pathToFileURL(candidate).href);
    } catch (error) {
      // Passed over like an entry without the login; the manager logs the
      // helper's error output.
      process.stderr.write(`加载微信插件模块失败 ${candidate}: ${error}\n`);
      continue;
    }
    if (hasQrLogin(module)) return module.weixinPlugin.gateway;
  }
  throw new Error("微信插件未暴露二维码登录网关能力");
}

async function handleStart(command) {
  const gateway = await loadWeixinPlugin(command.sourcePath);
  const result = await gateway.loginWithQrStart({
    accountId: command.accountId,
    force: Boolean(command.force),
    verbose: false,
  });
  writeProtocol({ kind: "start_result", result });
}

async function handleWait(command) {
  const gateway = await loadWeixinPlugin(command.sourcePath);
  let latestQrDataUrl = typeof command.currentQrDataUrl === "string" ? command.currentQrDataUrl : null;

  const reportPrinted = (chunk) => {
    const text = (typeof chunk === "string" ? chunk : Buffer.from(chunk).toString("utf8")).trim();
    const phrase = PRINTED_PHRASES.find(([printed]) => text.includes(printed));
    if (phrase) writeProtocol({ event: phrase[1], message: phrase[2] });
    const qrDataUrl = findQrUrl(text);
    if (qrDataUrl && qrDataUrl !== latestQrDataUrl) {
      latestQrDataUrl = qrDataUrl;
      writeProtocol({ event: "qr_update", message: "二维码已刷新，请使用新的二维码继续扫码。", qrDataUrl });
    }
  };

  // Nothing the plug-in prints during the wait is a protocol line: it is all
  // swallowed here and reported as events.
  const previousWrite = process.stdout.write;
  process.stdout.write = (chunk, encoding, callback) => {
    reportPrinted(chunk);
    const done = typeof encoding === "function" ? encoding : callback;
    if (typeof done === "function") process.nextTick(done);
    return true;
  };
  try {
    const result = await gateway.loginWithQrWait({
      accountId: command.accountId,
      timeoutMs: typeof command.timeoutMs === "number" ? command.timeoutMs : DEFAULT_WAIT_TIMEOUT_MS,
      ...(latestQrDataUrl === null ? {} : { currentQrDataUrl: latestQrDataUrl }),
      sessionKey: command.sessionKey,
    });
    writeProtocol({ kind: "wait_result", result, latestQrDataUrl });
  } finally {
    process.stdout.write = previousWrite;
  }
}

let commandBuffer = "";

function takeBufferedLine() {
  const end = commandBuffer.indexOf("\n");
  if (end < 0) return null;
  const line = commandBuffer.slice(0, end).trim();
  commandBuffer = commandBuffer.slice(end + 1);
  return line;
}

// The next command line. The listener is attached only while the loop waits
// for a command, and the stream paused again once one is in, so that a line
// written during a wait (the verify code) is left for the plug-in to read. A
// line that came in the same chunk as the previous one is taken at once
// rather than left waiting for more input.
function waitForCommandLine() {
  const buffered = takeBufferedLine();
  if (buffered !== null) return Promise.resolve(buffered);
  return new Promise((resolve) => {
    const onData = (chunk) => {
      commandBuffer += chunk;
      const line = takeBufferedLine();
      if (line === null) return;
      process.stdin.off("data", onData);
      process.stdin.pause();
      resolve(line);
    };
    process.stdin.on("data", onData);
    process.stdin.resume();
  });
}

async function main() {
  for (;;) {
    const line = await waitForCommandLine();
    if (!line) continue;
    // A verify code that came after the plug-in stopped reading is no
    // command: answering it would hand its error to the next start.
    if (/^[0-9]+$/.test(line)) {
      process.stderr.write("忽略等待结束后收到的验证码\n");
      continue;
    }
    let command;
    try {
      command = JSON.parse(line);
    } catch (error) {
      writeProtocol({ kind: "error", message: `无法解析 helper 命令: ${error?.message ?? error}` });
      continue;
    }
    try {
      if (command?.command === "start") await handleStart(command);
      else if (command?.command === "wait") await handleWait(command);
      else writeProtocol({ kind: "error", message: `未知 helper 命令: ${String(command?.command)}` });
    } catch (error) {
      writeProtocol({ kind: "error", message: String(error) });
    }
  }
}

process.stdin.setEncoding("utf8");
main().catch((error) => {
  writeProtocol({ kind: "fatal", message: String(error) });
  process.exit(1);
});
