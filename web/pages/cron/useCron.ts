// The scheduled-tasks page's state: the job list, the form's choices, the
// create form, the edit dialog, the run history and the two message banners.
// Every change is followed by one fresh read of the list; nothing is kept
// when the page is left.

import { useCallback, useEffect, useState } from "react";
import { BackendApi, inDesktopShell } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import type { AgentConfig, CronJob, CronJobList, CronRun, CronRunHistory } from "../../lib/types";
import { type CronJobForm, cronFormDefaults, describeCronError, toArgs } from "./cronDraft";

const listOf = <T>(value: T[] | null | undefined): T[] => (Array.isArray(value) ? value : []);

const jobsOf = (answer: CronJobList): CronJob[] => listOf(answer.jobs);

// OpenClaw names the run history `entries`; `runs` is read first.
const runsOf = (answer: CronRunHistory): CronRun[] => listOf(answer.runs ?? answer.entries);

export function useCron() {
  const [jobs, setJobs] = useState<CronJob[]>([]);
  const [agents, setAgents] = useState<AgentConfig[]>([]);
  const [models, setModels] = useState<string[]>([]);
  const [busyJob, setBusyJob] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [savingEdit, setSavingEdit] = useState(false);
  const [startingService, setStartingService] = useState(false);
  const [createForm, setCreateForm] = useState<CronJobForm>(cronFormDefaults);
  const [editedJob, setEditedJob] = useState<CronJob | null>(null);
  const [editForm, setEditForm] = useState<CronJobForm>(cronFormDefaults);
  const [historyJob, setHistoryJob] = useState<CronJob | null>(null);
  const [runs, setRuns] = useState<CronRun[]>([]);
  const [runsLoading, setRunsLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);

  // Outside the desktop shell nothing is read: the page shows the empty list.
  const [loading, setLoading] = useState(inDesktopShell);

  const readJobs = useCallback(
    () =>
      BackendApi.listCronJobs(true)
        .then(
          (answer) => setJobs(jobsOf(answer)),
          (failure: unknown) => setError(`读取 Cron 任务失败: ${describeCronError(errorText(failure))}`),
        )
        .finally(() => setLoading(false)),
    [],
  );

  const loadJobs = useCallback(async () => {
    if (!inDesktopShell()) return;
    setLoading(true);
    setError(null);
    await readJobs();
  }, [readJobs]);

  const loadChoices = useCallback(
    () =>
      Promise.all([BackendApi.getAgentsList(), BackendApi.getAIConfig()]).then(
        ([agentList, aiConfig]) => {
          setAgents(listOf<AgentConfig>(agentList));
          setModels(listOf<string>(aiConfig?.available_models));
        },
        (failure: unknown) => setError(`读取 Cron 表单候选失败: ${describeCronError(errorText(failure))}`),
      ),
    [],
  );

  const refresh = useCallback(() => {
    void loadJobs();
    if (inDesktopShell()) void loadChoices();
  }, [loadJobs, loadChoices]);

  useEffect(() => {
    if (!inDesktopShell()) return;
    void readJobs();
    void loadChoices();
  }, [readJobs, loadChoices]);

  const clearMessages = () => {
    setError(null);
    setSuccess(null);
  };

  async function jobAction(job: CronJob, work: () => Promise<unknown>, done: string, failed: string) {
    clearMessages();
    setBusyJob(job.id ?? null);
    try {
      await work();
      setSuccess(done);
      await loadJobs();
    } catch (failure) {
      setError(`${failed}${errorText(failure)}`);
    } finally {
      setBusyJob(null);
    }
  }

  const toggleJob = (job: CronJob) => {
    const enable = job.enabled === false;
    return jobAction(
      job,
      () => BackendApi.setCronJobEnabled(job.id ?? "", enable),
      enable ? "任务已启用" : "任务已停用",
      "更新任务状态失败: ",
    );
  };

  const runJob = (job: CronJob) =>
    jobAction(job, () => BackendApi.runCronJob(job.id ?? "", false), "任务已提交执行", "执行任务失败: ");

  const removeJob = (job: CronJob) => {
    if (!window.confirm(`确认删除 Cron 任务“${job.name ?? ""}”吗？`)) return Promise.resolve();
    return jobAction(job, () => BackendApi.removeCronJob(job.id ?? ""), "任务已删除", "删除任务失败: ");
  };

  const create = async () => {
    setCreating(true);
    clearMessages();
    try {
      await BackendApi.addCronJob(toArgs(createForm));
      setCreateForm(cronFormDefaults);
      setSuccess("Cron 任务已创建");
      await loadJobs();
    } catch (failure) {
      setError(`创建 Cron 任务失败: ${errorText(failure)}`);
    } finally {
      setCreating(false);
    }
  };

  const openEdit = (job: CronJob, form: CronJobForm) => {
    setEditedJob(job);
    setEditForm(form);
  };
  const closeEdit = () => setEditedJob(null);

  const saveEdit = async () => {
    if (!editedJob) return;
    setSavingEdit(true);
    clearMessages();
    try {
      await BackendApi.updateCronJob(editedJob.id ?? "", toArgs(editForm));
      setSuccess("任务已更新");
      setEditedJob(null);
      await loadJobs();
    } catch (failure) {
      setError(`更新任务失败: ${errorText(failure)}`);
    } finally {
      setSavingEdit(false);
    }
  };

  const openHistory = async (job: CronJob) => {
    setHistoryJob(job);
    setRuns([]);
    setRunsLoading(true);
    setError(null);
    try {
      setRuns(runsOf(await BackendApi.getCronJobRuns(job.id ?? "", 20)));
    } catch (failure) {
      setError(`读取运行历史失败: ${errorText(failure)}`);
    } finally {
      setRunsLoading(false);
    }
  };
  const closeHistory = () => setHistoryJob(null);

  const startService = async () => {
    setStartingService(true);
    clearMessages();
    try {
      await BackendApi.startService();
      setSuccess("服务已启动，正在重新加载定时任务");
      await loadJobs();
    } catch (failure) {
      setError(`启动服务失败: ${describeCronError(errorText(failure))}`);
    } finally {
      setStartingService(false);
    }
  };

  return {
    jobs,
    loading,
    agents,
    models,
    busyJob,
    creating,
    savingEdit,
    startingService,
    createForm,
    setCreateForm,
    editedJob,
    editForm,
    setEditForm,
    historyJob,
    runs,
    runsLoading,
    error,
    success,
    refresh,
    toggleJob,
    runJob,
    removeJob,
    create,
    openEdit,
    closeEdit,
    saveEdit,
    openHistory,
    closeHistory,
    startService,
  };
}

export type CronState = ReturnType<typeof useCron>;
