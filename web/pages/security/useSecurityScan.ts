// The security page's state: a scan at mount and on request, the picked
// repairable issues, and the repair of the picked ones, whose result stands
// under the buttons.

import { useState } from "react";
import { invoke_command } from "../../lib/api";
import type { SecurityFixResult, SecurityIssue } from "../../lib/types";
import { type Action, useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";
import { repairableIds } from "./securityView";

interface Scan {
  /** Which scan this is: the same after a repair has marked its issues. */
  id: object;
  issues: SecurityIssue[];
  /** The back end's advice from the last repair of this scan's issues. */
  manualText: string;
}

export interface SecurityScan {
  scanning: boolean;
  scanned: boolean;
  issues: SecurityIssue[];
  selection: Set<string>;
  fix: Action<[ids: string[]], SecurityFixResult>;
  manualText: string;
  scan: () => void;
  toggle: (id: string) => void;
}

async function runScan(): Promise<Scan> {
  try {
    return { id: {}, issues: await invoke_command("run_security_scan"), manualText: "" };
  } catch (error) {
    console.error("安全扫描失败:", error);
    throw error;
  }
}

export function useSecurityScan(): SecurityScan {
  const load = useLoad(() => runScan(), []);
  const scanning = load.loading;
  // A failed scan shows nothing of the one before it.
  const scan = scanning || load.error ? undefined : load.data;
  const issues = scan?.issues ?? [];

  // Each scan starts with its repairable issues picked; the user's picks are for that scan only.
  const [picked, setPicked] = useState<{ of: object; ids: Set<string> } | null>(null);
  const selection = scan && picked?.of === scan.id ? picked.ids : repairableIds(issues);

  const fix = useAction((ids: string[]) => invoke_command("fix_security_issues", { issueIds: ids }), {
    done: (result) => ({ tone: result.success ? "success" : "error", text: result.message }),
    failed: "修复过程中发生错误: ",
    then: (result) => {
      const fixed = new Set(result.fixed_ids);
      setPicked((last) => last && { ...last, ids: new Set([...last.ids].filter((id) => !fixed.has(id))) });
      load.set(
        (last) =>
          last && {
            ...last,
            issues: last.issues.map((issue) => (fixed.has(issue.id) ? { ...issue, fixed: true } : issue)),
            manualText: result.manual_instructions || last.manualText,
          },
      );
    },
  });

  return {
    scanning,
    scanned: scan !== undefined,
    issues,
    selection,
    fix,
    manualText: scan?.manualText ?? "",
    scan: () => {
      fix.clearOutcome();
      void load.reload();
    },
    toggle: (id) => {
      if (!scan) return;
      const next = new Set(selection);
      if (!next.delete(id)) next.add(id);
      setPicked({ of: scan.id, ids: next });
    },
  };
}
