// Masked copies of command arguments, answers and errors for the log. The copy is
// what the log store and the console receive; the caller keeps the real value.

import type { CommandArgs, CommandName } from "./commands";

export const MASK = "***";

// Key names are compared without case, "_" and "-", so apiKey, api_key and
// OPENAI_API_KEY all count. Plural "tokens" (maxTokens, max_tokens) is a count,
// not a credential, and stays visible.
// The display form of a key (api_key_masked) counts too: for a key of nine to
// a dozen characters its first and last four are most of the key.
const SECRET_KEY_ENDINGS = [
  "apikey",
  "apikeymasked",
  "secret",
  "token",
  "password",
  "passwd",
  "signature",
  "encryptkey",
  "secretkey",
  "privatekey",
  "accesskey",
  "authorization",
  "cookie",
  "credential",
  "credentials",
];

// Keys whose whole value is secret by name alone: an `env` map of the
// configuration (OpenClaw's own, a skill's, a sandbox's) holds keys under any
// variable name, and the shown form of a stored key keeps most of a short one.
const SECRET_KEY_NAMES = ["env", "apikeymasked"];

export function isSecretKey(key: string): boolean {
  const normalised = key.toLowerCase().replace(/[_-]/g, "");
  return SECRET_KEY_NAMES.includes(normalised) || SECRET_KEY_ENDINGS.some((ending) => normalised.endsWith(ending));
}

// token=... inside addresses (dashboard links, share links).
const URL_TOKEN = /([?&#;]token=)[^&#\s"'<>]+/gi;

export function maskText(text: string): string {
  return text.replace(URL_TOKEN, `$1${MASK}`);
}

// Answers that are a secret as a whole, by command name: the gateway token,
// and a value of the env file (it holds API keys and tokens under any name).
const SECRET_ANSWERS: ReadonlySet<string> = new Set<CommandName>(["get_or_create_gateway_token", "get_env_value"]);

// Arguments that may hold a secret whatever their key is called: an env-file
// value, and what is typed into a terminal (a password at a prompt). Typed by
// the command table, so a key renamed there cannot leave its value unmasked.
const SECRET_ARGUMENTS: { [C in CommandName]?: Array<keyof CommandArgs<C>> } = {
  save_env_value: ["value"],
  terminal_write: ["data"],
  terminal_run_command: ["command"],
};

export function maskArguments(command: string, args: Record<string, unknown>): unknown {
  const masked = maskSecrets(args) as Record<string, unknown>;
  const secretKeys: readonly string[] = Object.hasOwn(SECRET_ARGUMENTS, command)
    ? SECRET_ARGUMENTS[command as CommandName]!
    : [];
  for (const key of secretKeys) {
    if (masked[key] !== undefined && masked[key] !== null) masked[key] = MASK;
  }
  return masked;
}

export function maskSecrets(value: unknown): unknown {
  return maskValue(value, false, new WeakSet());
}

export function maskAnswer(command: string, answer: unknown): unknown {
  if (SECRET_ANSWERS.has(command) && answer !== null && answer !== undefined) return MASK;
  return maskSecrets(answer);
}

export function maskError(error: unknown): unknown {
  if (typeof error === "string") return maskText(error);
  if (error instanceof Error) return maskText(error.message);
  return maskSecrets(error);
}

function maskValue(value: unknown, underSecretKey: boolean, seen: WeakSet<object>): unknown {
  if (typeof value === "string") return underSecretKey ? (value === "" ? value : MASK) : maskText(value);
  if (typeof value === "number" || typeof value === "bigint") return underSecretKey ? MASK : value;
  if (value === null || typeof value !== "object") return value;
  if (seen.has(value)) return "[circular]";
  seen.add(value);
  let copy: unknown;
  if (Array.isArray(value)) {
    copy = value.map((item) => maskValue(item, underSecretKey, seen));
  } else {
    const record: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(value)) {
      record[key] = maskValue(item, underSecretKey || isSecretKey(key), seen);
    }
    copy = record;
  }
  seen.delete(value);
  return copy;
}
