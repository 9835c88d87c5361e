// A stand-in for the channels page in the login cards' tests: it holds the
// selection as the page does (a new one whenever the channel changes or is
// selected again), shows the credential test's result, and renders the cards
// against a page context built from a small channel description.

import { act, useEffect, useState } from "react";
import { Building2 } from "lucide-react";
import type { ChannelConfig } from "../lib/types";
import { flush } from "./testDom";
import type { TestRoot } from "./testRoot";
import type { ChannelFieldDef, ChannelTypeDef, FormValues } from "../pages/channels/catalogue";
import { ChannelNotice } from "../pages/channels/ChannelNotice";
import type { Selection } from "../pages/channels/notice";
import type { ChannelAccount, ChannelsPageContext } from "../pages/channels/pageContext";
import { ChannelLoginCards, PairingPanel, useChannelPlugins, useCredentialTest } from "../pages/channels/logins";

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

/** The channels the cards selected, and the credential test to run. */
export const seen: { selected: string[]; runTest: () => Promise<void> } = { selected: [], runTest: async () => {} };

/** The text of the result shown under the test id, or null when none shows. */
export function shownText(testId: string): string | null {
  return document.querySelector(`[data-testid="${testId}"]`)?.textContent ?? null;
}

function Host({ state }: { state: HostState }) {
  const [selection, setSelection] = useState<Selection>({ id: state.channel });
  if (selection.id !== state.channel) setSelection({ id: state.channel });
  const plugins = useChannelPlugins(state.channel, selection);
  const accounts = state.accounts ?? [];
  const channel: ChannelConfig = {
    id: state.channel,
    channel_type: state.channel,
    enabled: true,
    config: {},
    written_to: null,
  };
  const selectedAccount = accounts.find((account) => account.id === state.selectedAccountId) ?? accounts[0] ?? null;
  const ctx: ChannelsPageContext = {
    channels: [channel],
    selectedChannel: channel,
    typeDef: testTypes[state.channel] ?? null,
    selection,
    channelValues: state.channelValues ?? {},
    accounts,
    selectedAccount,
    defaultAccountId: accounts[0]?.id ?? "",
    dirty: state.dirty ?? false,
    reloadChannels: async () => [channel],
    selectChannel: (id) => {
      seen.selected.push(id);
      const next = { id };
      setSelection(next);
      return next;
    },
  };
  const test = useCredentialTest(ctx);
  useEffect(() => {
    seen.runTest = test.runTest;
  });
  return (
    <>
      <ChannelLoginCards ctx={ctx} plugins={plugins} />
      <PairingPanel ctx={ctx} scope="account" />
      <PairingPanel ctx={ctx} scope="channel" />
      <ChannelNotice
        outcome={test.result}
        successTitle="凭证测试成功"
        failureTitle="凭证测试失败"
        testId="channel-test-result"
      />
    </>
  );
}

export async function showHost(view: TestRoot, state: HostState): Promise<void> {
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

/** The result shown under the test id as {success, message, summary of the error}, or null when none shows. */
export function noticeIn(testId: string): { success: boolean; message: string; summary?: string } | null {
  const panel = document.querySelector(`[data-testid="${testId}"]`);
  if (!panel) return null;
  const [, message, summary] = [...(panel.lastElementChild?.children ?? [])].map((node) => node.textContent ?? "");
  const success = panel.getAttribute("role") === "status";
  return summary === undefined ? { success, message } : { success, message, summary };
}
