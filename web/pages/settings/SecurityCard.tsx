// "安全设置": the tool switches, the web access mode with its token, and the
// execution approval level.

import { Eye, EyeOff, RefreshCw, ShieldCheck } from "lucide-react";
import { useState } from "react";
import { Input } from "../../frame/Input";
import { Select } from "../../frame/Select";
import { Card, CardHeader } from "../../frame/ui/Card";
import { CodeText } from "../../frame/ui/CodeText";
import { Field } from "../../frame/ui/Field";
import { Outcome } from "../../frame/ui/Outcome";
import { SettingRow, SettingSwitch } from "./parts";
import type { AccessMode, ExecSecurity, SettingsGroups } from "./settingsModel";
import type { SettingsState } from "./useSettings";

// A save reaches the running gateway by itself (OpenClaw's reload, or a restart
// where it will not reload): the notes ask for no restart by hand.
export const LAN_NOTICE =
  "现在你开启了局域网访问，建议把访问口令一起带上；留空时系统会自动帮你生成一个。右上角“复制访问链接”会优先生成可分享的局域网地址。";
export const LOCAL_NOTICE =
  "如果只是你自己在这台电脑上用，访问口令可以先留空；以后想给其他设备打开时，再补上口令更稳妥。";

export function SecurityCard({ state, groups }: { state: SettingsState; groups: SettingsGroups }) {
  const security = groups.security;
  const [tokenVisible, setTokenVisible] = useState(false);
  const lan = security.gatewayAccessMode === "0.0.0.0";
  const iconButton =
    "inline-flex h-10 w-10 shrink-0 items-center justify-center rounded-lg border border-[var(--border-primary)] text-[var(--text-secondary)] hover:bg-[var(--bg-card-hover)] disabled:cursor-not-allowed disabled:opacity-50";
  return (
    <Card titleId="settings-security">
      <CardHeader id="settings-security" title="安全设置" icon={ShieldCheck} />
      <div className="divide-y divide-[var(--border-secondary)]">
        <SettingRow
          title="文件写入 (Write Files)"
          description="允许 AI 通过补丁写入工作区文件。对应 `tools.exec.applyPatch.enabled`。"
          outcome={<Outcome of={state.writeFiles} compact />}
        >
          <SettingSwitch
            label="文件写入 (Write Files)"
            checked={security.writeFilesEnabled}
            onChange={() => void state.writeFiles.run(!security.writeFilesEnabled)}
          />
        </SettingRow>
        <SettingRow
          title="网络访问 (Outbound Network)"
          description="允许 AI 读取网页内容。对应 `tools.web.fetch.enabled`。搜索工具默认保留关闭。"
          outcome={<Outcome of={state.outboundNetwork} compact />}
        >
          <SettingSwitch
            label="网络访问 (Outbound Network)"
            checked={security.outboundNetworkEnabled}
            onChange={() => void state.outboundNetwork.run(!security.outboundNetworkEnabled)}
          />
        </SettingRow>
        <SettingRow
          title="防止死循环 (Loop Detection)"
          description="启用 OpenClaw 平台级循环检测，对应 `tools.loopDetection.enabled`。同时会写入全局 `agents.defaults.params.extra_body`，为兼容 OpenAI 的模型附加 `frequency_penalty=0.5` 和 `presence_penalty=0.3`，现有阈值和 detectors 配置会保留。"
          outcome={<Outcome of={state.loopDetection} compact />}
        >
          <SettingSwitch
            label="防止死循环 (Loop Detection)"
            checked={security.loopDetectionEnabled}
            onChange={() => void state.loopDetection.run(!security.loopDetectionEnabled)}
          />
        </SettingRow>
      </div>

      <div className="mt-2 space-y-5 border-t border-[var(--border-secondary)] pt-5">
        <Field
          label="网页访问方式"
          hint="如果你只自己用，选第一项就够了；只有想让手机或其他电脑访问时，再切到局域网访问。开启后，右上角“复制访问链接”会自动换成当前机器的局域网 IP。"
        >
          {({ id, describedBy }) => (
            <>
              <Select
                id={id}
                aria-describedby={describedBy}
                className="w-full"
                value={security.gatewayAccessMode}
                onChange={(event) => void state.accessMode.run(event.target.value as AccessMode)}
              >
                <option value="127.0.0.1">只在这台电脑上打开 (127.0.0.1)</option>
                <option value="0.0.0.0">允许同一网络里的设备打开 (监听 0.0.0.0)</option>
              </Select>
              <Outcome of={state.accessMode} compact />
            </>
          )}
        </Field>

        <Field label="访问口令 (Gateway 网关令牌)">
          {({ id }) => (
            <>
              <div className="flex gap-2">
                <Input
                  id={id}
                  type={tokenVisible ? "text" : "password"}
                  className="font-mono"
                  autoComplete="off"
                  placeholder={lan ? "留空会自动生成" : "只在本机使用时可以留空"}
                  value={security.gatewayToken}
                  onChange={(event) => state.typeToken(event.target.value)}
                  onBlur={() => void state.token.run(security.gatewayToken)}
                />
                <button
                  type="button"
                  className={iconButton}
                  title={tokenVisible ? "隐藏口令" : "显示口令"}
                  aria-label={tokenVisible ? "隐藏口令" : "显示口令"}
                  onClick={() => setTokenVisible((visible) => !visible)}
                >
                  {tokenVisible ? <EyeOff size={16} /> : <Eye size={16} />}
                </button>
                <button
                  type="button"
                  className={iconButton}
                  title="生成新口令"
                  aria-label="生成新口令"
                  disabled={state.generateToken.busy}
                  onClick={() => void state.generateToken.run()}
                >
                  <RefreshCw size={16} className={state.generateToken.busy ? "animate-spin" : undefined} />
                </button>
              </div>
              <Outcome of={state.generateToken} compact />
              <Outcome of={state.token} compact />
            </>
          )}
        </Field>

        <div
          className={`rounded-lg border px-3 py-2 text-xs leading-5 ${
            lan
              ? "border-amber-200 bg-amber-50 text-amber-800 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-200"
              : "border-green-200 bg-green-50 text-green-700 dark:border-green-500/30 dark:bg-green-500/10 dark:text-green-300"
          }`}
          data-testid="settings-access-notice"
        >
          {lan ? LAN_NOTICE : LOCAL_NOTICE}
        </div>

        <Field
          label="执行审批级别"
          hint={
            <CodeText text="会写入 `tools.exec.security`。默认同时固定 `tools.exec.host = gateway`、`tools.exec.ask = on-miss`。" />
          }
        >
          {({ id, describedBy }) => (
            <>
              <Select
                id={id}
                aria-describedby={describedBy}
                className="w-full"
                value={security.execSecurity}
                onChange={(event) => void state.execSecurity.run(event.target.value as ExecSecurity)}
              >
                <option value="deny">deny - 禁止主机执行</option>
                <option value="allowlist">allowlist - 仅允许白名单命令</option>
                <option value="full">full - 完全放开执行</option>
              </Select>
              <Outcome of={state.execSecurity} compact />
            </>
          )}
        </Field>
      </div>

      <div className="mt-2 border-t border-[var(--border-secondary)]">
        <SettingRow
          title="apply_patch 限制在 Workspace 内"
          description="对应 `tools.exec.applyPatch.workspaceOnly`，开启后补丁写入会限制在工作空间目录内。"
          outcome={<Outcome of={state.workspaceOnly} compact />}
        >
          <SettingSwitch
            label="apply_patch 限制在 Workspace 内"
            checked={security.applyPatchWorkspaceOnly}
            onChange={() => void state.workspaceOnly.run(!security.applyPatchWorkspaceOnly)}
          />
        </SettingRow>
      </div>
    </Card>
  );
}
