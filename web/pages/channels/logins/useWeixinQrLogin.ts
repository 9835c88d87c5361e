// The WeChat QR login: the back end's login helper answers a code, the page
// polls the session (every 1.5 s while the phone asks for its digits, else
// every 3 s), takes the digits when asked, and names the new account.

import { useCallback, useEffect, useRef, useState } from "react";
import { invoke_command } from "../../../lib/api";
import { errorText } from "../../../lib/errorText";
import type { WeixinQrStartResult } from "../../../lib/types";
import type { ChannelsPageContext } from "../pageContext";
import type { ChannelPlugins } from "./types";

export const WEIXIN_FIRST_POLL_MS = 1500;
export const WEIXIN_CODE_POLL_MS = 1500;
export const WEIXIN_POLL_MS = 3000;

export interface WeixinQrLogin {
  session: WeixinQrStartResult | null;
  preparing: boolean;
  polling: boolean;
  statusText: string;
  verifyCode: string;
  setVerifyCode: (code: string) => void;
  verifyCodeWanted: boolean;
  submittingCode: boolean;
  success: { message: string; accountId: string | null } | null;
  displayName: string;
  setDisplayName: (name: string) => void;
  start: () => Promise<void>;
  submitCode: () => Promise<void>;
  close: () => void;
}

export function useWeixinQrLogin(ctx: ChannelsPageContext, plugins: ChannelPlugins): WeixinQrLogin {
  const [session, setSession] = useState<WeixinQrStartResult | null>(null);
  const [preparing, setPreparing] = useState(false);
  const [polling, setPolling] = useState(false);
  const [statusText, setStatusText] = useState("二维码已生成");
  const [verifyCode, setVerifyCode] = useState("");
  const [verifyCodeWanted, setVerifyCodeWanted] = useState(false);
  const [submittingCode, setSubmittingCode] = useState(false);
  const [success, setSuccess] = useState<WeixinQrLogin["success"]>(null);
  const [displayName, setDisplayName] = useState("");
  const latest = useRef({ ctx, plugins, displayName, session });
  useEffect(() => {
    latest.current = { ctx, plugins, displayName, session };
  });
  // The helper session that a close still has to cancel: none once the phone
  // has confirmed, as the helper then finishes on its own.
  const liveKey = useRef<string | null>(null);
  // Set when the page goes away: the end of a success run checks it after each
  // wait. A closed dialog does not stop it: the account is connected, so the
  // list is read again and the notice says so.
  const left = useRef(false);
  useEffect(
    () => () => {
      left.current = true;
    },
    [],
  );

  const isWeixin = ctx.selectedChannel?.id === "openclaw-weixin";
  const [wasWeixin, setWasWeixin] = useState(isWeixin);
  if (wasWeixin !== isWeixin) {
    setWasWeixin(isWeixin);
    if (isWeixin) setDisplayName("");
  }

  const start = useCallback(async () => {
    const { ctx, displayName } = latest.current;
    ctx.setLoginChannel("openclaw-weixin");
    ctx.setNotice(null);
    setPreparing(true);
    setSession(null);
    setSuccess(null);
    setVerifyCode("");
    setVerifyCodeWanted(false);
    setStatusText("正在生成二维码，首次可能需要几秒...");
    try {
      const name = displayName.trim();
      const answer = await invoke_command("start_weixin_qr_login", { accountName: name === "" ? undefined : name });
      liveKey.current = answer.session_key;
      setSession(answer);
      setStatusText("请使用手机微信扫描二维码，并在手机上确认登录。");
      latest.current.ctx.setNotice({
        success: true,
        message: answer.message || "二维码已生成，请直接在当前页面使用手机微信扫码。",
      });
      void latest.current.plugins.check("openclaw-weixin");
    } catch (error) {
      setPreparing(false);
      latest.current.ctx.setNotice({ success: false, message: "生成微信二维码失败", error: errorText(error) });
    } finally {
      latest.current.ctx.setLoginChannel(null);
    }
  }, []);

  // One run per session: its own timer and cancelled mark, both ended when the
  // session changes or ends and when the page goes away.
  useEffect(() => {
    if (!session) return;
    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;

    const poll = async () => {
      timer = undefined;
      setPolling(true);
      let answer;
      try {
        answer = await invoke_command("poll_weixin_qr_login", { sessionKey: session.session_key });
      } catch (error) {
        if (cancelled) return;
        setPolling(false);
        setVerifyCodeWanted(false);
        latest.current.ctx.setNotice({ success: false, message: "轮询微信扫码状态失败", error: errorText(error) });
        return;
      }
      if (cancelled) return;
      const newCode = answer.qr_url && answer.qr_url !== session.qr_url ? answer.qr_url : null;
      // A new code is a new session for the poll: it starts again on its own.
      if (newCode) setSession({ ...session, qr_url: newCode });
      setStatusText(answer.message);
      setVerifyCodeWanted(answer.requires_verify_code);

      if (answer.status === "success") {
        liveKey.current = null;
        const closed = () => left.current;
        setPolling(false);
        setVerifyCodeWanted(false);
        const name = latest.current.displayName.trim();
        let nameError: string | null = null;
        if (answer.account_id && name !== "") {
          try {
            await invoke_command("set_weixin_account_display_name", {
              accountId: answer.account_id,
              accountName: name,
            });
          } catch (error) {
            nameError = errorText(error);
          }
          if (closed()) return;
        }
        setSuccess({ message: answer.message, accountId: answer.account_id });
        setSession(null);
        setVerifyCode("");
        setStatusText(answer.message);
        const list = await latest.current.ctx.reloadChannels();
        if (closed()) return;
        latest.current.ctx.selectChannel("openclaw-weixin", list);
        await latest.current.plugins.check("openclaw-weixin");
        if (closed()) return;
        latest.current.ctx.setNotice(
          nameError === null
            ? { success: true, message: answer.message }
            : { success: false, message: "微信已绑定成功，但显示名称保存失败", error: nameError },
        );
        return;
      }
      if (answer.status === "error") {
        setPolling(false);
        setVerifyCodeWanted(false);
        latest.current.ctx.setNotice({ success: false, message: answer.message });
        return;
      }
      if (newCode) return;
      timer = setTimeout(() => void poll(), answer.requires_verify_code ? WEIXIN_CODE_POLL_MS : WEIXIN_POLL_MS);
    };

    timer = setTimeout(() => void poll(), WEIXIN_FIRST_POLL_MS);
    return () => {
      cancelled = true;
      if (timer !== undefined) clearTimeout(timer);
      setPolling(false);
    };
  }, [session]);

  const submitCode = useCallback(async () => {
    const { ctx, session } = latest.current;
    if (!session) return;
    const code = verifyCode.trim();
    if (code === "") {
      ctx.setNotice({ success: false, message: "请输入手机微信上显示的数字后再提交。" });
      return;
    }
    setSubmittingCode(true);
    try {
      const answer = await invoke_command("submit_weixin_qr_verify_code", {
        sessionKey: session.session_key,
        verifyCode: code,
      });
      setStatusText(answer);
      setVerifyCodeWanted(false);
      setVerifyCode("");
      latest.current.ctx.setNotice({ success: true, message: answer });
    } catch (error) {
      latest.current.ctx.setNotice({ success: false, message: "提交微信验证码失败", error: errorText(error) });
    } finally {
      setSubmittingCode(false);
    }
  }, [verifyCode]);

  const close = useCallback(() => {
    const key = liveKey.current;
    liveKey.current = null;
    setPreparing(false);
    setSession(null);
    setSuccess(null);
    setVerifyCode("");
    setVerifyCodeWanted(false);
    setDisplayName("");
    if (key) {
      invoke_command("cancel_weixin_qr_login", { sessionKey: key }).catch((error: unknown) =>
        console.error("取消微信二维码会话失败:", error),
      );
    }
  }, []);

  return {
    session,
    preparing,
    polling,
    statusText,
    setVerifyCode,
    verifyCode,
    verifyCodeWanted,
    submittingCode,
    success,
    displayName,
    setDisplayName,
    start,
    submitCode,
    close,
  };
}
