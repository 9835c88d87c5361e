// The WeChat login card and its QR dialog.

import { CheckCircle2, Loader2, QrCode as QrIcon, RotateCw, WifiOff, XCircle } from "lucide-react";
import { Button } from "../../../frame/Button";
import { Input } from "../../../frame/Input";
import { Modal } from "../../../frame/Modal";
import { Card, CardHeader } from "../../../frame/ui/Card";
import { Field } from "../../../frame/ui/Field";
import { ChannelNotice } from "../ChannelNotice";
import type { ChannelPlugins } from "./types";
import { InfoBox } from "./LoginParts";
import { installRefusal, WEIXIN_UNREACHABLE } from "./loginRules";
import { QrCode } from "./QrCode";
import type { WeixinQrLogin } from "./useWeixinQrLogin";

export function WeixinLoginCard({
  plugins,
  login,
  loginChannel,
}: {
  plugins: ChannelPlugins;
  login: WeixinQrLogin;
  loginChannel: string | null;
}) {
  const starting = loginChannel === "openclaw-weixin";
  // This OpenClaw cannot take the published plug-in: a login would have nothing to log in to.
  const install = plugins.install["openclaw-weixin"];
  const noPlugin = plugins.type === "openclaw-weixin" && installRefusal(plugins.status, install.outcome) !== null;
  return (
    <Card titleId="weixin-login-card">
      <CardHeader
        id="weixin-login-card"
        title="扫码登录"
        icon={QrIcon}
        description="点下面按钮直接扫码登录。微信账号只能扫码新增；旧账号不用了直接删掉就行。"
        actions={
          <Button
            className="shrink-0"
            disabled={loginChannel !== null || install.busy || login.polling || noPlugin}
            onClick={login.start}
          >
            {starting && <Loader2 size={15} className="animate-spin" />}
            {starting ? "生成中..." : login.session ? "重新生成二维码" : "开始扫码登录"}
          </Button>
        }
      />
      <ChannelNotice outcome={login.notice} testId="login-notice" />
    </Card>
  );
}

function WeixinSuccess({ success }: { success: NonNullable<WeixinQrLogin["success"]> }) {
  return (
    <div className="space-y-3">
      <div className="rounded-xl border border-green-200 bg-green-50 p-4 text-green-800 dark:border-green-500/30 dark:bg-green-500/10 dark:text-green-200">
        <div className="flex items-center gap-2 font-semibold">
          <CheckCircle2 size={18} />
          微信扫码登录成功
        </div>
        <p className="mt-2 text-sm">{success.message}</p>
        {success.accountId && <p className="mt-1 text-sm">当前登录账号：{success.accountId}</p>}
      </div>
      <p className="text-sm text-[var(--text-secondary)]">
        当前登录态已经写入插件状态目录。你可以直接关闭弹窗，继续在渠道页查看账号与插件状态。
      </p>
    </div>
  );
}

function WeixinSession({ login }: { login: WeixinQrLogin }) {
  const session = login.session!;
  return (
    <div className="space-y-4">
      <p className="text-sm text-[var(--text-secondary)]">
        用手机微信扫下面的二维码，按手机提示确认就行。如果手机上出现一串数字，再回到这里输入。
      </p>
      <div className="rounded-xl border border-[var(--border-secondary)] p-4">
        <Field label="显示名称" hint="已经绑定过的微信，再扫也不会新增账号。不需要的旧账号，之后直接删掉就可以。">
          {({ id, describedBy }) => (
            <Input
              id={id}
              aria-describedby={describedBy}
              placeholder="例如 客服微信"
              value={login.displayName}
              onChange={(event) => login.setDisplayName(event.target.value)}
            />
          )}
        </Field>
      </div>
      <div className="grid gap-4 sm:grid-cols-[auto_1fr]">
        <div className="flex justify-center">
          <QrCode text={session.qr_url} label="微信扫码二维码" />
        </div>
        <div className="min-w-0 space-y-3">
          <InfoBox label="会话 ID">{session.session_key}</InfoBox>
          <InfoBox label="当前状态">{login.polling || login.statusText ? login.statusText : "二维码已生成"}</InfoBox>
          {login.verifyCodeWanted ? (
            <div className="space-y-2 rounded-xl border border-amber-200 bg-amber-50 p-4 dark:border-amber-500/30 dark:bg-amber-500/10">
              <Field label="手机上显示的数字" hint="只有当手机微信明确提示你输入数字时才需要填写。">
                {({ id, describedBy }) => (
                  <div className="flex gap-2">
                    <Input
                      id={id}
                      aria-describedby={describedBy}
                      placeholder="请输入手机微信上的数字"
                      value={login.verifyCode}
                      onChange={(event) => login.setVerifyCode(event.target.value)}
                    />
                    <Button
                      className="shrink-0"
                      disabled={login.submittingCode || login.verifyCode.trim() === ""}
                      onClick={login.submitCode}
                    >
                      {login.submittingCode && <Loader2 size={15} className="animate-spin" />}
                      {login.submittingCode ? "提交中..." : "提交数字"}
                    </Button>
                  </div>
                )}
              </Field>
            </div>
          ) : (
            <p className="text-xs leading-5 text-[var(--text-tertiary)]">
              大多数微信扫码场景不需要输入数字。只有在手机微信明确提示输入配对数字时，页面才会显示输入框。
            </p>
          )}
        </div>
      </div>
    </div>
  );
}

function WeixinPreparing({ statusText }: { statusText: string }) {
  return (
    <div className="space-y-4">
      <p className="text-sm text-[var(--text-secondary)]">
        正在为你生成微信二维码。首次启动 helper、检查插件状态或唤起上游接口时，通常会有几秒准备时间。
      </p>
      <div className="flex h-80 flex-col items-center justify-center gap-3 rounded-xl border border-dashed border-[var(--border-primary)] text-sm text-[var(--text-secondary)]">
        <Loader2 size={28} className="animate-spin text-accent" />
        {statusText || "正在生成二维码..."}
      </div>
      <p className="text-xs text-[var(--text-tertiary)]">
        弹窗已经打开，只要二维码准备好就会直接显示在这里，不需要重复点击。
      </p>
    </div>
  );
}

// In place of the code: a start that got none says why and offers another try,
// with the dialog kept open so that the user sees it where the code would be.
function WeixinStartFailed({ login }: { login: WeixinQrLogin }) {
  const failure = login.failure!;
  const unreachable = failure.title === WEIXIN_UNREACHABLE;
  const Icon = unreachable ? WifiOff : XCircle;
  return (
    <div
      role="alert"
      className="flex min-h-80 flex-col items-center justify-center gap-3 rounded-xl border border-red-200 bg-red-50 p-6 text-center dark:border-red-500/30 dark:bg-red-500/10"
    >
      <Icon size={28} className="text-red-600 dark:text-red-400" />
      <div className="font-semibold text-red-800 dark:text-red-200">{failure.title}</div>
      <p className="max-w-xl text-sm break-all whitespace-pre-line text-red-700 dark:text-red-300">{failure.reason}</p>
      {unreachable && (
        <p className="text-xs text-[var(--text-tertiary)]">请检查本机网络或代理能否访问微信服务器，然后重试。</p>
      )}
      <Button disabled={login.starting} onClick={login.start}>
        <RotateCw size={15} />
        重试
      </Button>
    </div>
  );
}

export function WeixinLoginDialog({ login }: { login: WeixinQrLogin }) {
  return (
    <Modal
      isOpen={login.preparing || login.session !== null}
      onClose={login.close}
      title="微信扫码登录"
      panelClassName="max-w-3xl!"
      footer={
        <Button variant="secondary" onClick={login.close}>
          关闭
        </Button>
      }
    >
      <div className="space-y-4">
        {login.success ? (
          <WeixinSuccess success={login.success} />
        ) : login.session ? (
          <WeixinSession login={login} />
        ) : login.failure ? (
          <WeixinStartFailed login={login} />
        ) : (
          <WeixinPreparing statusText={login.statusText} />
        )}
        {/* The status box says how the login goes; the dialog adds only what went wrong. */}
        <ChannelNotice outcome={login.notice?.tone === "error" && !login.failure ? login.notice : null} />
      </div>
    </Modal>
  );
}
