// The channel plug-ins (status, install, refresh), the credential test, the
// pairing approval, the wizard cards of QQ Bot, DingTalk and WhatsApp, and the
// Feishu/Lark and WeChat QR logins.

import { Loader2, type LucideIcon, QrCode as QrIcon, Wand2 } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "../../../frame/Button";
import { Card, CardHeader } from "../../../frame/ui/Card";
import { invoke_command } from "../../../lib/api";
import { type Action, useAction } from "../../../lib/useAction";
import { ChannelNotice } from "../ChannelNotice";
import { failedWith, noticeOutcome, outcomeIn, type Selection } from "../notice";
import type { ChannelsPageContext } from "../pageContext";
import { FeishuLoginCard, FeishuLoginDialog } from "./FeishuLogin";
import { DINGTALK_PLUGIN_PACKAGE, type WizardChannelType, wizardTexts } from "./loginRules";
import { PairingApproval } from "./PairingPanel";
import { PluginCard } from "./PluginCard";
import type { ChannelPlugins, CredentialTest } from "./types";
import { useChannelPluginState } from "./useChannelPlugins";
import { useCredentialTestState } from "./useCredentialTest";
import { useFeishuQrLogin } from "./useFeishuQrLogin";
import { useWeixinQrLogin } from "./useWeixinQrLogin";
import { WeixinLoginCard, WeixinLoginDialog } from "./WeixinLogin";

export type { ChannelPlugins, CredentialTest, PluginChannelType } from "./types";

export function useChannelPlugins(channelType: string | null, selection: Selection | null): ChannelPlugins {
  return useChannelPluginState(channelType, selection);
}

export function useCredentialTest(ctx: ChannelsPageContext): CredentialTest {
  return useCredentialTestState(ctx);
}

type Wizard = Action<[Selection | null, WizardChannelType], string>;

function WizardCard({
  ctx,
  wizard,
  loginChannel,
  type,
  title,
  icon,
  text,
  idle,
  busy,
  blocked = false,
}: {
  ctx: ChannelsPageContext;
  wizard: Wizard;
  loginChannel: string | null;
  type: WizardChannelType;
  title: string;
  icon: LucideIcon;
  text: ReactNode;
  idle: string;
  busy: string;
  blocked?: boolean;
}) {
  const starting = loginChannel === type;
  // While the back end prepares the channel the card says the wizard starts; then what it answered.
  const notice = starting
    ? noticeOutcome(true, wizardTexts[type].start)
    : wizard.outcomeArgs?.[1] === type
      ? outcomeIn(wizard, ctx.selection)
      : null;
  return (
    <Card titleId={`wizard-card-${type}`}>
      <CardHeader
        id={`wizard-card-${type}`}
        title={title}
        icon={icon}
        description={text}
        actions={
          <Button
            className="shrink-0"
            disabled={loginChannel !== null || blocked}
            onClick={() => void wizard.run(ctx.selection, type)}
          >
            {starting && <Loader2 size={15} className="animate-spin" />}
            {starting ? busy : idle}
          </Button>
        }
      />
      <ChannelNotice outcome={notice} testId="wizard-notice" />
    </Card>
  );
}

/** The selected channel's login, wizard and plug-in cards (editor position 4), with their dialogs. */
export function ChannelLoginCards({ ctx, plugins }: { ctx: ChannelsPageContext; plugins: ChannelPlugins }) {
  // Both logins live as long as the cards: leaving the page ends their polling.
  const feishu = useFeishuQrLogin(ctx);
  const weixin = useWeixinQrLogin(ctx, plugins);
  // The back end prepares the channel, then always fails with the command to run by hand.
  const wizard: Wizard = useAction(
    (_asked: Selection | null, type: WizardChannelType) => invoke_command("start_channel_login", { channelType: type }),
    { done: (answer) => answer, failed: (text, _asked, type) => failedWith(wizardTexts[type].failure)(text) },
  );
  // One start at a time on the whole page: a wizard's or a QR login's.
  const loginChannel = feishu.starting
    ? "feishu"
    : weixin.starting
      ? "openclaw-weixin"
      : wizard.busy
        ? (wizard.pending?.[1] ?? null)
        : null;
  const type = ctx.selectedChannel && ctx.typeDef ? ctx.selectedChannel.id : null;
  const pluginCard = (pluginType: "feishu" | "qqbot" | "openclaw-weixin" | "dingtalk") => (
    <PluginCard type={pluginType} ctx={ctx} plugins={plugins} loginChannel={loginChannel} />
  );
  const wizardProps = { ctx, wizard, loginChannel };

  let cards: ReactNode = null;
  if (type === "feishu") {
    cards = (
      <>
        <FeishuLoginCard plugins={plugins} login={feishu} loginChannel={loginChannel} />
        {pluginCard("feishu")}
      </>
    );
  } else if (type === "qqbot") {
    cards = (
      <>
        <WizardCard
          key="qqbot"
          {...wizardProps}
          type="qqbot"
          title="配置向导"
          icon={Wand2}
          text={
            <>
              上游 QQ Bot 推荐先安装插件，再通过 <code>openclaw channels add --channel qqbot</code> 走交互式向导，填写
              AppID / AppSecret。
            </>
          }
          idle="打开配置向导"
          busy="启动中..."
          blocked={plugins.install.qqbot.busy}
        />
        {pluginCard("qqbot")}
      </>
    );
  } else if (type === "openclaw-weixin") {
    cards = (
      <>
        <WeixinLoginCard plugins={plugins} login={weixin} loginChannel={loginChannel} />
        {pluginCard("openclaw-weixin")}
      </>
    );
  } else if (type === "whatsapp") {
    cards = (
      <WizardCard
        key="whatsapp"
        {...wizardProps}
        type="whatsapp"
        title="扫码登录"
        icon={QrIcon}
        text="WhatsApp 凭证通过扫码建立，本页不直接编辑登录态。点击下方按钮后，在弹出的终端中扫描二维码即可。"
        idle="开始扫码登录"
        busy="等待扫码中..."
      />
    );
  } else if (type === "dingtalk") {
    cards = (
      <>
        <WizardCard
          key="dingtalk"
          {...wizardProps}
          type="dingtalk"
          title="社区插件配置向导"
          icon={Wand2}
          text={
            <>
              钉钉在上游主线中以社区插件形式提供，当前采用 <code>{DINGTALK_PLUGIN_PACKAGE}</code>
              。点击后会在新终端中先安装插件，再打开 <code>openclaw channels add --channel dingtalk</code>{" "}
              交互式配置向导。
            </>
          }
          idle="打开配置向导"
          busy="启动中..."
          blocked={plugins.install.dingtalk.busy}
        />
        {pluginCard("dingtalk")}
      </>
    );
  }

  return (
    <>
      {cards && <div className="space-y-4">{cards}</div>}
      <FeishuLoginDialog ctx={ctx} login={feishu} />
      <WeixinLoginDialog login={weixin} />
    </>
  );
}

/**
 * The pairing approval; renders nothing unless pairing applies. "account" sits in the
 * selected account's panel, "channel" in the place of the account card.
 */
export function PairingPanel(props: { ctx: ChannelsPageContext; scope: "account" | "channel" }) {
  return <PairingApproval ctx={props.ctx} scope={props.scope} />;
}
