// The channels page's state: the list and its first load, the selected
// channel's form (channel values, accounts, selected and default account),
// saving and clearing, the two message panels, and the context that the login,
// plug-in, test and pairing cards share. Nothing outlives the page: unsaved
// edits are dropped when the user switches pages.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useBeforeLeave } from "../../frame/useBeforeLeave";
import { invoke_command } from "../../lib/api";
import { errorText } from "../../lib/errorText";
import type { ChannelConfig } from "../../lib/types";
import { type AccountList, addAccount, deleteAccount } from "./accounts";
import { channelCatalogue, type FormValues } from "./catalogue";
import { useChannelPlugins } from "./logins";
import type { ChannelNotice, ChannelsPageContext } from "./pageContext";
import { buildChannelConfig, type ChannelForm, isDirty, refuseSave, sortChannels, storedForm } from "./save";

interface FormState extends AccountList {
  channelValues: FormValues;
}

const EMPTY_FORM: FormState = { channelValues: {}, accounts: [], selectedId: "", defaultId: "" };

const PLUGIN_TYPES = ["feishu", "qqbot", "openclaw-weixin", "dingtalk"];

export function useChannelsPage() {
  // The page never asks before it is left.
  useBeforeLeave(null);
  const plugins = useChannelPlugins();
  const [channels, setChannels] = useState<ChannelConfig[]>([]);
  const channelsRef = useRef(channels);
  const [loading, setLoading] = useState(true);
  /** Why the last load failed, until one succeeds. */
  const [loadError, setLoadError] = useState<string | null>(null);
  // Overlapping loads may answer out of order: only the latest one counts.
  const loadNumber = useRef(0);
  const selectedIdRef = useRef<string | null>(null);
  const mounted = useRef(true);
  const [selectedChannelId, setSelectedChannelId] = useState<string | null>(null);
  const [form, setForm] = useState<FormState>(EMPTY_FORM);
  const [notice, setNotice] = useState<ChannelNotice | null>(null);
  const [testResult, setTestResult] = useState<ChannelNotice | null>(null);
  const [visiblePasswords, setVisiblePasswords] = useState<ReadonlySet<string>>(new Set());
  const [addAccountOpen, setAddAccountOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  const [clearing, setClearing] = useState(false);
  const [confirmingClear, setConfirmingClear] = useState(false);
  const [loginChannel, setLoginChannel] = useState<string | null>(null);
  const [accountPanelOpen, setAccountPanelOpen] = useState(true);

  // The plug-in cards may hand a new check function each render; selection uses the latest.
  const checkPlugin = useRef(plugins.check);
  useEffect(() => {
    checkPlugin.current = plugins.check;
  });

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const acceptList = useCallback((list: ChannelConfig[]) => {
    channelsRef.current = list;
    setChannels(list);
    setLoadError(null);
    return list;
  }, []);
  const failLoad = useCallback((failure: unknown) => {
    console.error("获取渠道配置失败:", failure);
    const error = errorText(failure);
    setLoadError(error);
    setNotice({ success: false, message: "获取渠道配置失败", error });
    return null;
  }, []);

  /**
   * The new list, or null after a failure (the notice then says so). An answer
   * overtaken by a later load is ignored and gives the current list.
   */
  const loadChannels = useCallback((): Promise<ChannelConfig[] | null> => {
    const number = ++loadNumber.current;
    const latest = () => number === loadNumber.current;
    return invoke_command("get_channels_config").then(
      (list) => (latest() ? acceptList(list) : channelsRef.current),
      (failure: unknown) => (latest() ? failLoad(failure) : channelsRef.current),
    );
  }, [acceptList, failLoad]);

  const reloadChannels = useCallback(async () => (await loadChannels()) ?? [], [loadChannels]);

  const selectChannel = useCallback((id: string, list?: ChannelConfig[]) => {
    // An empty list is what a failed reload answers: the form and its failure notice stay,
    // since an emptied form would save a channel without its accounts.
    if (list && list.length === 0) return;
    selectedIdRef.current = id;
    setSelectedChannelId(id);
    // A dialog's add that finishes after the switch must not land in this channel's accounts.
    setAddAccountOpen(false);
    setNotice(null);
    setTestResult(null);
    setConfirmingClear(false);
    setVisiblePasswords(new Set());
    const channel = (list ?? channelsRef.current).find((entry) => entry.id === id);
    const type = channel ? channelCatalogue[channel.channel_type] : undefined;
    if (!channel || !type) {
      setForm(EMPTY_FORM);
      return;
    }
    const stored = storedForm(channel, type);
    setForm({
      channelValues: stored.channelValues,
      accounts: stored.accounts,
      defaultId: stored.defaultAccountId,
      selectedId: stored.defaultAccountId || stored.accounts[0]?.id || "",
    });
    if (PLUGIN_TYPES.includes(channel.channel_type)) void checkPlugin.current(channel.channel_type);
  }, []);

  /** The first display (and its retry): the first channel in catalogue order of the loaded list. */
  const showFirst = useCallback(
    (list: ChannelConfig[] | null) => {
      if (!mounted.current) return;
      const sorted = sortChannels(list ?? []);
      if (sorted.length > 0) selectChannel(sorted[0].id, sorted);
      setLoading(false);
    },
    [selectChannel],
  );

  useEffect(() => {
    void loadChannels().then(showFirst);
  }, [loadChannels, showFirst]);

  const sortedChannels = useMemo(() => sortChannels(channels), [channels]);
  const selectedChannel = channels.find((channel) => channel.id === selectedChannelId) ?? null;
  const typeDef = selectedChannel ? (channelCatalogue[selectedChannel.channel_type] ?? null) : null;
  const selectedAccount = form.accounts.find((account) => account.id === form.selectedId) ?? form.accounts[0] ?? null;
  const channelForm: ChannelForm = {
    channelValues: form.channelValues,
    accounts: form.accounts,
    defaultAccountId: form.defaultId,
  };
  const dirty = selectedChannel && typeDef ? isDirty(channelForm, selectedChannel, typeDef) : false;

  const ctx: ChannelsPageContext = {
    channels,
    selectedChannel: typeDef ? selectedChannel : null,
    typeDef,
    channelValues: form.channelValues,
    accounts: form.accounts,
    selectedAccount,
    defaultAccountId: form.defaultId,
    dirty,
    setNotice,
    setTestResult,
    reloadChannels,
    selectChannel,
    loginChannel,
    setLoginChannel,
  };

  /** A failed action's notice, over the channel it was taken on (the user may have switched meanwhile). */
  const failOn = (channelId: string, failed: ChannelNotice) => {
    if (selectedIdRef.current !== channelId) selectChannel(channelId);
    setNotice(failed);
  };

  /** Loads the list again and shows the channel taken when the action started; a failed load keeps the form. */
  const reselect = async (id: string): Promise<boolean> => {
    const list = await loadChannels();
    if (!list) return false;
    selectChannel(id, list);
    return true;
  };

  const save = async () => {
    if (!selectedChannel || !typeDef) return;
    const refused = refuseSave(selectedChannel.id, typeDef, channelForm);
    if (refused) {
      setNotice({ success: false, message: refused, error: null });
      return;
    }
    const channel = selectedChannel;
    setSaving(true);
    setNotice(null);
    try {
      const config = buildChannelConfig(channel, typeDef, channelForm);
      await invoke_command("save_channel_config", { channel: { ...channel, config } });
      if (await reselect(channel.id)) setNotice({ success: true, message: `${typeDef.name} 配置已保存` });
    } catch (failure) {
      console.error("保存渠道配置失败:", failure);
      failOn(channel.id, { success: false, message: "保存失败", error: errorText(failure) });
    } finally {
      setSaving(false);
    }
  };

  const clear = async () => {
    if (!selectedChannel) return;
    const channel = selectedChannel;
    const name = channelCatalogue[channel.channel_type]?.name ?? channel.id;
    setClearing(true);
    setConfirmingClear(false);
    setNotice(null);
    try {
      await invoke_command("clear_channel_config", { channelId: channel.id });
      if (await reselect(channel.id)) setNotice({ success: true, message: `${name} 配置已清空` });
    } catch (failure) {
      failOn(channel.id, { success: false, message: "清空配置失败", error: errorText(failure) });
    } finally {
      setClearing(false);
    }
  };

  const channelId = selectedChannel?.id ?? "";
  const accounts = {
    select: (id: string) => setForm((current) => ({ ...current, selectedId: id })),
    setDefault: () =>
      setForm((current) => {
        const selected = current.accounts.find((a) => a.id === current.selectedId) ?? current.accounts[0];
        return selected ? { ...current, defaultId: selected.id } : current;
      }),
    add: (id: string, displayName: string) => {
      if (!typeDef) return;
      setForm((current) => ({ ...current, ...addAccount(current, channelId, typeDef, id, displayName) }));
      setAddAccountOpen(false);
    },
    remove: (id: string) => {
      if (!typeDef) return;
      setForm((current) => ({ ...current, ...deleteAccount(current, channelId, typeDef, id) }));
    },
    edit: (id: string, key: string, text: string) =>
      setForm((current) => ({
        ...current,
        accounts: current.accounts.map((account) =>
          account.id === id ? { ...account, values: { ...account.values, [key]: text } } : account,
        ),
      })),
  };

  return {
    ctx,
    plugins,
    loading,
    loadError,
    retryLoad: () => {
      setLoading(true);
      void loadChannels().then(showFirst);
    },
    sortedChannels,
    selectedChannelId,
    notice,
    testResult,
    visiblePasswords,
    togglePassword: (key: string) =>
      setVisiblePasswords((current) => {
        const next = new Set(current);
        if (next.has(key)) next.delete(key);
        else next.add(key);
        return next;
      }),
    editChannelValue: (key: string, text: string) =>
      setForm((current) => ({ ...current, channelValues: { ...current.channelValues, [key]: text } })),
    accounts,
    addAccountOpen,
    openAddAccount: () => setAddAccountOpen(true),
    closeAddAccount: () => setAddAccountOpen(false),
    accountPanelOpen,
    toggleAccountPanel: () => setAccountPanelOpen((open) => !open),
    saving,
    save,
    clearing,
    confirmingClear,
    askClear: () => setConfirmingClear(true),
    cancelClear: () => setConfirmingClear(false),
    clear,
  };
}

export type ChannelsPageState = ReturnType<typeof useChannelsPage>;
