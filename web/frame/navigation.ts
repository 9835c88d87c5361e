import { appLog } from "../lib/logStore";
import type { BeforeLeaveHandler } from "./frameState";
import type { PageId } from "./pageIds";

export interface PageSwitchContext {
  current: () => PageId;
  agentsHidden: () => boolean;
  beforeLeave: () => BeforeLeaveHandler | null;
  show: (page: PageId) => void;
}

/** The frame's page switch; answers whether the target page is now shown. */
export async function switchPage(target: PageId, context: PageSwitchContext): Promise<boolean> {
  if (target === "agents" && context.agentsHidden()) return false;
  if (target === context.current()) return false;
  const handler = context.beforeLeave();
  if (handler) {
    try {
      if ((await handler()) === false) return false;
    } catch (error) {
      appLog.error("页面切换前自动保存失败", error);
      return false;
    }
  }
  appLog.action("页面切换", { from: context.current(), to: target });
  context.show(target);
  return true;
}
