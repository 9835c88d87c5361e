// The pairing approval: a code typed by the user, approved for the selected
// channel and the account its type names, on the saved configuration only,
// with the answer under the code.

import { KeyRound, Loader2 } from "lucide-react";
import { useState } from "react";
import { Button } from "../../../frame/Button";
import { Input } from "../../../frame/Input";
import { invoke_command } from "../../../lib/api";
import { useAction } from "../../../lib/useAction";
import { ChannelNotice } from "../ChannelNotice";
import { failedWith, noticeOutcome, outcomeIn, type Selection } from "../notice";
import type { ChannelsPageContext } from "../pageContext";
import { accountForTest, hasAccountFields, pairingApplies } from "./loginRules";

export function PairingApproval({ ctx, scope }: { ctx: ChannelsPageContext; scope: "account" | "channel" }) {
  const [code, setCode] = useState("");
  const channelId = ctx.selectedChannel?.id ?? null;
  const account = accountForTest(ctx);

  // A code, its approval and its result belong to the channel and account it was typed for.
  const codeOwner = `${channelId ?? ""}\n${ctx.selectedAccount?.id ?? ""}`;
  const [typedFor, setTypedFor] = useState(codeOwner);
  if (typedFor !== codeOwner) {
    setTypedFor(codeOwner);
    setCode("");
  }

  const approve = useAction(
    async (_asked: Selection | null, _owner: string, channelType: string, code: string, accountId: string | null) => {
      if (!code) return { success: false, message: "请输入配对码后再批准", error: null };
      if (ctx.dirty) return { success: false, message: "请先保存当前渠道配置，再执行配对码批准", error: null };
      return invoke_command("approve_channel_pairing", {
        channelType,
        pairingCode: code,
        accountId: accountId ?? undefined,
      });
    },
    {
      done: (answer, _asked, owner) => {
        if (answer.success && owner === codeOwner) setCode("");
        return noticeOutcome(answer.success, answer.message, answer.error);
      },
      failed: failedWith("配对码批准失败"),
    },
  );
  const mine = (args: readonly unknown[] | null) => args?.[1] === codeOwner;
  const approving = approve.busy && mine(approve.pending);
  const result = mine(approve.outcomeArgs) ? outcomeIn(approve, ctx.selection) : null;

  const applies = pairingApplies(ctx) && (scope === "account") === hasAccountFields(ctx.typeDef);
  if (!applies || !channelId) return null;

  const command =
    scope === "account"
      ? `openclaw pairing approve --channel ${channelId} --account ${account ?? "<account-id>"} <code>`
      : `openclaw pairing approve --channel ${channelId} <code>`;

  return (
    <div
      className="mt-4 space-y-3 rounded-xl border border-[var(--border-secondary)] bg-[var(--bg-input)] p-4 dark:bg-white/5"
      data-testid="pairing-panel"
    >
      <div className="flex items-center gap-2 text-sm font-semibold text-[var(--text-primary)]">
        <KeyRound size={16} className="text-accent" />
        配对码批准
      </div>
      <p className="text-xs text-[var(--text-secondary)]">
        {scope === "account" ? (
          <>
            当前处于配对模式，可直接为上方选中的账号{" "}
            <strong className="text-[var(--text-primary)]">{account ?? "未选择账号"}</strong> 批准配对码。
          </>
        ) : (
          "当前渠道处于配对模式，输入配对码后可直接批准。"
        )}
      </p>
      <div className="flex flex-col gap-2 sm:flex-row">
        <Input
          aria-label="配对码"
          placeholder="输入配对码，例如 123456"
          value={code}
          onChange={(event) => setCode(event.target.value)}
        />
        <Button
          className="shrink-0"
          disabled={approving || code.trim() === ""}
          onClick={() => void approve.run(ctx.selection, codeOwner, channelId, code.trim(), account)}
        >
          {approving && <Loader2 size={15} className="animate-spin" />}
          批准配对码
        </Button>
      </div>
      <ChannelNotice outcome={result} testId="pairing-notice" />
      <p className="text-xs text-[var(--text-tertiary)]">
        执行命令: <code className="break-all rounded bg-[var(--bg-elevated)] px-1 py-0.5">{command}</code>
      </p>
    </div>
  );
}
