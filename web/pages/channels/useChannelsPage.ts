// The channels page's state: the list, the selected channel's form (channel
// values, accounts, selected and default account), saving and clearing with
// their results for the action bar, and the context that the login, plug-in,
// test and pairing cards share. Nothing outlives the page: leaving it with
// unsaved edits asks first, in the page's own dialog.

import { useMemo, useState } from "react";
import { useBeforeLeave } from "../../frame/useBeforeLeave";
import { useConfirm } from "../../frame/ui/useConfirm";
import { invoke_command } from "../../lib/api";
import type { ChannelConfig } from "../../lib/types";
import { useAction } from "../../lib/useAction";
import { useLoad } from "../../lib/useLoad";
import { type AccountList, addAccount, deleteAccount } from "./accounts";
import { channelCatalogue, type ChannelTypeDef, type FormValues } from "./catalogue";
import { useChannelPlugins } from "./logins";
import { failedWith, noticeOutcome, type Selection } from "./notice";
import type { ChannelsPageContext } from "./pageContext";
import {
  buildChannelConfig,
  type ChannelForm,
  isDirty,
  refuseSave,
  savedChannel,
  sortChannels,
  storedForm,
} from "./save";

interface FormState extends AccountList {
  channelValues: FormValues;
}

const EMPTY_FORM: FormState = { channelValues: {}, accounts: [], selectedId: "", defaultId: "" };

function formOf(channel: ChannelConfig | undefined): FormState {
  const type = channel ? channelCatalogue[channel.channel_type] : undefined;
  if (!channel || !type) return EMPTY_FORM;
  const stored = storedForm(channel, type);
  return {
    channelValues: stored.channelValues,
    accounts: stored.accounts,
    defaultId: stored.defaultAccountId,
    selectedId: stored.defaultAccountId || stored.accounts[0]?.id || "",
  };
}

function readChannels(): Promise<ChannelConfig[]> {
  return invoke_command("get_channels_config").catch((failure: unknown) => {
    console.error("获取渠道配置失败:", failure);
    throw failure;
  });
}

export const LEAVE_QUESTION = "当前渠道的修改尚未保存，离开后将丢失。确定离开吗？";

export function useChannelsPage() {
  const confirm = useConfirm();
  const list = useLoad(readChannels, []);
  const channels = useMemo(() => list.data ?? [], [list.data]);
  const [selection, setSelection] = useState<Selection | null>(null);
  const [form, setForm] = useState<FormState>(EMPTY_FORM);
  const [visiblePasswords, setVisiblePasswords] = useState<ReadonlySet<string>>(new Set());
  const [addAccountOpen, setAddAccountOpen] = useState(false);
  const [confirmingClear, setConfirmingClear] = useState(false);
  const [accountPanelOpen, setAccountPanelOpen] = useState(true);

  const selectedChannel = channels.find((channel) => channel.id === selection?.id) ?? null;
  const typeDef = selectedChannel ? (channelCatalogue[selectedChannel.channel_type] ?? null) : null;
  const plugins = useChannelPlugins(typeDef ? selectedChannel!.channel_type : null, selection);

  const showSelection = (id: string, from: ChannelConfig[]): Selection => {
    const next = { id };
    setSelection(next);
    setForm(formOf(from.find((entry) => entry.id === id)));
    // A dialog's add that finishes after the switch must not land in this channel's accounts.
    setAddAccountOpen(false);
    setConfirmingClear(false);
    setVisiblePasswords(new Set());
    return next;
  };

  // The first display: the first channel in catalogue order of the first list.
  if (selection === null && list.data && list.data.length > 0) showSelection(sortChannels(list.data)[0].id, list.data);

  const selectChannel = (id: string, from?: ChannelConfig[]): Selection | null => {
    // An empty list is what a failed reload answers: the form stays, since an
    // emptied form would save a channel without its accounts.
    if (from && from.length === 0) return selection;
    return showSelection(id, from ?? channels);
  };

  const reloadChannels = async () => (await list.reload()) ?? [];

  /** Shows the channel the action was taken on again, from the list read afresh (a failed read keeps the form). */
  const reselect = async (id: string) => {
    const fresh = await list.reload();
    if (fresh) selectChannel(id, fresh);
  };
  /** A failed action's result belongs over the channel it was taken on, which the user may have left. */
  const backTo = (id: string) => {
    if (selection?.id !== id) selectChannel(id);
  };

  const save = useAction(
    async (channel: ChannelConfig, type: ChannelTypeDef, form: ChannelForm) => {
      const refused = refuseSave(channel.id, type, form);
      if (refused) return { refused, saved: null };
      const config = buildChannelConfig(channel, type, form);
      await invoke_command("save_channel_config", { channel: { ...channel, config } });
      return { refused: null, saved: savedChannel(channel, config) };
    },
    {
      then: async ({ saved }) => {
        if (!saved) return;
        // The saved channel is on the page at once; the list read afresh follows.
        const shown = channels.map((channel) => (channel.id === saved.id ? saved : channel));
        list.set(() => shown);
        selectChannel(saved.id, shown);
        await reselect(saved.id);
      },
      done: ({ refused }, _channel, type) =>
        refused === null ? `${type.name} 配置已保存` : noticeOutcome(false, refused),
      failed: (text, channel) => {
        console.error("保存渠道配置失败:", text);
        backTo(channel.id);
        return failedWith("保存失败")(text);
      },
    },
  );

  const clear = useAction(
    (channel: ChannelConfig) => invoke_command("clear_channel_config", { channelId: channel.id }),
    {
      then: (_, channel) => reselect(channel.id),
      done: (_, channel) => `${channelCatalogue[channel.channel_type]?.name ?? channel.id} 配置已清空`,
      failed: (text, channel) => {
        backTo(channel.id);
        return failedWith("清空配置失败")(text);
      },
    },
  );

  const sortedChannels = useMemo(() => sortChannels(channels), [channels]);
  const selectedAccount = form.accounts.find((account) => account.id === form.selectedId) ?? form.accounts[0] ?? null;
  const channelForm: ChannelForm = {
    channelValues: form.channelValues,
    accounts: form.accounts,
    defaultAccountId: form.defaultId,
  };
  const dirty = selectedChannel && typeDef ? isDirty(channelForm, selectedChannel, typeDef) : false;
  useBeforeLeave(
    dirty
      ? () =>
          confirm.ask({
            title: "放弃未保存的修改？",
            body: LEAVE_QUESTION,
            confirmLabel: "放弃修改",
            tone: "danger",
          })
      : null,
  );

  const ctx: ChannelsPageContext = {
    channels,
    selectedChannel: typeDef ? selectedChannel : null,
    typeDef,
    selection,
    channelValues: form.channelValues,
    accounts: form.accounts,
    selectedAccount,
    defaultAccountId: form.defaultId,
    dirty,
    reloadChannels,
    selectChannel,
  };

  // The bar's result: save and clear each clear the other's, so at most one
  // shows, and only over the channel it was taken on.
  const barAction = clear.outcome ? clear : save;
  const barOutcome = barAction.outcomeArgs?.[0].id === selection?.id ? barAction.outcome : null;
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
    /** The question before leaving with unsaved edits; the page renders it once. */
    leaveDialog: confirm.dialog,
    /** Nothing to show yet: the first list has not answered. */
    loading: list.data === undefined && list.error === null,
    /** Why the list could not be read, until a read succeeds. */
    loadError: list.error,
    retryLoad: () => void list.reload(),
    sortedChannels,
    selectedChannelId: selection?.id ?? null,
    /** The user's pick in the list: a fresh form without the bar's last result. */
    pickChannel: (id: string) => {
      save.clearOutcome();
      clear.clearOutcome();
      selectChannel(id);
    },
    barOutcome,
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
    saving: save.busy,
    /** While the save or the clear waits for OpenClaw's validation: the line that says so. */
    checking: save.progress ?? clear.progress,
    save: () => {
      if (!selectedChannel || !typeDef) return;
      clear.clearOutcome();
      void save.run(selectedChannel, typeDef, channelForm);
    },
    clearing: clear.busy,
    confirmingClear,
    askClear: () => setConfirmingClear(true),
    cancelClear: () => setConfirmingClear(false),
    clear: () => {
      if (!selectedChannel) return;
      setConfirmingClear(false);
      save.clearOutcome();
      void clear.run(selectedChannel);
    },
  };
}

export type ChannelsPageState = ReturnType<typeof useChannelsPage>;
