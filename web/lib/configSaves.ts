// What the back end said of each save of openclaw.json. A save made on a file
// the installed OpenClaw refuses stands, and the back end says so in the
// event it sends before it answers the save; the action that asked shows it
// as its warning (useAction), whatever the page saved, and so does a save
// that OpenClaw could not judge at all. A save that waits for
// OpenClaw's own validation (seconds) says so first, and the actions under way
// show it beside their buttons.

import { getBridge, type QuenlowBridge } from "./bridge";

/** The payload of the back end's `config:saved`. */
export interface ConfigSavedEvent {
  label: string;
  /** "配置已保存，但 OpenClaw 仍不接受该配置文件…" while the saved file is refused. */
  refused: string | null;
  /**
   * "配置已保存，但 OpenClaw 未能校验该配置文件…" when neither OpenClaw's schema nor its validation judged the save
   * ("…未在时限内给出校验结果，N 分钟内的保存不再等待它校验…" while a release that ran out of time is not waited for).
   */
  unjudged: string | null;
}

export const CONFIG_SAVED_EVENT = "config:saved";
export const CONFIG_CHECKING_EVENT = "config:checking";

/** Beside the button of a save that waits for OpenClaw's own validation. */
export const RELEASE_CHECK_TEXT = "正在让 OpenClaw 校验配置…";

const checkListeners = new Set<() => void>();

/** Calls `listener` whenever a save starts waiting for OpenClaw's validation; answers the unsubscribe. */
export function onReleaseCheck(listener: () => void): () => void {
  checkListeners.add(listener);
  return () => checkListeners.delete(listener);
}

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
  bridge
    .listen(CONFIG_CHECKING_EVENT, () => {
      if (getBridge() !== bridge) return;
      for (const listener of [...checkListeners]) listener();
    })
    .catch(() => {
      // Without it a save that waits shows its spinner alone.
    });
}

/** How many saves were told of so far: what `refusalSince` counts from. */
export function configSavesSoFar(): number {
  return saves;
}

/** The refusal (or the word that nobody could judge it) the newest save since `mark` was answered with; null when none was saved or it is accepted. */
export function refusalSince(mark: number): string | null {
  return saves > mark ? (newest?.refused ?? newest?.unjudged ?? null) : null;
}
