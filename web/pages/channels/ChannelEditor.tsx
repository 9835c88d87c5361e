// The selected channel's editor: head card, Telegram's group hint, the three
// steps, the login and plug-in cards, the accounts (or the channel-level
// pairing), the section cards of the channel-level types, and the action bar
// that stays in view with the results of its save, clear and credential test
// (growing with them without covering the form above it).

import { AlertTriangle, Loader2 } from "lucide-react";
import { Button } from "../../frame/Button";
import { Card } from "../../frame/ui/Card";
import { CodeText } from "../../frame/ui/CodeText";
import { ReleaseCheckLine } from "../../frame/ui/Outcome";
import { AccountCard } from "./AccountCard";
import { keepContentAboveBar } from "./barGrowth";
import { deriveAccounts, isMultiAccountChannel } from "./accounts";
import { type ChannelTypeDef, channelSections, isFieldVisible } from "./catalogue";
import { ChannelFieldInput } from "./ChannelFieldInput";
import { ChannelNotice } from "./ChannelNotice";
import { ChannelLoginCards, PairingPanel, useCredentialTest } from "./logins";
import { noticeOutcome } from "./notice";
import { type ChannelStatus, channelStatus } from "./save";
import type { ChannelsPageState } from "./useChannelsPage";

const TAG = "rounded-full bg-[var(--bg-elevated)] px-2.5 py-0.5 text-xs text-[var(--text-secondary)]";
const HEAD_STATUS: Record<ChannelStatus, string> = { off: "已停用", configured: "已配置", incomplete: "待完善" };

const WEIXIN_STEPS = [
  ["先扫码新增账号", "点“开始扫码登录”后，用手机微信扫码即可新增账号。"],
  ["扫码时填写显示名称", "可以顺手填一个显示名称，后面更容易认出来；已绑定过的微信再扫也不会新增。"],
  ["去代理页做路由", "旧账号不用了，直接删掉；需要路由时再去“代理”里绑定。"],
];

const STEPS = [
  ["先配置默认账号", "支持多账号的渠道默认就有一个 `default` 账号，单账号场景只填它的整套配置即可。"],
  ["按需再新增账号", "一个账号对应一个具体应用、Bot 或登录态；切换账号后即可分别维护各自的完整配置。"],
  ["去代理页做路由", "在“代理”里把默认账号、指定账号或全部账号分别绑定给不同代理。"],
];

function TelegramHint() {
  return (
    <div className="flex gap-3 rounded-2xl border border-amber-200 bg-amber-50 px-4 py-3 text-sm leading-6 text-amber-900 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-200">
      <AlertTriangle size={18} className="mt-1 shrink-0" />
      <div>
        <div className="font-semibold">Telegram 群聊必看</div>
        <p>
          <CodeText text="如果私聊正常、群里 `@botusername` 没反应，先别急着怀疑群聊 ID。最常见的是 Telegram 那边还没放开群消息。 直接按顺序做：先打开 `@BotFather`，发送 `/setprivacy`；再选中当前 Bot，点 `Disable`；最后把 Bot 从目标群踢出再重新拉回，或者直接设成管理员，然后回来重新测试。" />
        </p>
      </div>
    </div>
  );
}

export function ChannelEditor({ state, type }: { state: ChannelsPageState; type: ChannelTypeDef }) {
  const { ctx, plugins } = state;
  const channel = ctx.selectedChannel;
  const test = useCredentialTest(ctx);
  if (!channel) return null;
  const channelId = channel.id;
  const Icon = type.icon;
  const hasAccounts = (type.accountFields ?? []).length > 0;
  const storedAccountCount = hasAccounts ? deriveAccounts(channel, type).length : 0;
  const mode = ctx.accounts.length > 1 ? "多账号" : channelId === "openclaw-weixin" ? "仅扫码新增" : "默认账号";
  const sections = isMultiAccountChannel(channelId)
    ? []
    : channelSections
        .map((section) => ({
          section,
          fields: type.fields.filter(
            (field) => field.section === section.id && isFieldVisible(field, channelId, ctx.channelValues),
          ),
        }))
        .filter(({ fields }) => fields.length > 0);
  const accountLabel = hasAccounts
    ? `选中账号：${ctx.selectedAccount?.id || ctx.defaultAccountId || "未选择账号"}`
    : "请选择账号";
  const clearBusy = state.clearing;

  return (
    <div className="flex min-w-0 flex-1 flex-col gap-4">
      <Card>
        <div className="flex items-start gap-3">
          <div className="flex h-11 w-11 shrink-0 items-center justify-center rounded-xl bg-accent/10 text-accent">
            <Icon size={22} />
          </div>
          <div className="min-w-0">
            <h2 className="text-lg font-semibold text-[var(--text-primary)]">{type.name}</h2>
            <p className="mt-0.5 text-sm text-[var(--text-secondary)]">
              <CodeText text={type.note} />
            </p>
          </div>
        </div>
        <div className="mt-4 flex flex-wrap gap-2">
          <span className={TAG}>渠道: {type.name}</span>
          <span className={TAG}>状态: {HEAD_STATUS[channelStatus(channel)]}</span>
          <span className={TAG}>写入: {channel?.written_to ?? "openclaw.json"}</span>
          {hasAccounts && <span className={TAG}>账号数: {storedAccountCount}</span>}
          {hasAccounts && <span className={TAG}>模式: {mode}</span>}
        </div>
        {channelStatus(channel) === "off" && (
          <p className="mt-3 text-xs leading-5 text-amber-700 dark:text-amber-300">
            该渠道在 openclaw.json 中已停用，OpenClaw 不会运行它；修改并保存配置后会重新启用。
          </p>
        )}
        <p className="mt-3 text-xs leading-5 text-[var(--text-tertiary)]">
          <CodeText text="当前页面会按 OpenClaw 的原生结构编辑 `groups`、`guilds`、`channels` 等规则；未暴露的其它高级配置仍会继续保留，不会因为这里保存而被覆盖。" />
        </p>
      </Card>

      {channelId === "telegram" && <TelegramHint />}

      <div className="grid gap-3 md:grid-cols-3">
        {(channelId === "openclaw-weixin" ? WEIXIN_STEPS : STEPS).map(([title, text], index) => (
          <div
            key={title}
            className="rounded-2xl border border-[var(--border-secondary)] bg-[var(--bg-card)] px-4 py-3 shadow-[var(--shadow-card)]"
          >
            <div className="text-[11px] font-semibold tracking-wider text-accent">STEP {index + 1}</div>
            <div className="mt-1 text-sm font-medium text-[var(--text-primary)]">{title}</div>
            <p className="mt-1 text-xs leading-5 text-[var(--text-secondary)]">
              <CodeText text={text} />
            </p>
          </div>
        ))}
      </div>

      <ChannelLoginCards ctx={ctx} plugins={plugins} />

      {hasAccounts ? (
        <AccountCard
          state={state}
          channelId={channelId}
          type={type}
          boundIds={plugins.weixinBoundIds}
          pairing={<PairingPanel ctx={ctx} scope="account" />}
        />
      ) : (
        <PairingPanel ctx={ctx} scope="channel" />
      )}

      {sections.map(({ section, fields }) => (
        <Card key={section.id}>
          <h3 className="text-base font-semibold text-[var(--text-primary)]">{section.title}</h3>
          <p className="mt-1 text-xs text-[var(--text-secondary)]">{section.description}</p>
          <div className="mt-4 space-y-4">
            {fields.map((field) => (
              <ChannelFieldInput
                key={field.key}
                channelType={channelId}
                field={field}
                values={ctx.channelValues}
                onChange={state.editChannelValue}
                visiblePasswords={state.visiblePasswords}
                onTogglePassword={state.togglePassword}
                passwordKey={`channel:${field.key}`}
              />
            ))}
          </div>
        </Card>
      ))}

      <div
        ref={keepContentAboveBar}
        data-testid="channel-action-bar"
        className="sticky bottom-0 z-10 space-y-3 rounded-2xl border border-[var(--border-secondary)] bg-[var(--bg-card)] px-4 py-3 shadow-[var(--shadow-card-hover)]"
      >
        {(state.loadError !== null || state.barOutcome || test.result) && (
          <div className="space-y-2">
            {state.loadError !== null && (
              <ChannelNotice outcome={noticeOutcome(false, "获取渠道配置失败", state.loadError)} />
            )}
            <ChannelNotice outcome={state.barOutcome} testId="channel-notice" />
            <ChannelNotice
              outcome={test.result}
              successTitle="凭证测试成功"
              failureTitle="凭证测试失败"
              testId="channel-test-result"
            />
          </div>
        )}
        <div className="flex flex-wrap items-center justify-between gap-3">
          <span className="text-sm text-[var(--text-secondary)]">{accountLabel}</span>
          <div className="flex flex-wrap items-center gap-2">
            {state.checking && <ReleaseCheckLine text={state.checking} />}
            {state.confirmingClear || clearBusy ? (
              <>
                <Button variant="danger" disabled={clearBusy} onClick={state.clear}>
                  {clearBusy && <Loader2 size={14} className="animate-spin" />}
                  确认清空
                </Button>
                <Button variant="secondary" disabled={clearBusy} onClick={state.cancelClear}>
                  取消
                </Button>
              </>
            ) : (
              <Button variant="danger" onClick={state.askClear}>
                清空配置
              </Button>
            )}
            <Button variant="secondary" disabled={test.testing} onClick={() => void test.runTest()}>
              {test.testing && <Loader2 size={14} className="animate-spin" />}
              凭证测试
            </Button>
            <Button disabled={state.saving} onClick={state.save}>
              {state.saving && <Loader2 size={14} className="animate-spin" />}
              保存通道配置
            </Button>
          </div>
        </div>
      </div>
    </div>
  );
}
