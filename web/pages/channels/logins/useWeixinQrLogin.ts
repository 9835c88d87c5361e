// The WeChat QR login: the back end's login helper answers a code, the page
// polls the session (every 1.5 s while the phone asks for its digits, else
// every 3 s), takes the digits when asked, and names the new account.

import { useState } from "react";
import { invoke_command } from "../../../lib/api";
import { errorText } from "../../../lib/errorText";
import type { WeixinQrSession, WeixinQrStartResult } from "../../../lib/types";
import { type Outcome, useAction } from "../../../lib/useAction";
import { usePoll } from "../../../lib/usePoll";
import { failedWith, noticeOutcome, outcomeIn, type PlacedOutcome, placedIn, type Selection } from "../notice";
import type { ChannelsPageContext } from "../pageContext";
import { weixinStartFailure } from "./loginRules";
import type { ChannelPlugins } from "./types";

export const WEIXIN_FIRST_POLL_MS = 1500;
export const WEIXIN_CODE_POLL_MS = 1500;
export const WEIXIN_POLL_MS = 3000;

export interface WeixinQrLogin {
  session: WeixinQrStartResult | null;
  preparing: boolean;
  /** Why the last start gave no code; the dialog stays open with it and offers 重试. */
  failure: { title: string; reason: string } | null;
  starting: boolean;
  polling: boolean;
  statusText: string;
  /** What the start, the digits or the polling last said, for the card and the dialog. */
  notice: Outcome | null;
  verifyCode: string;
  setVerifyCode: (code: string) => void;
  verifyCodeWanted: boolean;
  submittingCode: boolean;
  success: { message: string; accountId: string | null } | null;
  displayName: string;
  setDisplayName: (name: string) => void;
  start: () => void;
  submitCode: () => void;
  close: () => void;
}

export function useWeixinQrLogin(ctx: ChannelsPageContext, plugins: ChannelPlugins): WeixinQrLogin {
  const [session, setSession] = useState<WeixinQrStartResult | null>(null);
  const [preparing, setPreparing] = useState(false);
  const [failure, setFailure] = useState<WeixinQrLogin["failure"]>(null);
  const [statusText, setStatusText] = useState("二维码已生成");
  const [verifyCode, setVerifyCode] = useState("");
  const [verifyCodeWanted, setVerifyCodeWanted] = useState(false);
  const [success, setSuccess] = useState<WeixinQrLogin["success"]>(null);
  const [displayName, setDisplayName] = useState("");
  const [polled, setPolled] = useState<PlacedOutcome | null>(null);

  const isWeixin = ctx.selectedChannel?.id === "openclaw-weixin";
  const [wasWeixin, setWasWeixin] = useState(isWeixin);
  if (wasWeixin !== isWeixin) {
    setWasWeixin(isWeixin);
    if (isWeixin) setDisplayName("");
  }

  const say = (outcome: Outcome, selection = ctx.selection) => setPolled({ selection, outcome });

  const submit = useAction(
    async (_asked: Selection | null, sessionKey: string, code: string) => {
      setPolled(null);
      return code === "" ? null : invoke_command("submit_weixin_qr_verify_code", { sessionKey, verifyCode: code });
    },
    {
      done: (answer) => {
        if (answer === null) return noticeOutcome(false, "请输入手机微信上显示的数字后再提交。");
        setStatusText(answer);
        setVerifyCodeWanted(false);
        setVerifyCode("");
        return answer;
      },
      failed: failedWith("提交微信验证码失败"),
    },
  );

  const start = useAction(
    async (_asked: Selection | null, name: string) => {
      setPolled(null);
      submit.clearOutcome();
      setPreparing(true);
      setFailure(null);
      setSession(null);
      setSuccess(null);
      setVerifyCode("");
      setVerifyCodeWanted(false);
      setStatusText("正在生成二维码，首次可能需要几秒...");
      return invoke_command("start_weixin_qr_login", { accountName: name === "" ? undefined : name });
    },
    {
      done: (answer) => {
        setSession(answer);
        setStatusText("请使用手机微信扫描二维码，并在手机上确认登录。");
        plugins.check("openclaw-weixin");
        return answer.message || "二维码已生成，请直接在当前页面使用手机微信扫码。";
      },
      failed: (text) => {
        setFailure(weixinStartFailure(text));
        return failedWith("生成微信二维码失败")(text);
      },
    },
  );

  // The phone has confirmed: the helper finishes on its own, so nothing is left
  // for a close to cancel. A closed dialog does not stop the rest: the account
  // is connected, so the list is read again and the card says so.
  const finish = async (answer: WeixinQrSession) => {
    setSuccess({ message: answer.message, accountId: answer.account_id });
    setSession(null);
    setVerifyCode("");
    const name = displayName.trim();
    let nameError: string | null = null;
    if (answer.account_id && name !== "") {
      await invoke_command("set_weixin_account_display_name", {
        accountId: answer.account_id,
        accountName: name,
      }).catch((error: unknown) => {
        nameError = errorText(error);
      });
    }
    const list = await ctx.reloadChannels();
    const shown = ctx.selectChannel("openclaw-weixin", list);
    say(
      nameError === null
        ? noticeOutcome(true, answer.message)
        : noticeOutcome(false, "微信已绑定成功，但显示名称保存失败", nameError),
      shown,
    );
  };

  const polling = usePoll(
    async (signal) => {
      if (!session) return null;
      let answer;
      try {
        answer = await invoke_command("poll_weixin_qr_login", { sessionKey: session.session_key });
      } catch (error) {
        if (signal.aborted) return null;
        setVerifyCodeWanted(false);
        say(noticeOutcome(false, "轮询微信扫码状态失败", errorText(error)));
        return null;
      }
      if (signal.aborted) return null;
      const newCode = answer.qr_url && answer.qr_url !== session.qr_url ? answer.qr_url : null;
      // A new code is a new session for the poll: it starts again from its first wait.
      if (newCode) setSession({ ...session, qr_url: newCode });
      setStatusText(answer.message);
      setVerifyCodeWanted(answer.requires_verify_code);
      if (answer.status === "success") {
        setVerifyCodeWanted(false);
        void finish(answer);
        return null;
      }
      if (answer.status === "error") {
        setVerifyCodeWanted(false);
        say(noticeOutcome(false, answer.message));
        return null;
      }
      if (newCode) return null;
      return answer.requires_verify_code ? WEIXIN_CODE_POLL_MS : WEIXIN_POLL_MS;
    },
    { active: session !== null, first: WEIXIN_FIRST_POLL_MS, deps: [session] },
  );

  return {
    session,
    preparing,
    failure: preparing && session === null ? failure : null,
    starting: start.busy,
    polling,
    statusText,
    notice: placedIn(polled, ctx.selection) ?? outcomeIn(submit, ctx.selection) ?? outcomeIn(start, ctx.selection),
    verifyCode,
    setVerifyCode,
    verifyCodeWanted,
    submittingCode: submit.busy,
    success,
    displayName,
    setDisplayName,
    start: () => void start.run(ctx.selection, displayName.trim()),
    submitCode: () => {
      if (session) void submit.run(ctx.selection, session.session_key, verifyCode.trim());
    },
    close: () => {
      setPreparing(false);
      setFailure(null);
      setSession(null);
      setSuccess(null);
      setVerifyCode("");
      setVerifyCodeWanted(false);
      setDisplayName("");
      if (session) {
        invoke_command("cancel_weixin_qr_login", { sessionKey: session.session_key }).catch((error: unknown) =>
          console.error("取消微信二维码会话失败:", error),
        );
      }
    },
  };
}
