// The settings page's model and its writes: the load, the four groups (each
// shown and kept as the latest value the next save reads), the save queue
// every write goes through, the switches and the unified file lock. Each
// control's write is an action of its own, whose outcome shows beside it: the
// save's answer, and once the status reports that the gateway's restart after
// the newest save failed, that failure beside the control that saved. The page
// has one such line, the newest write's: a write that ends with a line takes
// the line of the one before it away.

import { useEffect, useRef, useState } from "react";
import type { FileLockView } from "../../frame/fileLock";
import { readAgentsNav, useGatewayStatus, useNavigation, writeAgentsNav } from "../../frame/frameState";
import { gatewayFailureSentence } from "../../frame/gatewayActivity";
import { pickPath } from "../../frame/pickPath";
import { autostart, BackendApi, inDesktopShell } from "../../lib/api";
import { type Action, useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";
import { logged } from "./logged";
import { createSaveQueue } from "./saveQueue";
import {
  type AccessMode,
  addLockPaths,
  changedFields,
  type ExecSecurity,
  groupsFromConfig,
  mergeSettings,
  nativePath,
  newAccessToken,
  osOf,
  removeLockPath,
  type SettingsChange,
  type SettingsGroups,
  tokenDocument,
} from "./settingsModel";

/** Why a write is refused while the configuration has not been read: it would write the defaults on screen over it. */
export const NOT_LOADED = "设置尚未成功读取，为免用界面上的默认值覆盖现有配置，暂不保存；请先重新加载。";

/** The steps of a lock save: the switch's, and the list's (whose outcome shows in the list's dialog). */
export const LOCK_SWITCH = "同步统一文件锁开关";
export const LOCK_LIST = "同步统一文件锁名单";

// The steps whose lines are failures only, and the agents entry's switch.
const CHOOSE_WORKSPACE = "选择工作空间目录";
const GENERATE_TOKEN = "生成访问口令";
const CHOOSE_LOCK_FILES = "选择文件锁名单";
const AGENTS_NAV = "显示代理入口";

async function readAutostart(): Promise<boolean> {
  if (!inDesktopShell()) return false;
  try {
    return (await autostart.isEnabled()) === true;
  } catch (failure) {
    console.error("读取开机自启动状态失败:", failure);
    return false;
  }
}

/** A failure's line under `label`'s prefix, telling `ended` that `label` left the newest line. */
const failedLine =
  (label: string, prefix: string, ended: (label: string) => void) =>
  (text: string, ..._args: unknown[]) => {
    ended(label);
    return `${prefix}${text}`;
  };

/**
 * One setting's write: its answer (none when nothing was written) or its failure under the step's label is
 * shown beside its control; `saved` hears of each write that saved, `ended` of each that left a line.
 */
function useSettingWrite<A extends unknown[]>(
  label: string,
  write: (...args: A) => Promise<string | undefined>,
  saved: (label: string) => void,
  ended: (label: string) => void,
) {
  const action = useAction((...args: A) => logged(`${label}失败:`, () => write(...args)), {
    failed: failedLine(label, `${label}失败: `, ended),
    done: (answer: string | undefined, ..._args: A) => {
      if (answer !== undefined) ended(label);
      return answer;
    },
    then: (answer: string | undefined, ..._args: A) => answer !== undefined && saved(label),
  });
  return { ...action, label };
}

export function useSettings() {
  const { inMainWindow, showAgentsNav: frameShowsAgents, setShowAgentsNav } = useNavigation();
  const [enqueue] = useState(createSaveQueue);
  // "" until the system facts answer: no platform's words are shown before then.
  const [os, setOs] = useState("");
  // What the next save reads: the groups as last changed, ahead of the render
  // that shows them; none while no read has succeeded, so nothing is written.
  const latest = useRef<SettingsGroups | null>(null);
  // The load reads the frame's agents option without being rebuilt by it: the option's switch
  // changes only that option, and a read beside a queued save would show the document before it.
  const frameShowsAgentsNow = useRef(frameShowsAgents);
  useEffect(() => {
    frameShowsAgentsNow.current = frameShowsAgents;
  }, [frameShowsAgents]);

  const load = useLoad(
    async (signal) => {
      try {
        const facts = BackendApi.getSystemInfo();
        // The platform word names the file manager even when the configuration cannot be read.
        facts.then(
          (info) => {
            if (!signal.aborted) setOs(osOf(info));
          },
          () => undefined,
        );
        // The configuration in the queue, so that the read sees every save asked for before it.
        const [autoStartEnabled, info, config] = await Promise.all([
          readAutostart(),
          facts,
          enqueue(() => BackendApi.getConfig()),
        ]);
        const showAgentsNav = inMainWindow ? frameShowsAgentsNow.current : readAgentsNav();
        const groups = groupsFromConfig(config, info, { autoStartEnabled, showAgentsNav });
        if (!signal.aborted) latest.current = groups;
        return { groups, configDir: info.config_dir ?? "" };
      } catch (failure) {
        console.error("加载设置失败:", failure);
        // Whatever is on screen now may not be the configuration: no write until a read succeeds.
        if (!signal.aborted) latest.current = null;
        throw failure;
      }
    },
    [inMainWindow, enqueue],
  );
  const loaded = load.data !== undefined && load.error === null;

  const lockStatus = useLoad(
    () =>
      inDesktopShell()
        ? logged("读取统一文件锁状态失败:", () => BackendApi.getManagedFileLockStatus())
        : Promise.resolve(null),
    [],
  );

  const current = (): SettingsGroups => {
    if (!latest.current) throw NOT_LOADED;
    return latest.current;
  };
  const show = (change: (groups: SettingsGroups) => SettingsGroups) =>
    load.set((data) => data && { ...data, groups: change(data.groups) });
  const put = <K extends keyof SettingsGroups>(key: K, value: SettingsGroups[K]) => {
    latest.current = { ...current(), [key]: value };
    show((groups) => ({ ...groups, [key]: value }));
  };

  /** One save of the page: a fresh configuration with only the changed fields merged in, in the queue; its answer. */
  const save = (change: SettingsChange, onSaved?: () => void) =>
    enqueue(async () => {
      current();
      const config = await BackendApi.getConfig();
      const { document, token } = mergeSettings(config, change, os);
      const answer = await BackendApi.saveConfig(document);
      if (token) put("security", { ...current().security, gatewayToken: token });
      onSaved?.();
      return answer;
    });

  /** A change shown at once, put back when its save fails and nothing newer came. */
  const change = async <K extends "general" | "behaviour" | "security">(
    key: K,
    fields: Partial<SettingsGroups[K]>,
  ): Promise<string | undefined> => {
    const previous = current()[key];
    const next = { ...previous, ...fields };
    const changed = changedFields<object>(previous, next);
    put(key, next);
    // Leaving a field without editing it, or choosing what is already set, writes nothing.
    if (!changed) return undefined;
    try {
      return await save({ [key]: changed });
    } catch (failure) {
      if (latest.current?.[key] === next) put(key, previous);
      throw failure;
    }
  };

  // The newest write that saved, and the restart failure the status reported
  // already when it answered: only a failure that came after it is its own.
  const { gatewayStatus } = useGatewayStatus();
  const restartFailure = gatewayStatus?.failure_cause === "save" ? gatewayFailureSentence(gatewayStatus) : null;
  const [newestSave, setNewestSave] = useState<{ label: string; failureBefore: string | null } | null>(null);
  const saved = (label: string) => setNewestSave({ label, failureBefore: restartFailure });
  // The write whose line the page shows: the one that left a line last.
  const [newestLine, setNewestLine] = useState<string | null>(null);
  const ended = (label: string) => setNewestLine(label);
  /** A write whose line is not the newest shows none. */
  const lineOf = <A extends unknown[], T>(write: Action<A, T>, ...labels: string[]): Action<A, T> =>
    newestLine !== null && labels.includes(newestLine) ? write : { ...write, outcome: null, error: null };
  /** The newest save's line says that the restart after it failed. */
  const withRestart = <A extends unknown[], T>(write: Action<A, T> & { label: string }): Action<A, T> =>
    newestSave?.label === write.label &&
    restartFailure !== null &&
    restartFailure !== newestSave.failureBefore &&
    write.outcome?.tone === "success"
      ? { ...write, outcome: { tone: "error", text: restartFailure } }
      : write;
  /** The write as its control shows it. */
  const told = <A extends unknown[], T>(write: Action<A, T> & { label: string }): Action<A, T> =>
    lineOf(withRestart(write), write.label);
  const timezone = told(
    useSettingWrite("同步时区", (zone: string) => change("general", { timezone: zone }), saved, ended),
  );
  const workspace = told(
    useSettingWrite(
      "同步工作空间目录",
      (path: string) => change("general", { workspace: nativePath(path.trim(), os) }),
      saved,
      ended,
    ),
  );
  const writeFiles = told(
    useSettingWrite("同步文件写入设置", (on: boolean) => change("security", { writeFilesEnabled: on }), saved, ended),
  );
  const outboundNetwork = told(
    useSettingWrite(
      "同步网络访问设置",
      (on: boolean) => change("security", { outboundNetworkEnabled: on }),
      saved,
      ended,
    ),
  );
  const loopDetection = told(
    useSettingWrite(
      "同步循环检测设置",
      (on: boolean) => change("security", { loopDetectionEnabled: on }),
      saved,
      ended,
    ),
  );
  const accessMode = told(
    useSettingWrite(
      "同步网页访问方式",
      (mode: AccessMode) => change("security", { gatewayAccessMode: mode }),
      saved,
      ended,
    ),
  );
  const token = told(
    useSettingWrite("同步访问口令", (value: string) => change("security", { gatewayToken: value }), saved, ended),
  );
  const execSecurity = told(
    useSettingWrite(
      "同步执行审批级别",
      (level: ExecSecurity) => change("security", { execSecurity: level }),
      saved,
      ended,
    ),
  );
  const workspaceOnly = told(
    useSettingWrite(
      "同步 Workspace 限制设置",
      (on: boolean) => change("security", { applyPatchWorkspaceOnly: on }),
      saved,
      ended,
    ),
  );
  const preventSleep = told(
    useSettingWrite(
      "同步防睡眠",
      () => change("behaviour", { preventSleepEnabled: !current().behaviour.preventSleepEnabled }),
      saved,
      ended,
    ),
  );

  // The plug-in call waits in the queue with the saves; a failure always puts the switch back.
  const autoStart = told(
    useSettingWrite(
      "同步开机自启动",
      async () => {
        const before = current().behaviour.autoStartEnabled;
        put("behaviour", { ...current().behaviour, autoStartEnabled: !before });
        try {
          await enqueue(() => (before ? autostart.disable() : autostart.enable()));
          return before ? "开机自启动已关闭" : "开机自启动已开启";
        } catch (failure) {
          put("behaviour", { ...current().behaviour, autoStartEnabled: before });
          throw failure;
        }
      },
      saved,
      ended,
    ),
  );

  const chooseWorkspace = useAction(
    async () => {
      const picked = await logged("选择工作空间目录失败:", () =>
        pickPath({ directory: true, multiple: false, defaultPath: current().general.workspace.trim() || undefined }),
      );
      if (typeof picked === "string") await workspace.run(nativePath(picked, os));
    },
    { failed: failedLine(CHOOSE_WORKSPACE, "选择工作空间目录失败: ", ended) },
  );

  /** "生成新口令": a new token written alone, in the queue with every other write. */
  const generateToken = useAction(
    () =>
      logged("同步访问口令失败:", () =>
        enqueue(async () => {
          current();
          const drawn = newAccessToken();
          const config = await BackendApi.getConfig();
          await BackendApi.saveConfig(tokenDocument(config, drawn));
          put("security", { ...current().security, gatewayToken: drawn });
        }),
      ),
    { failed: failedLine(GENERATE_TOKEN, "生成访问口令失败: ", ended) },
  );

  /** A lock change is shown only once the back end has taken it; the status is read again either way. */
  const lock = useAction(
    async (edit: (view: FileLockView) => FileLockView, label: string) => {
      try {
        return await logged(`${label}失败:`, () => {
          const view = edit(current().fileLock);
          return save({ fileLock: changedFields(current().fileLock, view) ?? {} }, () => put("fileLock", view));
        });
      } catch (failure) {
        void lockStatus.reload();
        throw failure;
      }
    },
    {
      failed: (text, _edit, label) => failedLine(label, `${label}失败: `, ended)(text),
      // The switch's answer stands beside it; the list's dialog says nothing of a success.
      done: (answer, _edit, label) => {
        if (label !== LOCK_SWITCH) return undefined;
        ended(label);
        return answer;
      },
      then: (_answer, _edit, label) => {
        if (label === LOCK_SWITCH) saved(LOCK_SWITCH);
        return lockStatus.reload();
      },
    },
  );
  const addLockEntries = (paths: string[]) => lock.run((view) => addLockPaths(view, paths, os), LOCK_LIST);

  const chooseLockFiles = useAction(
    async () => {
      const picked = await logged("选择文件锁名单失败:", () =>
        pickPath({
          directory: false,
          multiple: true,
          defaultPath: current().fileLock.protectedPaths[0]?.trim() || current().general.workspace.trim() || undefined,
        }),
      );
      const paths = typeof picked === "string" ? [picked] : (picked ?? []);
      if (paths.length > 0) await addLockEntries(paths);
    },
    { failed: failedLine(CHOOSE_LOCK_FILES, "选择文件锁名单失败: ", ended) },
  );

  // The option is the window's own, in no file: its line says what the sidebar now does.
  const agentsNav = told(
    useSettingWrite(
      AGENTS_NAV,
      async () => {
        const shown = !current().behaviour.showAgentsNav;
        put("behaviour", { ...current().behaviour, showAgentsNav: shown });
        // A window of its own has no sidebar: the option is only stored for the main window.
        if (inMainWindow) setShowAgentsNav(shown);
        else writeAgentsNav(shown);
        return shown ? "代理入口已显示" : "代理入口已隐藏";
      },
      () => undefined,
      ended,
    ),
  );

  return {
    loaded,
    loading: load.loading,
    loadError: load.error,
    reload: () => void load.reload(),
    os,
    configDir: load.data?.configDir ?? "",
    /** What the page shows; only once a read succeeded. */
    groups: loaded ? load.data?.groups : undefined,
    /** Typing changes only what is shown; leaving the field saves. */
    typeWorkspace: (value: string) =>
      show((groups) => ({ ...groups, general: { ...groups.general, workspace: value } })),
    typeToken: (value: string) =>
      show((groups) => ({ ...groups, security: { ...groups.security, gatewayToken: value } })),
    timezone,
    workspace,
    chooseWorkspace: lineOf(chooseWorkspace, CHOOSE_WORKSPACE),
    writeFiles,
    outboundNetwork,
    loopDetection,
    accessMode,
    token,
    generateToken: lineOf(generateToken, GENERATE_TOKEN),
    execSecurity,
    workspaceOnly,
    autoStart,
    toggleAutoStart: () => {
      // Outside the desktop shell there is no log-on autostart to switch.
      if (inDesktopShell()) void autoStart.run();
    },
    preventSleep,
    agentsNav,
    toggleAgentsNav: () => void agentsNav.run(),
    lockStatus,
    lock: lineOf(withRestart({ ...lock, label: LOCK_SWITCH }), LOCK_SWITCH, LOCK_LIST),
    toggleLock: () => void lock.run((view) => ({ ...view, enabled: !view.enabled }), LOCK_SWITCH),
    addLockEntries,
    removeLockEntry: (path: string) => void lock.run((view) => removeLockPath(view, path), LOCK_LIST),
    chooseLockFiles: lineOf(chooseLockFiles, CHOOSE_LOCK_FILES),
  };
}

export type SettingsState = ReturnType<typeof useSettings>;
