import { CheckCircle2, XCircle } from "lucide-react";
import { useEffect, useRef } from "react";
import type { AiConnectionTestResult } from "../../lib/types";
import { API_CONNECTIVITY } from "./providerDraft";

export function ConnectionCheckPanel({
  result,
  bringIntoView,
}: {
  result: AiConnectionTestResult;
  bringIntoView: boolean;
}) {
  // The panel sits below the model cards, often out of sight when the test is pressed.
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (bringIntoView) panel.current?.scrollIntoView?.({ behavior: "smooth", block: "nearest" });
  }, [result, bringIntoView]);
  const ok = result.success;
  const target = result.model === API_CONNECTIVITY ? `${result.provider} API` : `${result.provider}/${result.model}`;
  const block = "mt-2 whitespace-pre-wrap break-all rounded-lg px-3 py-2 font-mono text-xs";
  return (
    <div
      ref={panel}
      data-testid="test-result"
      role={ok ? "status" : "alert"}
      className={`rounded-xl border p-4 text-sm ${
        ok
          ? "border-green-200 bg-green-50 text-green-800 dark:border-green-500/30 dark:bg-green-500/10 dark:text-green-200"
          : "border-red-200 bg-red-50 text-red-800 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-200"
      }`}
    >
      <div className="flex items-center gap-2 font-semibold">
        {ok ? <CheckCircle2 size={16} /> : <XCircle size={16} />}
        {ok ? "连接成功" : "连接失败"}
      </div>
      <div className="mt-2 space-y-0.5 text-xs opacity-90">
        <div>检测目标：{target}</div>
        {(result.api_type || result.request_path) && (
          <div>
            协议：{result.api_type || "未知"}
            {result.request_path && ` · 端点：${result.request_path}`}
          </div>
        )}
        {result.latency_ms !== null && <div>响应时间：{result.latency_ms}ms</div>}
      </div>
      {result.response && <pre className={`${block} bg-green-500/10`}>{result.response}</pre>}
      {result.error && <pre className={`${block} bg-red-500/10`}>{result.error}</pre>}
    </div>
  );
}
