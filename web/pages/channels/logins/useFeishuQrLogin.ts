// The Feishu/Lark QR login: a start that answers the registration's code, then
// polls every max(interval, 3) seconds until the phone confirms, the code
// expires or a poll fails. The back end writes the new app into the chosen
// account on success.

import { useState } from "react";
import { invoke_command } from "../../../lib/api";
import { errorText } from "../../../lib/errorText";
import type { FeishuQrStartResult } from "../../../lib/types";
import { type Outcome, useAction } from "../../../lib/useAction";
import { usePoll } from "../../../lib/usePoll";
import { nextFreeAccountId } from "../accounts";
import { failedWith, noticeOutcome, outcomeIn, type PlacedOutcome, placedIn, type Selection } from "../notice";
import type { ChannelsPageContext } from "../pageContext";
import { feishuPollSeconds, feishuWriteAccountId, NEW_FEISHU_ACCOUNT } from "./loginRules";

export const FEISHU_ACCOUNT_MISSING = "请选择要写入的飞书账号，或填写新的账号 ID。";
export const FEISHU_QR_EXPIRED = "飞书二维码已过期，请重新生成。";

export interface FeishuQrLogin {
  session: FeishuQrStartResult | null;
  starting: boolean;
  polling: boolean;
  /** What the start or the polling last said, for the card and the dialog. */
  notice: Outcome | null;
  target: string;
  setTarget: (target: string) => void;
  newAccountId: string;
  setNewAccountId: (id: string) => void;
  newAccountName: string;
  setNewAccountName: (name: string) => void;
  start: () => void;
  close: () => void;
}

export function useFeishuQrLogin(ctx: ChannelsPageContext): FeishuQrLogin {
  const [session, setSession] = useState<FeishuQrStartResult | null>(null);
  // The code's end, counted from each start of the polling.
  const [deadline, setDeadline] = useState(0);
  const [target, setTarget] = useState(NEW_FEISHU_ACCOUNT);
  const [newAccountId, setNewAccountId] = useState("");
  const [newAccountName, setNewAccountName] = useState("");
  const [polled, setPolled] = useState<PlacedOutcome | null>(null);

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
  const accountName = target === NEW_FEISHU_ACCOUNT && newAccountName.trim() !== "" ? newAccountName.trim() : null;
  const restartClock = (from: FeishuQrStartResult | null) => {
    if (from) setDeadline(Date.now() + from.expire_in * 1000);
  };

  const start = useAction(
    async (_asked: Selection | null, accountId: string) => {
      setPolled(null);
      return accountId === "" ? null : invoke_command("start_feishu_qr_login");
    },
    {
      done: (answer) => {
        if (answer === null) return noticeOutcome(false, FEISHU_ACCOUNT_MISSING);
        // The account choice is built from the selected channel's accounts: a
        // start answered after the user picked another channel is dropped.
        if (ctx.selectedChannel?.id !== "feishu") {
          setSession(null);
          return undefined;
        }
        setSession(answer);
        restartClock(answer);
        return "二维码已生成，请直接在当前页面用飞书 / Lark 手机 App 扫码。";
      },
      failed: failedWith("生成飞书二维码失败"),
    },
  );

  const say = (outcome: Outcome, selection = ctx.selection) => setPolled({ selection, outcome });

  const finish = async (message: string) => {
    const list = await ctx.reloadChannels();
    say(noticeOutcome(true, message), ctx.selectChannel("feishu", list));
  };

  const wait = session ? feishuPollSeconds(session.interval) * 1000 : 0;
  const polling = usePoll(
    async (signal) => {
      if (!session) return null;
      if (Date.now() >= deadline) {
        say(noticeOutcome(false, FEISHU_QR_EXPIRED));
        return null;
      }
      let answer;
      try {
        answer = await invoke_command("poll_feishu_qr_login", {
          deviceCode: session.device_code,
          domain: session.domain,
          accountId,
          accountName: accountName ?? undefined,
        });
      } catch (error) {
        if (!signal.aborted) say(noticeOutcome(false, "轮询飞书扫码状态失败", errorText(error)));
        return null;
      }
      if (signal.aborted) return null;
      if (answer.status === "success") {
        setSession(null);
        void finish(answer.message);
        return null;
      }
      if (answer.status === "denied" || answer.status === "expired" || answer.status === "error") {
        say(noticeOutcome(false, answer.message));
        return null;
      }
      return wait;
    },
    // Polling without an account would spend a confirmed registration on a
    // write the back end refuses: it waits until an account is chosen.
    {
      active: session !== null && accountId !== "",
      first: wait,
      deps: [session, target, newAccountId, newAccountName],
    },
  );

  const waitingForAccount = session !== null && accountId === "";
  const notice = waitingForAccount
    ? noticeOutcome(false, FEISHU_ACCOUNT_MISSING)
    : (placedIn(polled, ctx.selection) ?? outcomeIn(start, ctx.selection));

  return {
    session,
    starting: start.busy,
    polling,
    notice,
    target,
    setTarget: (next) => {
      setTarget(next);
      restartClock(session);
    },
    newAccountId,
    setNewAccountId: (next) => {
      setNewAccountId(next);
      restartClock(session);
    },
    newAccountName,
    setNewAccountName: (next) => {
      setNewAccountName(next);
      restartClock(session);
    },
    start: () => void start.run(ctx.selection, accountId),
    close: () => setSession(null),
  };
}
