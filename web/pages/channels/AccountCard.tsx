// The account card: one button per account (name, default and WeChat bound
// marks, id), adding, and the selected account's foldable panel with its
// fields, the default and delete actions and the account-level pairing panel.

import { ChevronDown, ChevronRight, Plus, Star, Trash2 } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "../../frame/Button";
import { Card } from "../../frame/ui/Card";
import { CodeText } from "../../frame/ui/CodeText";
import { isMultiAccountChannel } from "./accounts";
import { accountFieldList, type ChannelTypeDef, isFieldVisible } from "./catalogue";
import { ChannelFieldInput } from "./ChannelFieldInput";
import type { ChannelAccount } from "./pageContext";
import type { ChannelsPageState } from "./useChannelsPage";

const TAG = "rounded-full px-2 py-0.5 text-[11px]";

function accountName(account: ChannelAccount): string {
  return account.values.name?.trim() || account.id;
}

function BoundTag({ bound }: { bound: boolean }) {
  return (
    <span
      className={`${TAG} ${bound ? "bg-green-500/10 text-green-600 dark:text-green-400" : "bg-[var(--bg-elevated)] text-[var(--text-secondary)]"}`}
    >
      {bound ? "已绑定" : "未绑定"}
    </span>
  );
}

export function AccountCard({
  state,
  channelId,
  type,
  boundIds,
  pairing,
}: {
  state: ChannelsPageState;
  channelId: string;
  type: ChannelTypeDef;
  /** The WeChat plug-in's bound account ids; null until the plug-in's status is known. */
  boundIds: readonly string[] | null;
  /** The account-level pairing panel. */
  pairing: ReactNode;
}) {
  const { ctx, accounts: ops } = state;
  const { accounts, selectedAccount: selected, defaultAccountId } = ctx;
  const weixin = channelId === "openclaw-weixin";
  // The bound marks wait for the plug-in's status: no "未绑定" before it is known.
  const bound = boundIds && new Set(boundIds.map((id) => id.trim()).filter(Boolean));
  const unlisted = weixin && bound ? [...bound].filter((id) => !accounts.some((account) => account.id === id)) : [];
  const fields = accountFieldList(channelId, type);
  const canDelete =
    selected !== null && !(isMultiAccountChannel(channelId) && accounts.length === 1 && selected.id === "default");

  return (
    <Card>
      <h2 className="text-base font-semibold text-[var(--text-primary)]">账号配置</h2>
      <p className="mt-1 text-xs leading-5 text-[var(--text-secondary)]">
        <CodeText
          text={type.accountDescription ?? "为不同登录账号分别配置凭证，后续可在代理页把消息路由到指定账号。"}
        />
      </p>

      <div className="mt-4 flex flex-wrap gap-2" aria-label="账号列表">
        {accounts.map((account) => {
          const isSelected = selected?.id === account.id;
          return (
            <button
              key={account.id}
              type="button"
              aria-current={isSelected}
              onClick={() => ops.select(account.id)}
              className={`min-w-40 rounded-xl border px-3 py-2 text-left transition-colors ${
                isSelected
                  ? "border-accent bg-accent/10"
                  : "border-[var(--border-secondary)] hover:bg-[var(--bg-card-hover)]"
              }`}
            >
              <span className="flex items-center gap-1.5 text-sm font-medium text-[var(--text-primary)]">
                <span className="truncate">{accountName(account)}</span>
                {account.id === defaultAccountId && <span className={`${TAG} bg-accent/10 text-accent`}>默认</span>}
                {weixin && bound && <BoundTag bound={bound.has(account.id)} />}
              </span>
              <span className="block text-xs text-[var(--text-tertiary)]">账号 ID: {account.id}</span>
            </button>
          );
        })}
        {weixin ? (
          <div className="flex items-center rounded-xl border border-dashed border-[var(--border-primary)] px-3 py-2 text-xs text-[var(--text-tertiary)]">
            只能扫码新增
          </div>
        ) : (
          <Button variant="secondary" onClick={state.openAddAccount}>
            <Plus size={14} />
            新增账号
          </Button>
        )}
      </div>

      <p className="mt-3 text-xs leading-5 text-[var(--text-tertiary)]">
        <CodeText
          text={
            weixin
              ? "微信这里的“已绑定”以插件本地状态目录 `~/.openclaw/openclaw-weixin/accounts.json` 为准；仅有配置但未扫码成功的账号会显示为“未绑定”，而且已绑定过的微信再扫也不会新增。"
              : "`default` 账号用于兜底保留，其他新增账号都可以单独切换编辑，也可以删除。"
          }
        />
      </p>
      {unlisted.length > 0 && (
        <p className="mt-1 text-xs text-[var(--text-tertiary)]">
          已绑定但尚未纳入当前配置的账号：{unlisted.join("、")}
        </p>
      )}

      {selected && (
        <div className="mt-4 rounded-xl border border-[var(--border-secondary)]" data-testid="account-panel">
          <div
            role="button"
            tabIndex={0}
            aria-expanded={state.accountPanelOpen}
            onClick={state.toggleAccountPanel}
            onKeyDown={(event) => {
              if (event.key === "Enter" || event.key === " ") {
                event.preventDefault();
                state.toggleAccountPanel();
              }
            }}
            className="flex cursor-pointer flex-wrap items-center justify-between gap-3 px-4 py-3"
          >
            <div className="flex min-w-0 items-center gap-2">
              {state.accountPanelOpen ? <ChevronDown size={16} /> : <ChevronRight size={16} />}
              <div className="min-w-0">
                <div className="flex flex-wrap items-center gap-1.5">
                  <span className={`${TAG} bg-[var(--bg-elevated)] text-[var(--text-secondary)]`}>
                    账号 ID: {selected.id}
                  </span>
                  {selected.id === defaultAccountId && (
                    <span className={`${TAG} bg-accent/10 text-accent`}>当前默认</span>
                  )}
                  {weixin && bound && <BoundTag bound={bound.has(selected.id)} />}
                </div>
                <div className="mt-1 truncate text-sm font-medium text-[var(--text-primary)]">
                  {selected.values.name?.trim() || "未设置显示名称"}
                </div>
              </div>
            </div>
            <div
              className="flex gap-2"
              onClick={(event) => event.stopPropagation()}
              onKeyDown={(event) => event.stopPropagation()}
            >
              {selected.id !== defaultAccountId && accounts.length > 1 && (
                <Button variant="secondary" className="px-3 py-1.5 text-xs" onClick={ops.setDefault}>
                  <Star size={13} />
                  设为默认
                </Button>
              )}
              {canDelete && (
                <Button
                  variant="secondary"
                  className="px-3 py-1.5 text-xs text-red-600"
                  onClick={() => ops.remove(selected.id)}
                >
                  <Trash2 size={13} />
                  删除账号
                </Button>
              )}
            </div>
          </div>
          {state.accountPanelOpen && (
            <div className="space-y-4 border-t border-[var(--border-secondary)] px-4 py-4">
              <p className="text-xs text-[var(--text-tertiary)]">
                当前面板只编辑这个账号的完整配置；切换上方账号即可修改其它账号。
              </p>
              {fields
                .filter((field) => isFieldVisible(field, channelId, selected.values))
                .map((field) => {
                  const passwordKey = `account:${selected.id}:${field.key}`;
                  return (
                    <ChannelFieldInput
                      key={field.key}
                      channelType={channelId}
                      field={field}
                      values={selected.values}
                      onChange={(key, text) => ops.edit(selected.id, key, text)}
                      visiblePasswords={state.visiblePasswords}
                      onTogglePassword={state.togglePassword}
                      passwordKey={passwordKey}
                    />
                  );
                })}
            </div>
          )}
          <div className="px-4 pb-4 empty:hidden">{pairing}</div>
        </div>
      )}
    </Card>
  );
}
