// The security page: a scan of the gateway's set-up at every visit, its
// findings by severity, the repair of the picked repairable ones, and advice
// for what the user must handle.

import { Loader2, RefreshCw, ShieldAlert, ShieldCheck, Wrench } from "lucide-react";
import { Button } from "../../frame/Button";
import { Card, CardHeader } from "../../frame/ui/Card";
import { Outcome } from "../../frame/ui/Outcome";
import type { SecurityIssue } from "../../lib/types";
import { SecurityIssueRow } from "./SecurityIssueRow";
import { generatedAdvice, groupIssues } from "./securityView";
import { type SecurityScan, useSecurityScan } from "./useSecurityScan";

function IssueGroup({ title, issues, scan }: { title: string; issues: SecurityIssue[]; scan: SecurityScan }) {
  if (issues.length === 0) return null;
  return (
    <div className="space-y-2">
      <h3 className="text-sm font-semibold text-[var(--text-primary)]">{`${title} (${issues.length})`}</h3>
      {issues.map((issue) => (
        <SecurityIssueRow key={issue.id} issue={issue} selected={scan.selection.has(issue.id)} onToggle={scan.toggle} />
      ))}
    </div>
  );
}

function ScanResults({ scan }: { scan: SecurityScan }) {
  const groups = groupIssues(scan.issues);
  const advice = scan.manualText || (groups.manual.length > 0 ? generatedAdvice(groups.manual) : "");
  return (
    <div className="space-y-5">
      <Outcome of={scan.fix} testId="security-fix-result" />
      {scan.issues.length === 0 ? (
        <div className="flex flex-col items-center gap-2 py-10 text-center">
          <ShieldCheck size={40} className="text-green-500" />
          <div className="text-base font-semibold text-[var(--text-primary)]">安全检测通过</div>
          <div className="text-sm text-[var(--text-secondary)]">未发现安全风险，系统配置良好</div>
        </div>
      ) : (
        <>
          <IssueGroup title="高风险项" issues={groups.high} scan={scan} />
          <IssueGroup title="其他风险项" issues={groups.other} scan={scan} />
          {advice && (
            <div
              data-testid="security-manual-advice"
              className="rounded-xl border border-[var(--border-secondary)] bg-[var(--bg-input)] p-4 dark:bg-white/5"
            >
              <h3 className="mb-2 text-sm font-semibold text-[var(--text-primary)]">手动防护建议</h3>
              <pre className="whitespace-pre-wrap break-words font-mono text-xs leading-5 text-[var(--text-secondary)]">
                {advice}
              </pre>
            </div>
          )}
        </>
      )}
    </div>
  );
}

export default function SecurityPage() {
  const scan = useSecurityScan();
  const picked = scan.selection.size;
  return (
    <div className="mx-auto flex max-w-5xl flex-col gap-6 pb-6">
      <div
        role="note"
        className="flex items-start gap-3 rounded-2xl border-2 border-red-300 bg-red-50 px-5 py-4 dark:border-red-500/40 dark:bg-red-500/10"
      >
        <ShieldAlert size={22} className="mt-0.5 shrink-0 text-red-600 dark:text-red-400" />
        <div>
          <div className="text-sm font-semibold text-red-700 dark:text-red-300">危险权限警告</div>
          <p className="mt-1 text-sm text-red-700/90 dark:text-red-200/90">
            本地运行 Agent 意味着 AI 可以直接访问你的文件系统和执行命令。请谨慎分配以下权限。
          </p>
        </div>
      </div>
      <Card>
        <CardHeader
          title="安全扫描"
          icon={ShieldCheck}
          actions={
            <div className="flex shrink-0 items-center gap-2">
              <Button variant="secondary" disabled={scan.scanning} onClick={scan.scan}>
                {scan.scanning ? <Loader2 size={15} className="animate-spin" /> : <RefreshCw size={15} />}
                {scan.scanning ? "扫描中..." : "重新扫描"}
              </Button>
              {picked > 0 && (
                <Button disabled={scan.fix.busy} onClick={() => void scan.fix.run([...scan.selection])}>
                  {scan.fix.busy ? <Loader2 size={15} className="animate-spin" /> : <Wrench size={15} />}
                  {`修复选中项 (${picked})`}
                </Button>
              )}
            </div>
          }
        />
        {scan.scanning ? (
          <div className="flex flex-col items-center gap-3 py-12 text-sm text-[var(--text-secondary)]" role="status">
            <Loader2 size={28} className="animate-spin text-accent" />
            正在进行全面安全扫描...
          </div>
        ) : scan.scanned ? (
          <ScanResults scan={scan} />
        ) : (
          <p className="py-10 text-center text-sm text-[var(--text-secondary)]">点击右上角"重新扫描"开始安全检测</p>
        )}
      </Card>
    </div>
  );
}
