// The Feishu/Lark login card and its QR dialog.

import { Loader2, QrCode as QrIcon } from "lucide-react";
import { Button } from "../../../frame/Button";
import { Input } from "../../../frame/Input";
import { Modal } from "../../../frame/Modal";
import { Select } from "../../../frame/Select";
import { Card, CardHeader } from "../../../frame/ui/Card";
import { Field } from "../../../frame/ui/Field";
import { ChannelNotice } from "../ChannelNotice";
import type { ChannelsPageContext } from "../pageContext";
import type { ChannelPlugins } from "./types";
import { NEW_FEISHU_ACCOUNT } from "./loginRules";
import { InfoBox } from "./LoginParts";
import { QrCode } from "./QrCode";
import type { FeishuQrLogin } from "./useFeishuQrLogin";

export function FeishuLoginCard({
  plugins,
  login,
  loginChannel,
}: {
  plugins: ChannelPlugins;
  login: FeishuQrLogin;
  loginChannel: string | null;
}) {
  const starting = loginChannel === "feishu";
  return (
    <Card titleId="feishu-login-card">
      <CardHeader
        id="feishu-login-card"
        title="扫码登录"
        icon={QrIcon}
        description={
          <>
            扫码成功后会自动把生成的 <code>appId</code> / <code>appSecret</code> 写回当前机器的{" "}
            <code>openclaw.json</code>。
          </>
        }
        actions={
          <Button
            className="shrink-0"
            disabled={loginChannel !== null || plugins.install.feishu.busy || login.polling}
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

export function FeishuLoginDialog({ ctx, login }: { ctx: ChannelsPageContext; login: FeishuQrLogin }) {
  const { session } = login;
  return (
    <Modal
      isOpen={session !== null}
      onClose={login.close}
      title="飞书扫码登录"
      panelClassName="max-w-3xl!"
      footer={
        <Button variant="secondary" onClick={login.close}>
          关闭
        </Button>
      }
    >
      {session && (
        <div className="space-y-4">
          <p className="text-sm text-[var(--text-secondary)]">
            请使用飞书 / Lark 手机 App 扫描下方二维码。你可以在等待手机确认时直接关闭弹窗，稍后重新发起即可。
          </p>
          <div className="space-y-3 rounded-xl border border-[var(--border-secondary)] p-4">
            <Field label="扫码成功后写入到">
              {({ id }) => (
                <Select
                  id={id}
                  className="w-full"
                  value={login.target}
                  onChange={(event) => login.setTarget(event.target.value)}
                >
                  {ctx.accounts.map((account) => (
                    <option key={account.id} value={account.id}>
                      {`覆盖已有账号: ${account.values.name?.trim() || account.id} (${account.id})`}
                    </option>
                  ))}
                  <option value={NEW_FEISHU_ACCOUNT}>创建新账号</option>
                </Select>
              )}
            </Field>
            {login.target === NEW_FEISHU_ACCOUNT && (
              <div className="grid gap-3 sm:grid-cols-2">
                <Field label="新账号 ID" hint="将自动标准化为小写英文、数字、下划线或短横线。">
                  {({ id, describedBy }) => (
                    <Input
                      id={id}
                      aria-describedby={describedBy}
                      placeholder="例如 main、sales、support"
                      value={login.newAccountId}
                      onChange={(event) => login.setNewAccountId(event.target.value)}
                    />
                  )}
                </Field>
                <Field label="显示名称">
                  {({ id }) => (
                    <Input
                      id={id}
                      placeholder="例如 海外客服号"
                      value={login.newAccountName}
                      onChange={(event) => login.setNewAccountName(event.target.value)}
                    />
                  )}
                </Field>
              </div>
            )}
          </div>
          <div className="grid gap-4 sm:grid-cols-[auto_1fr]">
            <div className="flex justify-center">
              <QrCode text={session.qr_url} label="飞书扫码二维码" />
            </div>
            <div className="min-w-0 space-y-3">
              <InfoBox label="用户码">{session.user_code}</InfoBox>
              <InfoBox label="状态">{login.polling ? "等待手机确认..." : "二维码已生成"}</InfoBox>
            </div>
          </div>
          {/* The status box says how the login goes; the dialog adds only what went wrong. */}
          <ChannelNotice outcome={login.notice?.tone === "error" ? login.notice : null} />
        </div>
      )}
    </Modal>
  );
}
