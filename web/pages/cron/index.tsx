// The scheduled-tasks page: the message banners, the job cards, the create
// section, the edit dialog and the run history.

import { Loader2, Plus, RefreshCw } from "lucide-react";
import { type FormEvent, useMemo } from "react";
import { Button } from "../../frame/Button";
import { useNavigation } from "../../frame/frameState";
import { Modal } from "../../frame/Modal";
import { Card, CardHeader } from "../../frame/ui/Card";
import { StateMessage } from "../../frame/ui/StateMessage";
import { StatusBadge } from "../../frame/ui/StatusBadge";
import { ToolButton } from "../../frame/ui/ToolButton";
import { CronFormFields, type CronChoices } from "./CronFormFields";
import { CronJobCard } from "./CronJobCard";
import {
  agentChoices,
  type ChoiceInputs,
  jobToForm,
  modelChoices,
  timeZoneChoices,
  toolChoiceGroups,
} from "./cronDraft";
import { RunHistoryDialog } from "./RunHistoryDialog";
import { useCron } from "./useCron";

function browserTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone ?? "";
  } catch {
    return "";
  }
}

export default function CronPage() {
  const state = useCron();
  const { navigateTo } = useNavigation();
  const choices: CronChoices = useMemo(() => {
    const inputs: ChoiceInputs = {
      jobs: state.jobs,
      agents: state.agents,
      models: state.models,
      forms: [state.createForm, state.editForm],
      browserTimeZone: browserTimeZone(),
    };
    return {
      timeZones: timeZoneChoices(inputs),
      agents: agentChoices(inputs),
      models: modelChoices(inputs),
      toolGroups: toolChoiceGroups(inputs),
    };
  }, [state.jobs, state.agents, state.models, state.createForm, state.editForm]);

  const submit = (work: () => Promise<void>) => (event: FormEvent) => {
    event.preventDefault();
    void work();
  };
  const gatewayDown = state.error?.includes("无法连接本地 Gateway") ?? false;

  return (
    <div className="mx-auto max-w-6xl space-y-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h2 className="text-lg font-semibold text-[var(--text-primary)]">定时任务</h2>
          <p className="mt-1 text-sm text-[var(--text-secondary)]">
            基于本地 `openclaw cron` 管理周期任务，覆盖查看、创建、编辑、启停和运行历史。
          </p>
        </div>
        <ToolButton
          icon={RefreshCw}
          label="刷新列表"
          spinning={state.loading}
          disabled={state.loading}
          onClick={state.refresh}
        />
      </div>

      {state.success && (
        <div
          role="status"
          data-testid="cron-success"
          className="rounded-lg border border-green-500/30 bg-green-500/10 px-4 py-3 text-sm text-green-700 dark:text-green-400"
        >
          {state.success}
        </div>
      )}
      {state.error && (
        <div
          role="alert"
          data-testid="cron-error"
          className="space-y-3 rounded-lg border border-red-500/30 bg-red-500/10 px-4 py-3 text-sm text-red-700 dark:text-red-400"
        >
          <div className="whitespace-pre-wrap break-all">{state.error}</div>
          {gatewayDown && (
            <div className="flex flex-wrap gap-2">
              <Button onClick={() => void state.startService()} disabled={state.startingService}>
                {state.startingService && <Loader2 size={14} className="mr-1 inline animate-spin" />}
                启动服务
              </Button>
              <Button variant="secondary" onClick={() => navigateTo("dashboard")}>
                前往仪表盘
              </Button>
              <Button variant="secondary" onClick={() => navigateTo("settings")}>
                检查网页访问设置
              </Button>
            </div>
          )}
        </div>
      )}

      {state.loading ? (
        <StateMessage state="loading" text="正在加载 Cron 任务..." />
      ) : state.jobs.length === 0 ? (
        <StateMessage state="empty" text="还没有 Cron 任务，先在下方创建一个。" />
      ) : (
        <div className="space-y-4" data-testid="cron-job-list">
          {state.jobs.map((job, index) => (
            <CronJobCard
              key={job.id ?? index}
              job={job}
              busy={state.busyJob !== null && state.busyJob === job.id}
              onEdit={(j) => state.openEdit(j, jobToForm(j))}
              onHistory={(j) => void state.openHistory(j)}
              onRun={(j) => void state.runJob(j)}
              onToggle={(j) => void state.toggleJob(j)}
              onRemove={(j) => void state.removeJob(j)}
            />
          ))}
        </div>
      )}

      <Card titleId="cron-create-title">
        <CardHeader
          id="cron-create-title"
          title="新建任务"
          icon={Plus}
          description="参考第三方客户端的工作台组织方式，先补齐官方最常用的调度参数。"
          actions={<StatusBadge tone="neutral">默认内部运行</StatusBadge>}
        />
        <form onSubmit={submit(state.create)} className="space-y-5" aria-labelledby="cron-create-title">
          <CronFormFields form={state.createForm} onChange={state.setCreateForm} choices={choices} variant="create" />
          <Button type="submit" disabled={state.creating}>
            {state.creating && <Loader2 size={14} className="mr-1 inline animate-spin" />}
            创建任务
          </Button>
        </form>
      </Card>

      <Modal
        isOpen={state.editedJob !== null}
        onClose={state.closeEdit}
        title="编辑 Cron 任务"
        closeOnOverlayClick={false}
      >
        <form onSubmit={submit(state.saveEdit)} className="space-y-5">
          <div className="max-h-[65vh] overflow-y-auto pr-1">
            <CronFormFields form={state.editForm} onChange={state.setEditForm} choices={choices} variant="edit" />
          </div>
          <div className="flex justify-end gap-2">
            <Button variant="secondary" onClick={state.closeEdit}>
              取消
            </Button>
            <Button type="submit" disabled={state.savingEdit}>
              {state.savingEdit && <Loader2 size={14} className="mr-1 inline animate-spin" />}
              保存修改
            </Button>
          </div>
        </form>
      </Modal>

      <RunHistoryDialog
        open={state.historyJob !== null}
        title={state.historyJob?.name}
        loading={state.runsLoading}
        runs={state.runs}
        onClose={state.closeHistory}
      />
    </div>
  );
}
