// The page's view of the back end's commands: their names, argument objects
// and answers, as commands.generated.ts declares them from the command table
// the back end builds. A key cannot be renamed, dropped or retyped on one side
// only: the generated file follows the back end, and every caller compiles
// against it.

import { type CommandAnswerTypes, type CommandArgTypes, commandNames } from "./commands.generated";

export type CommandName = keyof CommandAnswerTypes;

/** The argument object of a call: required keys as given, optional ones may be left out. */
export type CommandArgs<C extends CommandName> = CommandArgTypes[C];

export type CommandAnswer<C extends CommandName> = CommandAnswerTypes[C];

/** The arguments after the command name: none for a command without keys, optional when no key is required. */
export type CallArgs<C extends CommandName> = [keyof CommandArgs<C>] extends [never]
  ? []
  : Record<never, never> extends CommandArgs<C>
    ? [args?: CommandArgs<C>]
    : [args: CommandArgs<C>];

const names: ReadonlySet<string> = new Set(commandNames);

/** Whether the back end builds a command of this name. */
export function isCommandName(name: string): name is CommandName {
  return names.has(name);
}
