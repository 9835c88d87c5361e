// What the back end said of each save of openclaw.json. A save made on a file
// the installed OpenClaw refuses stands, and the back end says so in the
// event it sends before it answers the save; the action that asked shows it
// as its warning (useAction), whatever the page saved.

import { getBridge, type QuenlowBridge } from "./bridge";

/** The payload of the back end's `config:saved`. */
export interface ConfigSavedEvent {
  label: string;
  /** "配置已保存，但 OpenClaw 仍不接受该配置文件…" while the saved file is refused. */
  refused: string | null;
}

export const CONFIG_SAVED_EVENT = "config:saved";

let watched: QuenlowBridge | undefined;
let saves = 0;
let newest: ConfigSavedEvent | null = null;

/** Listens for the saves of this window's bridge (once; again for a new bridge). */
export function watchConfigSaves(): void {
  const bridge = getBridge();
  if (!bridge || bridge === watched) return;
  watched = bridge;
  bridge
    .listen(CONFIG_SAVED_EVENT, (payload) => {
      if (getBridge() !== bridge) return;
      saves += 1;
      newest = typeof payload === "object" && payload !== null ? (payload as ConfigSavedEvent) : null;
    })
    .catch(() => {
      // Without the subscription a save's answer stands alone.
      if (watched === bridge) watched = undefined;
    });
}

/** How many saves were told of so far: what `refusalSince` counts from. */
export function configSavesSoFar(): number {
  return saves;
}

/** The refusal the newest save since `mark` was answered with; null when none was saved or it is accepted. */
export function refusalSince(mark: number): string | null {
  return saves > mark ? (newest?.refused ?? null) : null;
}
