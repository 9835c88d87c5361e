// One job as a card: its status (a last run coloured by what it meant), its
// settings as labelled values, its message, the last run's failure and the
// actions. A system job of the release is shown without actions.

import { History, Loader2, Pause, Pencil, Play, Trash2, Zap } from "lucide-react";
import type { ReactNode } from "react";
import { Card } from "../../frame/ui/Card";
import { StatusBadge } from "../../frame/ui/StatusBadge";
import { ToolButton } from "../../frame/ui/ToolButton";
import type { CronJob } from "../../lib/types";
import {
  deliverySummary,
  formatCronTime,
  isSystemJob,
  jobLightContext,
  jobMessage,
  jobModel,
  jobThinking,
  jobTools,
  scheduleKindLabel,
  scheduleSummary,
  statusBadge,
} from "./cronDraft";
import { FailureNote } from "./FailureNote";

export interface CronJobActions {
  onEdit: (job: CronJob) => void;
  onHistory: (job: CronJob) => void;
  onRun: (job: CronJob) => void;
  onToggle: (job: CronJob) => void;
  onRemove: (job: CronJob) => void;
}

/** `outcome` is what the card's last action answered, shown beside its buttons. */
export function CronJobCard({
  job,
  busy,
  outcome,
  ...actions
}: { job: CronJob; busy: boolean; outcome?: ReactNode } & CronJobActions) {
  const badge = statusBadge(job);
  const lastError = badge.tone === "danger" ? job.state?.lastError?.trim() : "";
  const system = isSystemJob(job);
  const tools = jobTools(job);
  const values: Array<[string, string]> = [
    ["ID：", job.id ?? ""],
    ["类型：", scheduleKindLabel(job.schedule?.kind)],
    ["调度：", scheduleSummary(job.schedule)],
    ["时区：", job.schedule?.tz || "默认"],
    ["会话：", job.sessionTarget || "isolated"],
    ["Agent：", job.agentId || "默认 Agent"],
    ["投递：", deliverySummary(job.delivery)],
    ["模型：", jobModel(job) || "默认"],
    ["Thinking：", jobThinking(job) || "默认"],
    ["Tools：", tools.length > 0 ? tools.join(", ") : "默认"],
    ["轻量上下文：", jobLightContext(job) ? "启用" : "关闭"],
    ["下次执行：", formatCronTime(job.state?.nextRunAtMs)],
    ["上次执行：", formatCronTime(job.state?.lastRunAtMs)],
  ];
  const spinner = (Icon: typeof Play) => (busy ? Loader2 : Icon);
  return (
    <Card className="space-y-4" padding="normal">
      <div data-testid="cron-job-card" data-job-id={job.id} className="space-y-4">
        <div className="flex flex-wrap items-center gap-2">
          <h3 className="text-base font-semibold text-[var(--text-primary)]">{job.name}</h3>
          <StatusBadge tone={badge.tone} testId="cron-job-status">
            {badge.text}
          </StatusBadge>
          {system && <StatusBadge tone="neutral">系统任务 · 只读</StatusBadge>}
        </div>
        <dl className="grid gap-x-6 gap-y-1.5 text-sm sm:grid-cols-2 xl:grid-cols-3">
          {values.map(([label, value]) => (
            <div key={label} className="flex min-w-0 gap-1">
              <dt className="shrink-0 text-[var(--text-tertiary)]">{label}</dt>
              <dd className="min-w-0 break-all text-[var(--text-primary)]">{value}</dd>
            </div>
          ))}
        </dl>
        <div className="whitespace-pre-wrap break-all rounded-lg bg-[var(--bg-elevated)] px-3 py-2 text-sm text-[var(--text-secondary)]">
          {jobMessage(job)}
        </div>
        {lastError && <FailureNote text={lastError} status={job.state?.lastStatus} />}
        {system ? (
          <p className="text-xs text-[var(--text-tertiary)]">由 OpenClaw 自身声明和维护的任务，只能查看。</p>
        ) : (
          <div className="flex flex-wrap items-center gap-2">
            <ToolButton icon={Pencil} label="编辑" onClick={() => actions.onEdit(job)} disabled={busy} />
            <ToolButton icon={History} label="运行历史" onClick={() => actions.onHistory(job)} disabled={busy} />
            <ToolButton
              icon={spinner(Zap)}
              label="立即执行"
              spinning={busy}
              onClick={() => actions.onRun(job)}
              disabled={busy}
            />
            <ToolButton
              icon={spinner(job.enabled === false ? Play : Pause)}
              label={job.enabled === false ? "启用" : "停用"}
              spinning={busy}
              onClick={() => actions.onToggle(job)}
              disabled={busy}
            />
            <ToolButton
              icon={spinner(Trash2)}
              label="删除"
              tone="danger"
              spinning={busy}
              onClick={() => actions.onRemove(job)}
              disabled={busy}
            />
            {outcome}
          </div>
        )}
      </div>
    </Card>
  );
}
