// Writes the page's bridge types from the back end's listings
// (`quenlow-test-host --list-records` and `--list-commands`): lib/types.ts,
// one interface per record, and lib/commands.generated.ts, each command's
// argument object and answer. The key names, the base types and the
// nullability come from the back end; the two hand-kept overlays
// (lib/types.overlay.ts, lib/commands.overlay.ts) add doc comments and may
// narrow a type the back end cannot say more of (a text to a union of
// literals, any JSON to a shape), never widen or change one.

import { format, resolveConfig } from "prettier";
import ts from "typescript";

/** Record name -> key -> type, as `--list-records` prints them. */
export type RecordListing = Record<string, Record<string, string>>;

export interface CommandListing {
  name: string;
  keys: Array<{ key: string; required: boolean; type: string }>;
  answer: string;
}

/** A value type as the back end names it ("nullable list of record LogFileInfo"). */
export type ValueType =
  | { kind: "text" | "number" | "bool" | "json" | "null" }
  | { kind: "nullable" | "list" | "map"; of: ValueType }
  | { kind: "record"; name: string; open: boolean };

export function parseValueType(text: string): ValueType {
  const words = (prefix: string) => (text.startsWith(prefix) ? text.slice(prefix.length) : null);
  let rest: string | null;
  if ((rest = words("nullable ")) !== null) return { kind: "nullable", of: parseValueType(rest) };
  if ((rest = words("list of ")) !== null) return { kind: "list", of: parseValueType(rest) };
  if ((rest = words("map of ")) !== null) return { kind: "map", of: parseValueType(rest) };
  if ((rest = words("open record ")) !== null) return { kind: "record", name: rest, open: true };
  if ((rest = words("record ")) !== null) return { kind: "record", name: rest, open: false };
  if (text === "text" || text === "number" || text === "bool" || text === "json" || text === "null")
    return { kind: text };
  throw new Error(`unknown value type "${text}"`);
}

/** The TypeScript type of a value type. */
export function tsType(type: ValueType): string {
  switch (type.kind) {
    case "text":
      return "string";
    case "number":
      return "number";
    case "bool":
      return "boolean";
    case "json":
      return "unknown";
    case "null":
      return "null";
    case "nullable": {
      const inner = tsType(type.of);
      return inner === "unknown" ? inner : `${inner} | null`;
    }
    case "list": {
      const inner = tsType(type.of);
      return inner.includes(" ") ? `Array<${inner}>` : `${inner}[]`;
    }
    case "map":
      return `Record<string, ${tsType(type.of)}>`;
    case "record":
      return type.name;
  }
}

// ---- the overlays ---------------------------------------------------------------

interface OverlayMember {
  doc: string;
  type: ts.TypeNode;
  optional: boolean;
}

interface OverlayObject {
  doc: string;
  members: Map<string, OverlayMember>;
}

export interface Overlay {
  source: ts.SourceFile;
  /** Interfaces: the narrowings of the back end's records (or commands) of their names. */
  objects: Map<string, OverlayObject>;
  /** Type aliases: the page's own types, which the narrowings may name. */
  aliases: Map<string, ts.TypeAliasDeclaration>;
}

function docOf(node: ts.Node, source: ts.SourceFile): string {
  const text = source.text;
  const ranges = ts.getLeadingCommentRanges(text, node.getFullStart()) ?? [];
  return ranges
    .filter((range) => text.startsWith("/**", range.pos))
    .map((range) => text.slice(range.pos, range.end))
    .join("\n");
}

function membersOf(members: ts.NodeArray<ts.TypeElement>, source: ts.SourceFile): Map<string, OverlayMember> {
  const found = new Map<string, OverlayMember>();
  for (const member of members) {
    if (!ts.isPropertySignature(member) || !member.type) continue;
    const name = ts.isIdentifier(member.name) || ts.isStringLiteral(member.name) ? member.name.text : "";
    found.set(name, { doc: docOf(member, source), type: member.type, optional: member.questionToken !== undefined });
  }
  return found;
}

export function readOverlay(text: string, fileName: string): Overlay {
  const source = ts.createSourceFile(fileName, text, ts.ScriptTarget.Latest, true, ts.ScriptKind.TS);
  const objects = new Map<string, OverlayObject>();
  const aliases = new Map<string, ts.TypeAliasDeclaration>();
  for (const statement of source.statements) {
    if (ts.isInterfaceDeclaration(statement)) {
      objects.set(statement.name.text, {
        doc: docOf(statement, source),
        members: membersOf(statement.members, source),
      });
    } else if (ts.isTypeAliasDeclaration(statement)) {
      aliases.set(statement.name.text, statement);
    }
  }
  return { source, objects, aliases };
}

/** Every member of the (nested) object types of an overlay interface: command name -> key -> member. */
function nestedMembers(object: OverlayObject, source: ts.SourceFile): Map<string, Map<string, OverlayMember>> {
  const found = new Map<string, Map<string, OverlayMember>>();
  for (const [name, member] of object.members) {
    if (ts.isTypeLiteralNode(member.type)) found.set(name, membersOf(member.type.members, source));
  }
  return found;
}

/**
 * Why `node` is no narrowing of the back end's `type` (null when it is one): a
 * text may become string literals, a number numeric ones, any JSON anything; a
 * nullable stays nullable and nothing else becomes so.
 */
export function narrowingFault(
  node: ts.TypeNode,
  type: ValueType,
  aliases: Map<string, ts.TypeAliasDeclaration>,
): string | null {
  while (ts.isParenthesizedTypeNode(node)) node = node.type;
  if (type.kind === "json" || (type.kind === "nullable" && type.of.kind === "json")) return null;
  if (ts.isTypeReferenceNode(node) && ts.isIdentifier(node.typeName)) {
    const alias = aliases.get(node.typeName.text);
    if (alias && !(type.kind === "record" && type.name === node.typeName.text))
      return narrowingFault(alias.type, type, aliases);
  }
  const isNull = (member: ts.TypeNode) =>
    ts.isLiteralTypeNode(member) && member.literal.kind === ts.SyntaxKind.NullKeyword;
  const members = ts.isUnionTypeNode(node) ? [...node.types] : [node];
  if (type.kind === "nullable") {
    if (!members.some(isNull)) return "the back end may give null";
    const rest = members.filter((member) => !isNull(member));
    for (const member of rest) {
      const fault = narrowingFault(member, type.of, aliases);
      if (fault) return fault;
    }
    return null;
  }
  if (members.length > 1) {
    for (const member of members) {
      const fault = narrowingFault(member, type, aliases);
      if (fault) return fault;
    }
    return null;
  }
  const wrong = `${node.getText()} is no ${tsType(type)}`;
  switch (type.kind) {
    case "null":
      return isNull(node) ? null : wrong;
    case "text":
      return node.kind === ts.SyntaxKind.StringKeyword ||
        (ts.isLiteralTypeNode(node) && ts.isStringLiteral(node.literal))
        ? null
        : wrong;
    case "number":
      return node.kind === ts.SyntaxKind.NumberKeyword ||
        (ts.isLiteralTypeNode(node) && ts.isNumericLiteral(node.literal))
        ? null
        : wrong;
    case "bool":
      return node.kind === ts.SyntaxKind.BooleanKeyword ||
        (ts.isLiteralTypeNode(node) &&
          (node.literal.kind === ts.SyntaxKind.TrueKeyword || node.literal.kind === ts.SyntaxKind.FalseKeyword))
        ? null
        : wrong;
    case "list":
      if (ts.isArrayTypeNode(node)) return narrowingFault(node.elementType, type.of, aliases);
      if (ts.isTypeReferenceNode(node) && node.typeName.getText() === "Array" && node.typeArguments?.length === 1)
        return narrowingFault(node.typeArguments[0], type.of, aliases);
      return wrong;
    case "map":
      if (
        ts.isTypeReferenceNode(node) &&
        node.typeName.getText() === "Record" &&
        node.typeArguments?.length === 2 &&
        node.typeArguments[0].kind === ts.SyntaxKind.StringKeyword
      )
        return narrowingFault(node.typeArguments[1], type.of, aliases);
      return wrong;
    case "record":
      return ts.isTypeReferenceNode(node) && node.typeName.getText() === type.name ? null : wrong;
  }
}

/** The names a type node refers to (for the generated file's imports). */
function referencedNames(node: ts.Node, into: Set<string>): void {
  if (ts.isTypeReferenceNode(node) && ts.isIdentifier(node.typeName)) into.add(node.typeName.text);
  node.forEachChild((child) => referencedNames(child, into));
}

/** A member's type: the overlay's narrowing when it gives one (checked), else the back end's. */
function memberType(
  where: string,
  type: ValueType,
  member: OverlayMember | undefined,
  aliases: Map<string, ts.TypeAliasDeclaration>,
  faults: string[],
  referenced: Set<string>,
): string {
  if (!member) return tsType(type);
  const fault = narrowingFault(member.type, type, aliases);
  if (fault) faults.push(`${where}: the overlay's ${member.type.getText()} does not narrow ${tsType(type)}: ${fault}`);
  referencedNames(member.type, referenced);
  return member.type.getText();
}

function docLines(doc: string, indent: string): string {
  return doc ? `${doc.replace(/\n\s*/g, `\n${indent} `)}\n${indent}` : "";
}

const generatedNote = (listing: string, overlay: string) =>
  `// Generated by scripts/generate-bridge-types.ts from \`quenlow-test-host ${listing}\`\n` +
  `// and ${overlay}: do not edit; change the back end or the overlay and run\n` +
  `// \`node scripts/generate-bridge-types.ts\` in web/ (lib/bridgeTypes.test.ts\n` +
  `// fails on any difference).\n`;

// ---- lib/types.ts -------------------------------------------------------------

/** Records in the order the command table first reaches them, each followed by the records inside it. */
function recordOrder(records: RecordListing, commands: CommandListing[]): string[] {
  const order: string[] = [];
  const visit = (type: ValueType) => {
    if (type.kind === "nullable" || type.kind === "list" || type.kind === "map") return visit(type.of);
    if (type.kind !== "record" || order.includes(type.name) || !records[type.name]) return;
    order.push(type.name);
    for (const key of Object.values(records[type.name])) visit(parseValueType(key));
  };
  for (const command of commands) {
    visit(parseValueType(command.answer));
    for (const key of command.keys) visit(parseValueType(key.type));
  }
  for (const name of Object.keys(records).sort()) if (!order.includes(name)) order.push(name);
  return order;
}

/** Whether each record is an open one, as the listings name it where it is used. */
function openRecords(records: RecordListing, commands: CommandListing[]): Set<string> {
  const open = new Set<string>();
  const visit = (type: ValueType): void => {
    if (type.kind === "nullable" || type.kind === "list" || type.kind === "map") return visit(type.of);
    if (type.kind === "record" && type.open) open.add(type.name);
  };
  for (const keys of Object.values(records)) for (const type of Object.values(keys)) visit(parseValueType(type));
  for (const command of commands) {
    visit(parseValueType(command.answer));
    for (const key of command.keys) visit(parseValueType(key.type));
  }
  return open;
}

export interface Generated {
  /** lib/types.ts */
  types: string;
  /** lib/commands.generated.ts */
  commands: string;
  /** Overlay entries that narrow nothing the back end has, or widen or change a type. */
  faults: string[];
}

function typesText(records: RecordListing, commands: CommandListing[], overlay: Overlay, faults: string[]): string {
  const open = openRecords(records, commands);
  const referenced = new Set<string>();
  const blocks: string[] = [];
  for (const name of recordOrder(records, commands)) {
    const narrowed = overlay.objects.get(name);
    if (overlay.aliases.has(name)) faults.push(`${name}: the overlay declares its own type of a back-end record`);
    const keys = records[name];
    for (const key of narrowed?.members.keys() ?? []) {
      if (!Object.hasOwn(keys, key)) faults.push(`${name}.${key}: in the overlay but the back end has no such key`);
    }
    const lines = Object.entries(keys).map(([key, type]) => {
      const member = narrowed?.members.get(key);
      const optional = open.has(name) ? "?" : "";
      if (member && member.optional !== open.has(name))
        faults.push(
          `${name}.${key}: the overlay's "?" differs from the back end's (only an open record's keys may be absent)`,
        );
      const declared = memberType(`${name}.${key}`, parseValueType(type), member, overlay.aliases, faults, referenced);
      const safeKey = /^[A-Za-z_$][\w$]*$/.test(key) ? key : JSON.stringify(key);
      return `  ${docLines(member?.doc ?? "", "  ")}${safeKey}${optional}: ${declared};`;
    });
    blocks.push(`${docLines(narrowed?.doc ?? "", "")}export interface ${name} {\n${lines.join("\n")}\n}\n`);
  }
  for (const name of overlay.objects.keys()) {
    if (!records[name]) faults.push(`${name}: in the overlay but the back end lists no such record`);
  }
  const pageTypes = [...overlay.aliases.keys()];
  const imported = [...referenced].filter((name) => overlay.aliases.has(name)).sort();
  const head =
    generatedNote("--list-records", "lib/types.overlay.ts") +
    "//\n" +
    "// The records of the back end's commands, answers and arguments: keys as\n" +
    "// the back end writes them, every key present (a null for an empty value)\n" +
    "// except in an open record, which passes on another program's object and\n" +
    "// holds a key only when that object did.\n\n" +
    (imported.length ? `import type { ${imported.join(", ")} } from "./types.overlay";\n` : "") +
    (pageTypes.length ? `export type { ${pageTypes.join(", ")} } from "./types.overlay";\n` : "");
  return `${head}\n${blocks.join("\n")}`;
}

// ---- lib/commands.generated.ts -------------------------------------------------------

function commandsText(
  commands: CommandListing[],
  recordNames: Set<string>,
  overlay: Overlay,
  pageTypes: Set<string>,
  aliases: Map<string, ts.TypeAliasDeclaration>,
  faults: string[],
): string {
  const referenced = new Set<string>();
  const answers = overlay.objects.get("Answers");
  const argObject = overlay.objects.get("Args");
  const args = argObject ? nestedMembers(argObject, overlay.source) : new Map<string, Map<string, OverlayMember>>();
  const known = new Set(commands.map(({ name }) => name));
  for (const name of [...(answers?.members.keys() ?? []), ...args.keys()]) {
    if (!known.has(name)) faults.push(`${name}: in the overlay but the back end builds no such command`);
  }
  for (const name of overlay.objects.keys()) {
    if (name !== "Answers" && name !== "Args")
      faults.push(`${name}: the commands overlay declares only Answers and Args`);
  }
  const collect = (type: ValueType) => {
    if (type.kind === "nullable" || type.kind === "list" || type.kind === "map") collect(type.of);
    else if (type.kind === "record") referenced.add(type.name);
  };
  const argLines: string[] = [];
  const answerLines: string[] = [];
  for (const command of commands) {
    const narrowed = args.get(command.name);
    for (const key of narrowed?.keys() ?? []) {
      if (!command.keys.some((listed) => listed.key === key))
        faults.push(`${command.name}.${key}: in the overlay but the back end reads no such key`);
    }
    const keys = command.keys.map(({ key, required, type }) => {
      const parsed = parseValueType(type);
      const member = narrowed?.get(key);
      if (!member) collect(parsed);
      if (member && member.optional === required)
        faults.push(`${command.name}.${key}: the overlay's "?" differs from the back end's required flag`);
      const declared = memberType(`${command.name}.${key}`, parsed, member, aliases, faults, referenced);
      return `${docLines(member?.doc ?? "", "    ")}${key}${required ? "" : "?"}: ${declared}`;
    });
    argLines.push(`  ${command.name}: ${keys.length ? `{ ${keys.join("; ")} }` : "Record<never, never>"};`);
    const answer = answers?.members.get(command.name);
    const parsed = parseValueType(command.answer);
    if (!answer) collect(parsed);
    const declared = memberType(`${command.name} (answer)`, parsed, answer, aliases, faults, referenced);
    answerLines.push(`  ${docLines(answer?.doc ?? "", "  ")}${command.name}: ${declared};`);
  }
  const imported = [...referenced].filter((name) => recordNames.has(name) || pageTypes.has(name)).sort();
  return (
    generatedNote("--list-commands", "lib/commands.overlay.ts") +
    "\n" +
    (imported.length ? `import type { ${imported.join(", ")} } from "./types";\n\n` : "") +
    "/** The commands the back end builds, in the order of its table. */\n" +
    `export const commandNames = [\n${commands.map(({ name }) => `  "${name}",`).join("\n")}\n] as const;\n\n` +
    "/** Each command's argument object: an optional key may be left out or sent as null. */\n" +
    `export interface CommandArgTypes {\n${argLines.join("\n")}\n}\n\n` +
    "/** Each command's answer (null for a command that answers nothing). */\n" +
    `export interface CommandAnswerTypes {\n${answerLines.join("\n")}\n}\n`
  );
}

/** Both generated files, formatted as the repository formats its sources. */
export async function generateBridgeTypes(input: {
  records: RecordListing;
  commands: CommandListing[];
  typesOverlay: string;
  commandsOverlay: string;
  /** Any file of web/, for prettier's settings. */
  formatAs: string;
}): Promise<Generated> {
  const faults: string[] = [];
  const typesOverlay = readOverlay(input.typesOverlay, "types.overlay.ts");
  const commandsOverlay = readOverlay(input.commandsOverlay, "commands.overlay.ts");
  const types = typesText(input.records, input.commands, typesOverlay, faults);
  const aliases = new Map([...typesOverlay.aliases, ...commandsOverlay.aliases]);
  const commands = commandsText(
    input.commands,
    new Set(Object.keys(input.records)),
    commandsOverlay,
    new Set(typesOverlay.aliases.keys()),
    aliases,
    faults,
  );
  const options = (await resolveConfig(input.formatAs)) ?? {};
  return {
    types: await format(types, { ...options, parser: "typescript" }),
    commands: await format(commands, { ...options, parser: "typescript" }),
    faults,
  };
}

/** The lines that differ between two texts, as "-old" and "+new" lines with their line numbers. */
export function lineDifferences(before: string, after: string): string[] {
  if (before === after) return [];
  const allA = before.split("\n");
  const allB = after.split("\n");
  // The lines both share at their start and end are no difference: the table
  // below, quadratic in the lines, only spans the part between.
  let start = 0;
  while (start < allA.length && start < allB.length && allA[start] === allB[start]) start++;
  let endA = allA.length;
  let endB = allB.length;
  while (endA > start && endB > start && allA[endA - 1] === allB[endB - 1]) {
    endA--;
    endB--;
  }
  const a = allA.slice(start, endA);
  const b = allB.slice(start, endB);
  // Longest common subsequence, from the end, so the walk below goes forwards.
  const common: number[][] = Array.from({ length: a.length + 1 }, () => new Array<number>(b.length + 1).fill(0));
  for (let i = a.length - 1; i >= 0; i--)
    for (let j = b.length - 1; j >= 0; j--)
      common[i][j] = a[i] === b[j] ? common[i + 1][j + 1] + 1 : Math.max(common[i + 1][j], common[i][j + 1]);
  const lines: string[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length || j < b.length) {
    if (i < a.length && j < b.length && a[i] === b[j]) {
      i++;
      j++;
    } else if (i < a.length && (j === b.length || common[i + 1][j] >= common[i][j + 1])) {
      lines.push(`-${start + i + 1}: ${a[i]}`);
      i++;
    } else {
      lines.push(`+${start + j + 1}: ${b[j]}`);
      j++;
    }
  }
  return lines;
}
