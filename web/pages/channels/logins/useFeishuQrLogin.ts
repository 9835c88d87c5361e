// The Feishu/Lark QR login: a start that answers the registration's code, then
// polls every max(interval, 3) seconds until the phone confirms, the code
// expires or a poll fails. The back end writes the new app into the chosen
// account on success.

import { useCallback, useEffect, useRef, useState } from "react";
import { invoke_command } from "../../../lib/api";
import { errorText } from "../../../lib/errorText";
import type { FeishuQrStartResult } from "../../../lib/types";
import { nextFreeAccountId } from "../accounts";
import type { ChannelsPageContext } from "../pageContext";
import type { ChannelPlugins } from "./types";
import { feishuPollSeconds, feishuWriteAccountId, NEW_FEISHU_ACCOUNT } from "./loginRules";

export const FEISHU_ACCOUNT_MISSING = "请选择要写入的飞书账号，或填写新的账号 ID。";
export const FEISHU_QR_EXPIRED = "飞书二维码已过期，请重新生成。";

export interface FeishuQrLogin {
  session: FeishuQrStartResult | null;
  polling: boolean;
  target: string;
  setTarget: (target: string) => void;
  newAccountId: string;
  setNewAccountId: (id: string) => void;
  newAccountName: string;
  setNewAccountName: (name: string) => void;
  start: () => Promise<void>;
  close: () => void;
}

export function useFeishuQrLogin(ctx: ChannelsPageContext, plugins: ChannelPlugins): FeishuQrLogin {
  const [session, setSession] = useState<FeishuQrStartResult | null>(null);
  const [polling, setPolling] = useState(false);
  const [target, setTarget] = useState(NEW_FEISHU_ACCOUNT);
  const [newAccountId, setNewAccountId] = useState("");
  const [newAccountName, setNewAccountName] = useState("");
  const latest = useRef({ ctx, plugins });
  useEffect(() => {
    latest.current = { ctx, plugins };
  });

  // A changed account list (any edit of a Feishu account included) starts the
  // choice afresh: a new account under the next free id.
  const isFeishu = ctx.selectedChannel?.id === "feishu";
  const accountKey = isFeishu ? JSON.stringify(ctx.accounts) : null;
  const [targetFor, setTargetFor] = useState<string | null>(null);
  if (accountKey !== targetFor) {
    setTargetFor(accountKey);
    if (isFeishu) {
      setTarget(NEW_FEISHU_ACCOUNT);
      setNewAccountId(nextFreeAccountId(ctx.accounts.map((account) => account.id)));
    }
  }

  const accountId = feishuWriteAccountId(target, newAccountId);

  const start = useCallback(async () => {
    const { ctx } = latest.current;
    if (accountId === "") {
      ctx.setNotice({ success: false, message: FEISHU_ACCOUNT_MISSING });
      return;
    }
    ctx.setLoginChannel("feishu");
    ctx.setNotice(null);
    try {
      const answer = await invoke_command("start_feishu_qr_login");
      // The account choice is built from the selected channel's accounts: a
      // start answered after the user picked another channel is dropped.
      if (latest.current.ctx.selectedChannel?.id !== "feishu") {
        setSession(null);
        return;
      }
      setSession(answer);
      ctx.setNotice({ success: true, message: "二维码已生成，请直接在当前页面用飞书 / Lark 手机 App 扫码。" });
    } catch (error) {
      ctx.setNotice({ success: false, message: "生成飞书二维码失败", error: errorText(error) });
    } finally {
      ctx.setLoginChannel(null);
    }
  }, [accountId]);

  // One run per session and target: its own timer and cancelled mark, both
  // ended on a restart, a close or when the page goes away.
  useEffect(() => {
    if (!session) return;
    const accountId = feishuWriteAccountId(target, newAccountId);
    const accountName = target === NEW_FEISHU_ACCOUNT && newAccountName.trim() !== "" ? newAccountName.trim() : null;
    if (accountId === "") {
      // Polling without an account would spend a confirmed registration on a
      // write the back end refuses; wait until an account is chosen.
      latest.current.ctx.setNotice({ success: false, message: FEISHU_ACCOUNT_MISSING });
      return;
    }
    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const deadline = Date.now() + session.expire_in * 1000;
    const wait = feishuPollSeconds(session.interval) * 1000;

    const poll = async () => {
      timer = undefined;
      const { ctx, plugins } = latest.current;
      if (Date.now() >= deadline) {
        setPolling(false);
        ctx.setNotice({ success: false, message: FEISHU_QR_EXPIRED });
        return;
      }
      setPolling(true);
      let answer;
      try {
        answer = await invoke_command("poll_feishu_qr_login", {
          deviceCode: session.device_code,
          domain: session.domain,
          accountId,
          accountName: accountName ?? undefined,
        });
      } catch (error) {
        if (cancelled) return;
        setPolling(false);
        ctx.setNotice({ success: false, message: "轮询飞书扫码状态失败", error: errorText(error) });
        return;
      }
      if (cancelled) return;
      if (answer.status === "success") {
        setPolling(false);
        setSession(null);
        const list = await ctx.reloadChannels();
        latest.current.ctx.selectChannel("feishu", list);
        await plugins.check("feishu");
        latest.current.ctx.setNotice({ success: true, message: answer.message });
        return;
      }
      if (answer.status === "denied" || answer.status === "expired" || answer.status === "error") {
        setPolling(false);
        ctx.setNotice({ success: false, message: answer.message });
        return;
      }
      timer = setTimeout(() => void poll(), wait);
    };

    timer = setTimeout(() => void poll(), wait);
    return () => {
      cancelled = true;
      if (timer !== undefined) clearTimeout(timer);
      setPolling(false);
    };
  }, [session, target, newAccountId, newAccountName]);

  const close = useCallback(() => setSession(null), []);

  return {
    session,
    polling,
    target,
    setTarget,
    newAccountId,
    setNewAccountId,
    newAccountName,
    setNewAccountName,
    start,
    close,
  };
}
