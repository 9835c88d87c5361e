// The channel plug-ins (status, install, refresh), the credential test, the
// pairing approval, the wizard cards of QQ Bot, DingTalk and WhatsApp, and the
// Feishu/Lark and WeChat QR logins.

import { Loader2, type LucideIcon, QrCode as QrIcon, Wand2 } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "../../../frame/Button";
import { Card, CardHeader } from "../../../frame/ui/Card";
import { invoke_command } from "../../../lib/api";
import { errorText } from "../../../lib/errorText";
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

export function useChannelPlugins(): ChannelPlugins {
  return useChannelPluginState();
}

export function useCredentialTest(ctx: ChannelsPageContext): CredentialTest {
  return useCredentialTestState(ctx);
}

function WizardCard({
  ctx,
  type,
  title,
  icon,
  text,
  idle,
  busy,
  blocked = false,
}: {
  ctx: ChannelsPageContext;
  type: WizardChannelType;
  title: string;
  icon: LucideIcon;
  text: ReactNode;
  idle: string;
  busy: string;
  blocked?: boolean;
}) {
  const starting = ctx.loginChannel === type;
  const startWizard = async () => {
    ctx.setLoginChannel(type);
    ctx.setNotice({ success: true, message: wizardTexts[type].start });
    try {
      const answer = await invoke_command("start_channel_login", { channelType: type });
      ctx.setLoginChannel(null);
      ctx.setNotice({ success: true, message: answer });
    } catch (error) {
      // The back end prepares the channel, then names the command to run by hand.
      ctx.setLoginChannel(null);
      ctx.setNotice({ success: false, message: wizardTexts[type].failure, error: errorText(error) });
    }
  };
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
            disabled={ctx.loginChannel !== null || blocked}
            onClick={() => void startWizard()}
          >
            {starting && <Loader2 size={15} className="animate-spin" />}
            {starting ? busy : idle}
          </Button>
        }
      />
    </Card>
  );
}

/** The selected channel's login, wizard and plug-in cards (editor position 4), with their dialogs. */
export function ChannelLoginCards({ ctx, plugins }: { ctx: ChannelsPageContext; plugins: ChannelPlugins }) {
  // Both logins live as long as the cards: leaving the page ends their polling.
  const feishu = useFeishuQrLogin(ctx, plugins);
  const weixin = useWeixinQrLogin(ctx, plugins);
  const type = ctx.selectedChannel && ctx.typeDef ? ctx.selectedChannel.id : null;

  let cards: ReactNode = null;
  if (type === "feishu") {
    cards = (
      <>
        <FeishuLoginCard ctx={ctx} plugins={plugins} login={feishu} />
        <PluginCard type="feishu" ctx={ctx} plugins={plugins} />
      </>
    );
  } else if (type === "qqbot") {
    cards = (
      <>
        <WizardCard
          ctx={ctx}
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
          blocked={plugins.installing.qqbot ?? false}
        />
        <PluginCard type="qqbot" ctx={ctx} plugins={plugins} />
      </>
    );
  } else if (type === "openclaw-weixin") {
    cards = (
      <>
        <WeixinLoginCard ctx={ctx} plugins={plugins} login={weixin} />
        <PluginCard type="openclaw-weixin" ctx={ctx} plugins={plugins} />
      </>
    );
  } else if (type === "whatsapp") {
    cards = (
      <WizardCard
        ctx={ctx}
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
          ctx={ctx}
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
          blocked={plugins.installing.dingtalk ?? false}
        />
        <PluginCard type="dingtalk" ctx={ctx} plugins={plugins} />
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
