// The security page's state: a scan at mount and on request, the picked
// repairable issues, and the repair of the picked ones.

import { useCallback, useEffect, useState } from "react";
import { invoke_command } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import type { SecurityFixResult, SecurityIssue } from "../../lib/types";
import { repairableIds } from "./securityView";

export interface SecurityScan {
  scanning: boolean;
  scanned: boolean;
  issues: SecurityIssue[];
  selection: Set<string>;
  fixing: boolean;
  fixResult: SecurityFixResult | null;
  manualText: string;
  scan: () => Promise<void>;
  toggle: (id: string) => void;
  fix: () => Promise<void>;
}

export function useSecurityScan(): SecurityScan {
  const [scanning, setScanning] = useState(false);
  const [scanned, setScanned] = useState(false);
  const [issues, setIssues] = useState<SecurityIssue[]>([]);
  const [selection, setSelection] = useState<Set<string>>(new Set());
  const [fixing, setFixing] = useState(false);
  const [fixResult, setFixResult] = useState<SecurityFixResult | null>(null);
  const [manualText, setManualText] = useState("");

  const scan = useCallback(async () => {
    setScanning(true);
    setScanned(false);
    setIssues([]);
    setSelection(new Set());
    setFixResult(null);
    setManualText("");
    try {
      const found = await invoke_command("run_security_scan");
      setIssues(found);
      setScanned(true);
      setSelection(repairableIds(found));
    } catch (error) {
      console.error("安全扫描失败:", error);
    } finally {
      setScanning(false);
    }
  }, []);

  useEffect(() => {
    // Every visit scans afresh; the scan's state changes are its own.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void scan();
  }, [scan]);

  const toggle = useCallback((id: string) => {
    setSelection((picked) => {
      const next = new Set(picked);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  }, []);

  const fix = async () => {
    const ids = [...selection];
    if (ids.length === 0) return;
    setFixing(true);
    setFixResult(null);
    try {
      const result = await invoke_command("fix_security_issues", { issueIds: ids });
      setFixResult(result);
      if (result.fixed_ids.length > 0) {
        const fixed = new Set(result.fixed_ids);
        setIssues((current) => current.map((issue) => (fixed.has(issue.id) ? { ...issue, fixed: true } : issue)));
        setSelection((picked) => new Set([...picked].filter((id) => !fixed.has(id))));
      }
      if (result.manual_instructions) setManualText(result.manual_instructions);
    } catch (error) {
      setFixResult({
        success: false,
        message: `修复过程中发生错误: ${errorText(error)}`,
        fixed_ids: [],
        failed_ids: ids,
        manual_instructions: null,
      });
    } finally {
      setFixing(false);
    }
  };

  return { scanning, scanned, issues, selection, fixing, fixResult, manualText, scan, toggle, fix };
}
