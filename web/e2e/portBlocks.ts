// Blocks of ports for the end-to-end runs' gateways, reserved with the same
// lock files as the C++ tests' ReservedPort, so that a gateway here never lands
// on the ports of a test running beside it.

import { type ChildProcess, spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";

const BLOCK_SIZE = 8;
const FIRST_PORT = 20000;
const BLOCKS = Math.floor((32000 - FIRST_PORT) / BLOCK_SIZE);
const LOCK_FOLDER = "/tmp/quenlow-test-ports";

export interface PortBlock {
  port: number;
  release(): void;
}

function holdLock(path: string): Promise<ChildProcess | null> {
  return new Promise((resolve) => {
    const holder = spawn("flock", ["-n", path, "sh", "-c", "echo held; exec cat"], {
      stdio: ["pipe", "pipe", "ignore"],
    });
    holder.stdout.once("data", () => resolve(holder));
    holder.once("exit", () => resolve(null));
  });
}

function portFree(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.once("error", () => resolve(false));
    probe.listen(port, "127.0.0.1", () => probe.close(() => resolve(true)));
  });
}

async function blockIsFree(base: number): Promise<boolean> {
  for (let port = base; port < base + BLOCK_SIZE; port++) if (!(await portFree(port))) return false;
  return true;
}

export async function reservePortBlock(): Promise<PortBlock> {
  mkdirSync(LOCK_FOLDER, { recursive: true, mode: 0o777 });
  const start = Math.floor(Math.random() * BLOCKS);
  for (let i = 0; i < BLOCKS; i++) {
    const base = FIRST_PORT + ((start + i) % BLOCKS) * BLOCK_SIZE;
    const holder = await holdLock(join(LOCK_FOLDER, `${base}.lock`));
    if (!holder) continue;
    if (await blockIsFree(base)) return { port: base, release: () => holder.stdin?.end() };
    holder.stdin?.end();
  }
  throw new Error("no free block of ports");
}
