// The scheduled-tasks page's state: the job list and the form's choices as
// reads, each change of a job as a write whose answer is on the page at once
// and is followed by one fresh read of the list; the create form, the edit
// dialog and the run history. A run started here is followed until its entry
// in the job's history says it ended, and the list is read again then.
// Nothing is kept when the page is left.

import { useState } from "react";
import { useGatewayStart } from "../../frame/ui/GatewayDownActions";
import { useConfirm } from "../../frame/ui/useConfirm";
import { BackendApi, inDesktopShell } from "../../lib/api";
import type { AgentConfig, CronJob, CronJobList, CronRun, CronRunHistory } from "../../lib/types";
import { useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";
import { usePoll } from "../../lib/usePoll";
import {
  afterCreate,
  browserTimeZone,
  type CronJobForm,
  cronFormDefaults,
  describeCronError,
  describeSaveError,
  formZone,
  inShownOrder,
  editArgs,
  jobToForm,
  toArgs,
  withJob,
} from "./cronDraft";

const listOf = <T>(value: T[] | null | undefined): T[] => (Array.isArray(value) ? value : []);

const jobsOf = (answer: CronJobList): CronJob[] => listOf(answer.jobs);

// OpenClaw names the run history `entries`; `runs` is read first.
const runsOf = (answer: CronRunHistory): CronRun[] => listOf(answer.runs ?? answer.entries);

const noChoices: { agents: AgentConfig[]; models: string[] } = { agents: [], models: [] };

/** A run this page started: the job, the id OpenClaw gave it (when it did) and when it was asked for. */
interface FollowedRun {
  jobId: string;
  runId: string | null;
  since: number;
}

// An agent turn may take minutes; a run not seen ending by then is left to "刷新列表".
export const RUN_FOLLOW_WAIT_MS = 4000;
export const RUN_FOLLOW_LIMIT_MS = 15 * 60_000;

/**
 * Whether the job's history holds the followed run's entry, which OpenClaw
 * writes once the run has ended: the entry of its id, else one recorded since
 * the run was asked for.
 */
function hasEnded(run: FollowedRun, entries: CronRun[]): boolean {
  return entries.some((entry) =>
    run.runId ? entry.runId === run.runId : (entry.ts ?? entry.finishedAtMs ?? 0) >= run.since,
  );
}

const sameIds = (a: readonly string[], b: readonly string[]) =>
  a.length === b.length && a.every((id, index) => id === b[index]);

/**
 * The list as the page shows it: each fresh answer in the order of the cards
 * shown before it. The order is state kept from the last render, updated while
 * rendering when the list changed.
 */
function useShownOrder(jobs: CronJob[]): CronJob[] {
  const [order, setOrder] = useState<string[]>([]);
  const shown = inShownOrder(order, jobs);
  const ids = shown.map((job) => job.id ?? "");
  if (!sameIds(ids, order)) setOrder(ids);
  return shown;
}

export function useCron() {
  // Outside the desktop shell nothing is read: the page shows the empty list.
  const list = useLoad(async () => (inDesktopShell() ? jobsOf(await BackendApi.listCronJobs(true)) : []), []);
  const choices = useLoad(async () => {
    if (!inDesktopShell()) return noChoices;
    const [agents, aiConfig] = await Promise.all([BackendApi.getAgentsList(), BackendApi.getAIConfig()]);
    return { agents: listOf<AgentConfig>(agents), models: listOf<string>(aiConfig?.available_models) };
  }, []);
  const jobs = useShownOrder(list.data ?? []);

  // A write's answer is the job as OpenClaw now holds it: shown before the list is read again.
  const showAndReload = (job: CronJob | null | undefined) => {
    list.set((listed) => withJob(listed, job));
    return list.reload();
  };

  const toggle = useAction((job: CronJob) => BackendApi.setCronJobEnabled(job.id ?? "", job.enabled === false), {
    done: (_answer, job) => (job.enabled === false ? "任务已启用" : "任务已停用"),
    failed: "更新任务状态失败: ",
    then: showAndReload,
  });
  const [followed, setFollowed] = useState<FollowedRun[]>([]);
  const run = useAction((job: CronJob) => BackendApi.runCronJob(job.id ?? "", false), {
    done: () => "任务已提交执行",
    failed: "执行任务失败: ",
    then: (answer, job) => {
      // A run asked only when due may not have run at all; a forced one was queued.
      if (job.id && answer?.ran !== false) {
        const started = { jobId: job.id, runId: answer?.runId ?? null, since: Date.now() };
        setFollowed((runs) => [...runs.filter((other) => other.jobId !== job.id), started]);
      }
      return list.reload();
    },
  });
  // `at` is the card's place, where the line about the removal stands once the card is gone.
  const remove = useAction((job: CronJob, _at: number) => BackendApi.removeCronJob(job.id ?? ""), {
    done: () => "任务已删除",
    failed: "删除任务失败: ",
    then: (_answer, job) => {
      list.set((listed) => listed?.filter((other) => other.id !== job.id));
      return list.reload();
    },
  });

  const [createForm, setCreateForm] = useState<CronJobForm>(cronFormDefaults);
  const create = useAction((form: CronJobForm) => BackendApi.addCronJob(toArgs(form, browserTimeZone())), {
    done: () => "Cron 任务已创建",
    failed: (text, form) => `创建 Cron 任务失败: ${describeSaveError(text, formZone(form, browserTimeZone()))}`,
    then: (job, sent) => {
      setCreateForm((current) => afterCreate(sent, current));
      return showAndReload(job);
    },
  });

  const [editedJob, setEditedJob] = useState<CronJob | null>(null);
  const [editForm, setEditForm] = useState<CronJobForm>(cronFormDefaults);
  const saveEdit = useAction(
    (job: CronJob, form: CronJobForm) => BackendApi.updateCronJob(job.id ?? "", editArgs(job, form, browserTimeZone())),
    {
      done: () => "任务已更新",
      failed: (text, _job, form) => `更新任务失败: ${describeSaveError(text, formZone(form, browserTimeZone()))}`,
      then: (job) => {
        setEditedJob(null);
        return showAndReload(job);
      },
    },
  );

  const start = useGatewayStart({
    done: () => "服务已启动，正在重新加载定时任务",
    failed: (text) => `启动服务失败: ${describeCronError(text)}`,
    then: () => list.reload(),
  });

  // A new history object per opening, so that opening the same job again reads afresh.
  const [history, setHistory] = useState<{ job: CronJob } | null>(null);
  const runs = useLoad(
    async () => (history ? runsOf(await BackendApi.getCronJobRuns(history.job.id ?? "", 20)) : []),
    [history],
  );

  // Each step asks the history of every followed job; an ended run (or one
  // followed past the limit) stops being followed and the list is read again.
  // A history OpenClaw cannot give now (2026.5 holds its job store while a
  // run goes on) is asked again at the next step.
  usePoll(
    async (signal) => {
      const ended: FollowedRun[] = [];
      for (const followedRun of followed) {
        const past = Date.now() - followedRun.since > RUN_FOLLOW_LIMIT_MS;
        const entries = past ? [] : await BackendApi.getCronJobRuns(followedRun.jobId, 5).then(runsOf, () => []);
        if (signal.aborted) return null;
        if (past || hasEnded(followedRun, entries)) ended.push(followedRun);
      }
      if (ended.length === 0) return RUN_FOLLOW_WAIT_MS;
      setFollowed((runs) => runs.filter((other) => !ended.includes(other)));
      void list.reload();
      if (history && ended.some((one) => one.jobId === history.job.id)) void runs.reload();
      return null;
    },
    { active: followed.length > 0, first: RUN_FOLLOW_WAIT_MS, deps: [followed] },
  );

  const confirm = useConfirm();

  // One result on the page at a time: each change starts by clearing what the last one said.
  const writes = [toggle, run, remove, create, saveEdit, start];
  const clearOutcomes = () => writes.forEach((write) => write.clearOutcome());
  const starting =
    <A extends unknown[]>(write: { run: (...args: A) => Promise<unknown> }) =>
    (...args: A) => {
      clearOutcomes();
      return write.run(...args);
    };

  const removeJob = async (job: CronJob, at: number) => {
    const yes = await confirm.ask({
      title: "确认删除",
      body: `确认删除 Cron 任务“${job.name ?? ""}”吗？`,
      confirmLabel: "删除",
      tone: "danger",
    });
    if (yes) await starting(remove)(job, at);
  };

  const busyJob = (job: CronJob) =>
    Boolean(job.id) && [toggle, run, remove].some((write) => write.pending?.[0].id === job.id);

  return {
    jobs,
    list,
    choices: choices.data ?? noChoices,
    choicesError: choices.error && `读取 Cron 表单候选失败: ${describeCronError(choices.error)}`,
    listError: list.error && `读取 Cron 任务失败: ${describeCronError(list.error)}`,
    refresh: () => {
      void list.reload();
      void choices.reload();
    },
    busyJob,
    toggle,
    toggleJob: starting(toggle),
    run,
    runJob: starting(run),
    remove,
    removeJob,
    confirmDialog: confirm.dialog,
    createForm,
    setCreateForm,
    create,
    submitCreate: () => starting(create)(createForm),
    editedJob,
    editForm,
    setEditForm,
    saveEdit,
    openEdit: (job: CronJob) => {
      saveEdit.clearOutcome();
      setEditForm(jobToForm(job));
      setEditedJob(job);
    },
    closeEdit: () => setEditedJob(null),
    submitEdit: () => (editedJob ? starting(saveEdit)(editedJob, editForm) : Promise.resolve(undefined)),
    start,
    history: history?.job ?? null,
    runs,
    openHistory: (job: CronJob) => setHistory({ job }),
    closeHistory: () => setHistory(null),
  };
}

export type CronState = ReturnType<typeof useCron>;
