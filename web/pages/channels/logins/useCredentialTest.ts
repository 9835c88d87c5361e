// The action bar's credential test: runs on the saved configuration only, for
// the selected channel and the account its type names. Its result shows beside
// the button, under the selection it tested.

import { invoke_command } from "../../../lib/api";
import type { ChannelTestResult } from "../../../lib/types";
import { useAction } from "../../../lib/useAction";
import { failedWith, noticeOutcome, outcomeIn, type Selection } from "../notice";
import type { ChannelsPageContext } from "../pageContext";
import type { CredentialTest } from "./types";
import { accountForTest } from "./loginRules";

const UNSAVED = "请先保存当前修改后再进行凭证测试";

export function useCredentialTestState(ctx: ChannelsPageContext): CredentialTest {
  const test = useAction(
    async (
      _asked: Selection | null,
      channelType: string,
      accountId: string | null,
      dirty: boolean,
    ): Promise<Pick<ChannelTestResult, "success" | "message" | "error">> =>
      dirty
        ? { success: false, message: UNSAVED, error: null }
        : invoke_command("test_channel", { channelType, accountId: accountId ?? undefined }),
    {
      done: (answer) => noticeOutcome(answer.success, answer.message, answer.error),
      failed: failedWith("凭证测试失败"),
    },
  );
  const channel = ctx.selectedChannel;
  return {
    testing: test.busy,
    runTest: async () => {
      if (channel) await test.run(ctx.selection, channel.id, accountForTest(ctx), ctx.dirty);
    },
    result: outcomeIn(test, ctx.selection),
  };
}
