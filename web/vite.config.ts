import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The product version is set once, in the project line of the top CMakeLists.txt.
function productVersion(): string {
  const cmakeLists = readFileSync(fileURLToPath(new URL("../CMakeLists.txt", import.meta.url)), "utf8");
  const version = /^project\(quenlow_manager\s+VERSION\s+(\d+\.\d+\.\d+)\b/m.exec(cmakeLists)?.[1];
  if (!version) throw new Error("CMakeLists.txt has no `project(quenlow_manager VERSION x.y.z` line");
  return version;
}

// The maker's technical-support image is a build setting, like the
// client-information address: set QUENLOW_SUPPORT_IMAGE_URL when building the
// front end; without it the about page shows no image.
const supportImageUrl = (process.env.QUENLOW_SUPPORT_IMAGE_URL ?? "").trim();

export default defineConfig({
  plugins: [react(), tailwindcss()],
  define: {
    __APP_VERSION__: JSON.stringify(productVersion()),
    __SUPPORT_IMAGE_URL__: JSON.stringify(supportImageUrl),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
  },
  test: {
    include: [
      "layers.test.ts",
      "lib/**/*.test.ts",
      "lib/**/*.test.tsx",
      "frame/**/*.test.ts",
      "frame/**/*.test.tsx",
      "pages/**/*.test.ts",
      "pages/**/*.test.tsx",
    ],
    environment: "jsdom",
    // Worker threads, not child processes: a forked worker now and then stays
    // alive after its last file and holds the whole run open, and threads
    // start several times faster.
    pool: "threads",
    // One document per worker, not per file: a fresh jsdom for each of the
    // suite's files took most of its time (70 s of 83 s on two cores). Each
    // file's tests still get their own root and backend (testing/testRoot.ts,
    // testing/testBridge.ts).
    isolate: false,
    // Three workers: the suite runs beside the rest of CTest, where each more
    // worker is one more jsdom and module graph to load (a third more
    // processor time with seven) for no shorter run, and on a loaded machine
    // Vitest gives a worker only a minute to start.
    maxWorkers: 3,
    setupFiles: ["testing/testEnvironment.ts"],
    // The suite runs beside the rest of CTest: on a loaded machine a page test that waits for its
    // renders can need more than the default five seconds.
    testTimeout: 20_000,
  },
});
