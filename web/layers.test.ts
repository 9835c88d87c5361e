// @vitest-environment node
// The web layers: lib/ (the command client, logs, hooks) knows nothing of the
// frame or the pages; frame/ reaches the pages only through the lazy loads of
// its page list; a page never imports another page; nothing the page loads
// reaches a test or the tests' helpers in testing/; and no module, the
// end-to-end suite's included, leads back to itself through its static imports.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { expect, test } from "vitest";

const web = dirname(fileURLToPath(import.meta.url));
const LAYERS = ["lib", "frame", "pages"];
const ENTRY = join(web, "main.tsx");

interface Import {
  target: string;
  lazy: boolean;
}

function sources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) ? [path] : [];
  });
}

/** Relative imports that name no source file: the rules below could not see where they lead. */
const unresolved: string[] = [];

function resolveImport(from: string, specifier: string): string | null {
  if (!specifier.startsWith(".")) return null;
  const base = resolve(dirname(from), specifier);
  const stem = base.replace(/\.js$/, "");
  for (const candidate of [base, `${stem}.ts`, `${stem}.tsx`, join(base, "index.ts"), join(base, "index.tsx")]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  if (!/\.(css|svg|png)$/.test(specifier)) unresolved.push(`${relative(web, from)}: ${specifier}`);
  return null;
}

const STATIC = /^\s*(?:import|export)\b[^;]*?\bfrom\s*["']([^"']+)["']|^\s*import\s*["']([^"']+)["']/gm;
const LAZY = /\bimport\(\s*["']([^"']+)["']\s*\)/g;

function importsOf(file: string): Import[] {
  // Comments may show an import as an example; only code counts.
  const text = readFileSync(file, "utf8").replace(/\/\*[\s\S]*?\*\/|^\s*\/\/.*$/gm, "");
  const found: Import[] = [];
  for (const match of text.matchAll(STATIC)) {
    const target = resolveImport(file, match[1] ?? match[2]);
    if (target) found.push({ target, lazy: false });
  }
  for (const match of text.matchAll(LAZY)) {
    const target = resolveImport(file, match[1]);
    if (target) found.push({ target, lazy: true });
  }
  return found;
}

const name = (file: string) => relative(web, file).split(sep).join("/");
const files = [ENTRY, ...[...LAYERS, "testing", "e2e"].flatMap((folder) => sources(join(web, folder)))];
const graph = new Map(files.map((file) => [file, importsOf(file)]));

function offences(rule: (from: string, to: string, lazy: boolean) => boolean): string[] {
  return files.flatMap((file) =>
    graph
      .get(file)!
      .filter(({ target, lazy }) => rule(name(file), name(target), lazy))
      .map(({ target }) => `${name(file)} imports ${name(target)}`),
  );
}

const pageOf = (path: string) => /^pages\/([^/]+)\//.exec(path)?.[1];

test("lib imports neither the frame nor the pages", () => {
  expect(offences((from, to) => from.startsWith("lib/") && /^(frame|pages)\//.test(to))).toEqual([]);
});

test("the frame reaches a page only through the lazy loads of its page list", () => {
  expect(
    offences(
      (from, to, lazy) => from.startsWith("frame/") && to.startsWith("pages/") && !(lazy && from === "frame/pages.ts"),
    ),
  ).toEqual([]);
});

test("every relative import names a source file the rules can follow", () => {
  expect(unresolved).toEqual([]);
});

test("nothing the page loads reaches a test or the tests' helpers", () => {
  const loaded = new Set([ENTRY]);
  for (const file of loaded) for (const { target } of graph.get(file) ?? []) loaded.add(target);
  expect([...loaded].map(name).filter((path) => path.startsWith("testing/") || /\.test\.tsx?$/.test(path))).toEqual([]);
});

test("no page imports another page", () => {
  expect(
    offences((from, to) => pageOf(from) !== undefined && pageOf(to) !== undefined && pageOf(from) !== pageOf(to)),
  ).toEqual([]);
});

test("no module leads back to itself through static imports", () => {
  const loops: string[] = [];
  const state = new Map<string, "open" | "done">();
  const walk = (file: string, path: string[]) => {
    state.set(file, "open");
    for (const { target, lazy } of graph.get(file) ?? []) {
      if (lazy) continue;
      if (state.get(target) === "open") {
        loops.push([...path.slice(path.indexOf(target)), file, target].map(name).join(" -> "));
      } else if (!state.has(target)) {
        walk(target, [...path, file]);
      }
    }
    state.set(file, "done");
  };
  for (const file of files) if (!state.has(file)) walk(file, []);
  expect(loops).toEqual([]);
});
