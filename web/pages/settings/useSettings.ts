// The settings page's model and its writes: the load, the four groups (each
// shown and kept as the latest value the next save reads), the save queue
// every write goes through, the switches and the unified file lock.

import { useCallback, useEffect, useRef, useState } from "react";
import type { FileLockView } from "../../frame/fileLock";
import { readAgentsNav, useNavigation, writeAgentsNav } from "../../frame/frameState";
import { pickPath } from "../../frame/pickPath";
import { autostart, BackendApi, inDesktopShell } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import { Latest } from "../../lib/latest";
import type { ManagedFileLockStatus } from "../../lib/types";
import { createSaveQueue } from "./saveQueue";
import {
  addLockPaths,
  type BehaviourSettings,
  changedFields,
  type GeneralSettings,
  groupsFromConfig,
  initialGroups,
  mergeSettings,
  nativePath,
  newAccessToken,
  osOf,
  removeLockPath,
  type SecuritySettings,
  type SettingsChange,
  type SettingsGroups,
  tokenDocument,
} from "./settingsModel";

export interface Banner {
  kind: "error" | "success";
  text: string;
}

/** Why a write is refused while the configuration has not been read: it would write the defaults on screen over it. */
export const NOT_LOADED = "设置尚未成功读取，为免用界面上的默认值覆盖现有配置，暂不保存；请先重新加载。";

export type PendingSwitch = "autoStart" | "preventSleep" | null;

export function useSettings() {
  const { inMainWindow, showAgentsNav: frameShowsAgents, setShowAgentsNav } = useNavigation();
  const [shown, setShown] = useState<SettingsGroups>(() => initialGroups(frameShowsAgents));
  const latest = useRef<SettingsGroups>(shown);
  const [os, setOs] = useState("macos");
  const osRef = useRef(os);
  const [loaded, setLoaded] = useState(false);
  const loadedRef = useRef(false);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [configDir, setConfigDir] = useState("");
  const [banner, setBanner] = useState<Banner | null>(null);
  const [tokenVisible, setTokenVisible] = useState(false);
  const [generating, setGenerating] = useState(false);
  const [pending, setPending] = useState<PendingSwitch>(null);
  const pendingRef = useRef<PendingSwitch>(null);
  const [lockSaving, setLockSaving] = useState(false);
  const [lockStatus, setLockStatus] = useState<ManagedFileLockStatus | null>(null);
  const [statusLoading, setStatusLoading] = useState(false);
  const [enqueue] = useState(createSaveQueue);
  const [loads] = useState(() => new Latest());
  const [statusReads] = useState(() => new Latest());
  // The load reads the frame's agents option without being rebuilt by it: the option's switch
  // changes only that option, and a read beside a queued save would show the document before it.
  const frameShowsAgentsRef = useRef(frameShowsAgents);
  useEffect(() => {
    frameShowsAgentsRef.current = frameShowsAgents;
  }, [frameShowsAgents]);

  const put = useCallback(<K extends keyof SettingsGroups>(key: K, value: SettingsGroups[K]) => {
    latest.current = { ...latest.current, [key]: value };
    setShown((current) => ({ ...current, [key]: value }));
  }, []);

  const fail = useCallback((label: string, failure: unknown) => {
    console.error(`${label}失败:`, failure);
    setBanner({ kind: "error", text: `${label}失败: ${errorText(failure)}` });
  }, []);

  const load = useCallback(async () => {
    const isNewest = loads.start();
    setLoading(true);
    setLoadError(null);
    let autoStartEnabled = false;
    if (inDesktopShell()) {
      try {
        autoStartEnabled = (await autostart.isEnabled()) === true;
      } catch (failure) {
        console.error("读取开机自启动状态失败:", failure);
      }
    }
    // The platform word names the file manager even when the configuration cannot be read.
    const facts = BackendApi.getSystemInfo();
    facts.then(
      (info) => {
        if (!isNewest()) return;
        osRef.current = osOf(info);
        setOs(osRef.current);
      },
      () => undefined,
    );
    try {
      // In the queue, so that the read sees every save asked for before it.
      const [info, config] = await Promise.all([facts, enqueue(() => BackendApi.getConfig())]);
      const showAgentsNav = inMainWindow ? frameShowsAgentsRef.current : readAgentsNav();
      const groups = groupsFromConfig(config, info, { autoStartEnabled, showAgentsNav });
      if (!isNewest()) return;
      setConfigDir(info.config_dir ?? "");
      latest.current = groups;
      setShown(groups);
      loadedRef.current = true;
      setLoaded(true);
    } catch (failure) {
      if (!isNewest()) return;
      console.error("加载设置失败:", failure);
      // Whatever is on screen now may not be the configuration: no write until a read succeeds.
      loadedRef.current = false;
      setLoaded(false);
      setLoadError(errorText(failure));
    } finally {
      if (isNewest()) setLoading(false);
    }
  }, [loads, inMainWindow, enqueue]);

  const refreshLockStatus = useCallback(async () => {
    if (!inDesktopShell()) return;
    const isNewest = statusReads.start();
    setStatusLoading(true);
    try {
      const status = await BackendApi.getManagedFileLockStatus();
      if (isNewest()) setLockStatus(status);
    } catch (failure) {
      console.error("读取统一文件锁状态失败:", failure);
    } finally {
      if (isNewest()) setStatusLoading(false);
    }
  }, [statusReads]);

  // Loaded when shown; each read's state changes are its own.
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void load();
  }, [load]);
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void refreshLockStatus();
  }, [refreshLockStatus]);

  /** One save of the page: a fresh configuration with only the changed fields merged in, in the queue. */
  const save = useCallback(
    (change: SettingsChange, onSaved?: () => void) =>
      enqueue(async () => {
        if (!loadedRef.current) throw NOT_LOADED;
        const config = await BackendApi.getConfig();
        const { document, token } = mergeSettings(config, change, osRef.current);
        await BackendApi.saveConfig(document);
        if (token) put("security", { ...latest.current.security, gatewayToken: token });
        onSaved?.();
      }),
    [enqueue, put],
  );

  /** A general or security change: shown at once, put back when its save fails and nothing newer came. */
  const apply = useCallback(
    async <K extends "general" | "security">(key: K, next: SettingsGroups[K], label: string) => {
      const previous = latest.current[key];
      const fields = changedFields<object>(previous, next);
      put(key, next);
      // Leaving a field without editing it, or choosing what is already set, writes nothing.
      if (!fields) return;
      try {
        await save({ [key]: fields });
      } catch (failure) {
        if (latest.current[key] === next) put(key, previous);
        fail(label, failure);
      }
    },
    [put, save, fail],
  );

  const applyGeneral = (change: Partial<GeneralSettings>, label: string) =>
    apply("general", { ...latest.current.general, ...change }, label);
  const applySecurity = (change: Partial<SecuritySettings>, label: string) =>
    apply("security", { ...latest.current.security, ...change }, label);

  const setPendingSwitch = (mark: PendingSwitch) => {
    pendingRef.current = mark;
    setPending(mark);
  };
  const clearPendingSwitch = (mark: PendingSwitch) => {
    if (pendingRef.current !== mark) return;
    pendingRef.current = null;
    setPending(null);
  };

  const toggleAutoStart = async () => {
    if (!inDesktopShell()) return;
    setPendingSwitch("autoStart");
    const before = latest.current.behaviour.autoStartEnabled;
    const next: BehaviourSettings = { ...latest.current.behaviour, autoStartEnabled: !before };
    put("behaviour", next);
    try {
      await enqueue(() => (next.autoStartEnabled ? autostart.enable() : autostart.disable()));
    } catch (failure) {
      put("behaviour", { ...latest.current.behaviour, autoStartEnabled: before });
      fail("同步开机自启动", failure);
    } finally {
      clearPendingSwitch("autoStart");
    }
  };

  const togglePreventSleep = async () => {
    setPendingSwitch("preventSleep");
    const previous = latest.current.behaviour;
    const next: BehaviourSettings = { ...previous, preventSleepEnabled: !previous.preventSleepEnabled };
    put("behaviour", next);
    try {
      await save({ behaviour: { preventSleepEnabled: next.preventSleepEnabled } });
    } catch (failure) {
      if (latest.current.behaviour === next) put("behaviour", previous);
      fail("同步防睡眠", failure);
    } finally {
      clearPendingSwitch("preventSleep");
    }
  };

  const toggleAgentsNav = () => {
    const show = !latest.current.behaviour.showAgentsNav;
    put("behaviour", { ...latest.current.behaviour, showAgentsNav: show });
    // A window of its own has no sidebar: the option is only stored for the main window.
    if (inMainWindow) setShowAgentsNav(show);
    else writeAgentsNav(show);
  };

  const chooseWorkspace = async () => {
    let picked: string | string[] | null;
    try {
      picked = await pickPath({
        directory: true,
        multiple: false,
        defaultPath: latest.current.general.workspace.trim() || undefined,
      });
    } catch (failure) {
      console.error("选择工作空间目录失败:", failure);
      setBanner({ kind: "error", text: `选择工作空间目录失败: ${errorText(failure)}` });
      return;
    }
    if (typeof picked !== "string") return;
    await applyGeneral({ workspace: nativePath(picked, osRef.current) }, "同步工作空间目录");
  };

  /** "生成新口令": a new token written alone, in the queue with every other write. */
  const generateToken = async () => {
    setGenerating(true);
    const token = newAccessToken();
    try {
      await enqueue(async () => {
        if (!loadedRef.current) throw NOT_LOADED;
        const config = await BackendApi.getConfig();
        await BackendApi.saveConfig(tokenDocument(config, token));
        put("security", { ...latest.current.security, gatewayToken: token });
      });
    } catch (failure) {
      console.error("同步访问口令失败:", failure);
      setBanner({ kind: "error", text: `生成访问口令失败: ${errorText(failure)}` });
    } finally {
      setGenerating(false);
    }
  };

  /** A lock change is shown only once the back end has taken it; the status is read again either way. */
  const saveLock = async (view: FileLockView, label: string) => {
    setLockSaving(true);
    try {
      await save({ fileLock: changedFields(latest.current.fileLock, view) ?? {} }, () => put("fileLock", view));
    } catch (failure) {
      fail(label, failure);
    } finally {
      setLockSaving(false);
      void refreshLockStatus();
    }
  };

  const toggleLock = () =>
    saveLock({ ...latest.current.fileLock, enabled: !latest.current.fileLock.enabled }, "同步统一文件锁开关");
  const addLockEntries = (paths: string[]) =>
    saveLock(addLockPaths(latest.current.fileLock, paths, osRef.current), "同步统一文件锁名单");
  const removeLockEntry = (path: string) =>
    saveLock(removeLockPath(latest.current.fileLock, path), "同步统一文件锁名单");

  const chooseLockFiles = async () => {
    const view = latest.current.fileLock;
    let picked: string | string[] | null;
    try {
      picked = await pickPath({
        directory: false,
        multiple: true,
        defaultPath: view.protectedPaths[0]?.trim() || latest.current.general.workspace.trim() || undefined,
      });
    } catch (failure) {
      console.error("选择文件锁名单失败:", failure);
      setBanner({ kind: "error", text: `选择文件锁名单失败: ${errorText(failure)}` });
      return;
    }
    const paths = typeof picked === "string" ? [picked] : (picked ?? []);
    if (paths.length > 0) await addLockEntries(paths);
  };

  return {
    loaded,
    loading,
    loadError,
    reload: () => void load(),
    os,
    configDir,
    groups: shown,
    banner,
    setBanner,
    /** Typing changes only what is shown; leaving the field saves. */
    typeWorkspace: (workspace: string) =>
      setShown((current) => ({ ...current, general: { ...current.general, workspace } })),
    typeToken: (gatewayToken: string) =>
      setShown((current) => ({ ...current, security: { ...current.security, gatewayToken } })),
    commitWorkspace: () =>
      applyGeneral({ workspace: nativePath(shown.general.workspace.trim(), osRef.current) }, "同步工作空间目录"),
    commitToken: () => applySecurity({ gatewayToken: shown.security.gatewayToken }, "同步访问口令"),
    applyGeneral,
    applySecurity,
    chooseWorkspace,
    tokenVisible,
    toggleTokenVisible: () => setTokenVisible((visible) => !visible),
    generating,
    generateToken,
    pending,
    toggleAutoStart,
    togglePreventSleep,
    toggleAgentsNav,
    lockSaving,
    lockStatus,
    statusLoading,
    refreshLockStatus: () => void refreshLockStatus(),
    toggleLock,
    addLockEntries,
    removeLockEntry,
    chooseLockFiles,
  };
}

export type SettingsState = ReturnType<typeof useSettings>;
