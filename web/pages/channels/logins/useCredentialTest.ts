// The action bar's credential test: runs on the saved configuration only, for
// the selected channel and the account its type names.

import { useCallback, useEffect, useRef, useState } from "react";
import { invoke_command } from "../../../lib/api";
import { errorText } from "../../../lib/errorText";
import type { ChannelsPageContext } from "../pageContext";
import type { CredentialTest } from "./types";
import { accountForTest } from "./loginRules";

export function useCredentialTestState(ctx: ChannelsPageContext): CredentialTest {
  const [testing, setTesting] = useState(false);
  const latest = useRef(ctx);
  useEffect(() => {
    latest.current = ctx;
  });

  const runTest = useCallback(async () => {
    const ctx = latest.current;
    const channel = ctx.selectedChannel;
    if (!channel) return;
    if (ctx.dirty) {
      ctx.setTestResult({ success: false, message: "请先保存当前修改后再进行凭证测试", error: null });
      return;
    }
    // A late answer belongs to the channel it tested, not to the one now shown.
    const stillShown = () => latest.current.selectedChannel?.id === channel.id;
    setTesting(true);
    ctx.setTestResult(null);
    try {
      const answer = await invoke_command("test_channel", {
        channelType: channel.id,
        accountId: accountForTest(ctx) ?? undefined,
      });
      if (stillShown()) ctx.setTestResult({ success: answer.success, message: answer.message, error: answer.error });
    } catch (error) {
      if (stillShown()) ctx.setTestResult({ success: false, message: "凭证测试失败", error: errorText(error) });
    } finally {
      setTesting(false);
    }
  }, []);

  return { testing, runTest };
}
