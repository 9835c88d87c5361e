// A stand-in for the channels page in the login cards' tests: it holds the
// notice, the test result and the login slot as the page does, and renders the
// cards against a page context built from a small channel description.

import { act, useEffect, useState } from "react";
import { Building2 } from "lucide-react";
import type { ChannelConfig } from "../../../lib/types";
import { flush } from "../../../lib/testDom";
import type { TestRoot } from "../../../lib/testRoot";
import type { ChannelFieldDef, ChannelTypeDef, FormValues } from "../catalogue";
import type { ChannelAccount, ChannelNotice, ChannelsPageContext } from "../pageContext";
import { ChannelLoginCards, PairingPanel, useChannelPlugins, useCredentialTest } from "./index";

const field = (key: string): ChannelFieldDef => ({ key, label: key, type: "text" });

/** Catalogue entries of the shapes the cards care about: account fields or not, a private-chat policy or not. */
export const testTypes: Record<string, ChannelTypeDef> = {
  feishu: { name: "飞书 / Lark", icon: Building2, note: "", order: 1, fields: [], accountFields: [field("appId")] },
  "openclaw-weixin": {
    name: "微信",
    icon: Building2,
    note: "",
    order: 2,
    fields: [],
    accountFields: [field("name"), field("dmPolicy")],
  },
  slack: { name: "Slack", icon: Building2, note: "", order: 6, fields: [], accountFields: [field("dmPolicy")] },
  qqbot: { name: "QQ Bot", icon: Building2, note: "", order: 5, fields: [field("appId")] },
  dingtalk: { name: "钉钉", icon: Building2, note: "", order: 9, fields: [field("dmPolicy")] },
  whatsapp: { name: "WhatsApp", icon: Building2, note: "", order: 4, fields: [], accountFields: [field("dmPolicy")] },
};

export interface HostState {
  channel: string;
  channelValues?: FormValues;
  accounts?: ChannelAccount[];
  selectedAccountId?: string;
  dirty?: boolean;
}

/** What the cards last told the page. */
export const seen: {
  notice: ChannelNotice | null;
  testResult: ChannelNotice | null;
  selected: string[];
  runTest: () => Promise<void>;
} = { notice: null, testResult: null, selected: [], runTest: async () => {} };

function Host({ state }: { state: HostState }) {
  const [notice, setNotice] = useState<ChannelNotice | null>(null);
  const [testResult, setTestResult] = useState<ChannelNotice | null>(null);
  const [loginChannel, setLoginChannel] = useState<string | null>(null);
  const plugins = useChannelPlugins();
  // The page checks a channel's plug-in when the channel is selected.
  const { check } = plugins;
  useEffect(() => void check(state.channel), [check, state.channel]);
  useEffect(() => {
    seen.notice = notice;
    seen.testResult = testResult;
  });
  const accounts = state.accounts ?? [];
  const channel: ChannelConfig = { id: state.channel, channel_type: state.channel, enabled: true, config: {} };
  const selectedAccount = accounts.find((account) => account.id === state.selectedAccountId) ?? accounts[0] ?? null;
  const ctx: ChannelsPageContext = {
    channels: [channel],
    selectedChannel: channel,
    typeDef: testTypes[state.channel] ?? null,
    channelValues: state.channelValues ?? {},
    accounts,
    selectedAccount,
    defaultAccountId: accounts[0]?.id ?? "",
    dirty: state.dirty ?? false,
    setNotice,
    setTestResult,
    reloadChannels: async () => [channel],
    selectChannel: (id) => seen.selected.push(id),
    loginChannel,
    setLoginChannel,
  };
  const { runTest } = useCredentialTest(ctx);
  useEffect(() => {
    seen.runTest = runTest;
  });
  return (
    <>
      <ChannelLoginCards ctx={ctx} plugins={plugins} />
      <PairingPanel ctx={ctx} scope="account" />
      <PairingPanel ctx={ctx} scope="channel" />
    </>
  );
}

export async function showHost(view: TestRoot, state: HostState): Promise<void> {
  seen.notice = null;
  seen.testResult = null;
  seen.selected = [];
  act(() => view.root.render(<Host state={state} />));
  await flush();
}

export function typeInto(input: HTMLInputElement, value: string): void {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

export function inputByPlaceholder(placeholder: string): HTMLInputElement {
  const found = document.querySelector<HTMLInputElement>(`input[placeholder="${placeholder}"]`);
  if (!found) throw new Error(`no input "${placeholder}" in: ${document.body.textContent}`);
  return found;
}
