// The scheduled-tasks page: the job cards with each action's result beside
// the card that asked, the create section, the edit dialog and the run history.

import { Loader2, Plus, RefreshCw } from "lucide-react";
import { type FormEvent, useMemo } from "react";
import { Button } from "../../frame/Button";
import { Modal } from "../../frame/Modal";
import { Card, CardHeader } from "../../frame/ui/Card";
import { CodeText } from "../../frame/ui/CodeText";
import { GatewayDownActions } from "../../frame/ui/GatewayDownActions";
import { Notice } from "../../frame/ui/Notice";
import { Outcome } from "../../frame/ui/Outcome";
import { StateMessage } from "../../frame/ui/StateMessage";
import { StatusBadge } from "../../frame/ui/StatusBadge";
import { ToolButton } from "../../frame/ui/ToolButton";
import type { CronJob } from "../../lib/types";
import { CronFormFields, type CronChoices } from "./CronFormFields";
import { CronJobCard } from "./CronJobCard";
import {
  agentChoices,
  browserTimeZone,
  type ChoiceInputs,
  modelChoices,
  timeZoneChoices,
  toolChoiceGroups,
} from "./cronDraft";
import { RunHistoryDialog } from "./RunHistoryDialog";
import { type CronState, useCron } from "./useCron";

const submit = (work: () => unknown) => (event: FormEvent) => {
  event.preventDefault();
  void work();
};

/** What the card's own actions answered; a saved edit is said on its card once the dialog has closed. */
function CardOutcome({ state, job }: { state: CronState; job: CronJob }) {
  const mine = (other: CronJob, ..._rest: unknown[]) => other.id === job.id;
  const saved = state.saveEdit.outcome?.tone === "success" ? state.saveEdit : { ...state.saveEdit, outcome: null };
  return (
    <>
      <Outcome of={state.toggle} when={mine} compact />
      <Outcome of={state.run} when={mine} compact />
      <Outcome of={state.remove} when={mine} compact />
      <Outcome of={saved} when={mine} compact />
    </>
  );
}

/** The job list: its loading, failed and empty states, or the cards, with the line left where a removed card stood. */
function JobList({ state }: { state: CronState }) {
  const { list, jobs } = state;
  const gatewayDown = state.listError?.includes("无法连接本地 Gateway") ?? false;
  const removed = state.remove.outcome?.tone === "success" ? state.remove.outcomeArgs : null;
  const removedAt = removed && !jobs.some((job) => job.id === removed[0].id) ? Math.min(removed[1], jobs.length) : -1;
  const removedLine = (
    <div className="rounded-xl border border-dashed border-[var(--border-primary)] px-4 py-3">
      <Outcome of={state.remove} compact testId="cron-removed" />
    </div>
  );
  return (
    <div className="space-y-4">
      {state.listError ? (
        <div className="space-y-3" data-testid="cron-error">
          <Notice tone="error">{state.listError}</Notice>
          {gatewayDown && <GatewayDownActions start={state.start} />}
        </div>
      ) : (
        <Outcome of={state.start} />
      )}
      {list.data === undefined ? (
        list.loading && <StateMessage state="loading" text="正在加载 Cron 任务..." />
      ) : jobs.length === 0 ? (
        <>
          {removedAt === 0 && removedLine}
          {!state.listError && <StateMessage state="empty" text="还没有 Cron 任务，先在下方创建一个。" />}
        </>
      ) : (
        <div className="space-y-4" data-testid="cron-job-list">
          {jobs.map((job, index) => (
            <div key={job.id ?? index} className="space-y-4">
              {index === removedAt && removedLine}
              <CronJobCard
                job={job}
                busy={state.busyJob(job)}
                outcome={<CardOutcome state={state} job={job} />}
                onEdit={state.openEdit}
                onHistory={state.openHistory}
                onRun={(j) => void state.runJob(j)}
                onToggle={(j) => void state.toggleJob(j)}
                onRemove={(j) => void state.removeJob(j, index)}
              />
            </div>
          ))}
          {removedAt === jobs.length && removedLine}
        </div>
      )}
    </div>
  );
}

/** The edit dialog's form, which its footer's 保存修改 submits. */
const editFormId = "cron-edit-form";

export default function CronPage() {
  const state = useCron();
  const choices: CronChoices = useMemo(() => {
    const inputs: ChoiceInputs = {
      jobs: state.jobs,
      agents: state.choices.agents,
      models: state.choices.models,
      forms: [state.createForm, state.editForm],
      browserTimeZone: browserTimeZone(),
    };
    return {
      timeZones: timeZoneChoices(inputs),
      agents: agentChoices(inputs),
      models: modelChoices(inputs),
      toolGroups: toolChoiceGroups(inputs),
    };
  }, [state.jobs, state.choices, state.createForm, state.editForm]);

  return (
    <div className="mx-auto max-w-6xl space-y-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h2 className="text-lg font-semibold text-[var(--text-primary)]">定时任务</h2>
          <p className="mt-1 text-sm text-[var(--text-secondary)]">
            <CodeText text="基于本地 `openclaw cron` 管理周期任务，覆盖查看、创建、编辑、启停和运行历史。" />
          </p>
        </div>
        <ToolButton
          icon={RefreshCw}
          label="刷新列表"
          spinning={state.list.loading}
          disabled={state.list.loading}
          onClick={state.refresh}
        />
      </div>

      <JobList state={state} />

      <Card titleId="cron-create-title">
        <CardHeader
          id="cron-create-title"
          title="新建任务"
          icon={Plus}
          description="参考第三方客户端的工作台组织方式，先补齐官方最常用的调度参数。"
          actions={<StatusBadge tone="neutral">默认内部运行</StatusBadge>}
        />
        <form onSubmit={submit(state.submitCreate)} className="space-y-5" aria-labelledby="cron-create-title">
          {state.choicesError && <Notice tone="error">{state.choicesError}</Notice>}
          <CronFormFields form={state.createForm} onChange={state.setCreateForm} choices={choices} variant="create" />
          <div className="flex flex-wrap items-center gap-3">
            <Button type="submit" disabled={state.create.busy}>
              {state.create.busy && <Loader2 size={14} className="mr-1 inline animate-spin" />}
              创建任务
            </Button>
            <Outcome of={state.create} compact />
          </div>
        </form>
      </Card>

      <Modal
        isOpen={state.editedJob !== null}
        onClose={state.closeEdit}
        title="编辑 Cron 任务"
        closeOnOverlayClick={false}
        footer={
          <>
            <Outcome of={state.saveEdit} compact className="mr-auto self-center" />
            <Button variant="secondary" className="shrink-0 self-center" onClick={state.closeEdit}>
              取消
            </Button>
            <Button type="submit" form={editFormId} className="shrink-0 self-center" disabled={state.saveEdit.busy}>
              {state.saveEdit.busy && <Loader2 size={14} className="mr-1 inline animate-spin" />}
              保存修改
            </Button>
          </>
        }
      >
        {/* The dialog's body scrolls; its buttons and their outcome stay in its footer, in view. */}
        <form id={editFormId} onSubmit={submit(state.submitEdit)} className="space-y-5">
          <CronFormFields form={state.editForm} onChange={state.setEditForm} choices={choices} variant="edit" />
        </form>
      </Modal>

      <RunHistoryDialog
        open={state.history !== null}
        title={state.history?.name}
        loading={state.runs.loading}
        error={state.runs.error && `读取运行历史失败: ${state.runs.error}`}
        runs={state.runs.data ?? []}
        onClose={state.closeHistory}
      />

      {state.confirmDialog}
    </div>
  );
}
