import { ArrowDown, Loader2, Play, Power, RotateCw, Server } from "lucide-react";
import { Button } from "../../frame/Button";
import { ACTIVITY_TEXTS, gatewayActivityText, gatewayFailureSentence } from "../../frame/gatewayActivity";
import type { ServiceAction } from "../../frame/frameState";
import { Card, CardTitle } from "../../frame/ui/Card";
import { Notice } from "../../frame/ui/Notice";
import { StatusBadge } from "../../frame/ui/StatusBadge";
import type { GatewayStatus } from "../../lib/types";
import { plainlyDown } from "./gatewayExit";
import { type ServiceNotice, NOTICE_TEXTS } from "./serviceNotice";

const BUSY_LABELS: Record<ServiceAction, string> = {
  restarting: "重启中...",
  stopping: "停止中...",
  starting: "启动中...",
};

/** Stop while a stop or restart runs or the gateway runs, starts or restarts for a saved change; start otherwise. */
export function mainButtonStops(action: ServiceAction | null, status: GatewayStatus | null): boolean {
  if (action === "restarting" || action === "stopping") return true;
  if (action === "starting") return false;
  return status !== null && !plainlyDown(status);
}

/** The manager's gateway listens elsewhere than openclaw.json now says: the restart moves it. */
export function movedPortText(status: GatewayStatus | null): string | null {
  if (!status?.running || status.configured_port === null) return null;
  return `Gateway 仍在端口 ${status.port} 上运行，配置文件中的端口已改为 ${status.configured_port}。点击「重启」切换到新端口。`;
}

/**
 * Where the gateway listens: its port while it runs, the port it will take while it is plainly stopped, and
 * nothing while it is alive and listens nowhere (it starts, or OpenClaw restarts it in place): the file's
 * port then may be one where nothing has listened yet.
 */
export function portText(status: GatewayStatus | null): string {
  if (!status) return "--";
  if (!status.running && !plainlyDown(status)) return "--";
  return String(status.port);
}

export function memoryText(status: GatewayStatus | null): string {
  return typeof status?.memory_mb === "number" ? `${Math.round(status.memory_mb)} MB` : "--";
}

interface ServiceCardProps {
  status: GatewayStatus | null;
  action: ServiceAction | null;
  notice: ServiceNotice | null;
  onStart: () => void;
  onStop: () => void;
  onRestart: () => void;
  /** Shows where a missing install is set up. */
  onOpenSetup: () => void;
}

/** The card's notice above its buttons: a failure in the error tone, with what it quotes and where to set up. */
function ServiceNoticeBox({ notice, onOpenSetup }: { notice: ServiceNotice; onOpenSetup: () => void }) {
  return (
    <Notice className="mt-4" tone={notice.kind === "error" ? "error" : "neutral"} testId="service-message">
      {notice.text}
      {notice.lines && (
        <span className="mt-1.5 block whitespace-pre-wrap font-mono text-xs leading-5" data-testid="service-exit-lines">
          {notice.lines.join("\n")}
        </span>
      )}
      {notice.needsSetup && (
        <span className="mt-2 flex flex-wrap items-center gap-2 break-normal">
          <span>{NOTICE_TEXTS.setupHint}</span>
          <button
            type="button"
            onClick={onOpenSetup}
            className="inline-flex items-center gap-1 rounded-md border border-current px-2 py-0.5 text-xs font-medium hover:bg-red-100 dark:hover:bg-red-500/20"
          >
            <ArrowDown size={13} />
            前往安装
          </button>
        </span>
      )}
    </Notice>
  );
}

function Fact({ label, value }: { label: string; value: string }) {
  return (
    <div className="min-w-24 rounded-xl bg-[var(--bg-input)] dark:bg-white/5 px-4 py-3">
      <div className="text-xs text-[var(--text-secondary)]">{label}</div>
      <div className="mt-1 font-mono text-lg font-semibold text-[var(--text-primary)]" data-testid={`fact-${label}`}>
        {value}
      </div>
    </div>
  );
}

function StateBadge({ status, action }: { status: GatewayStatus | null; action: ServiceAction | null }) {
  if (!status) return <StatusBadge>状态检测中</StatusBadge>;
  // A failure reads as in the sidebar, whatever the card is doing: a start
  // that the failure refuses launched nothing to show as starting.
  if (status.activity === "failed") {
    return (
      <StatusBadge tone="danger" dot testId="service-state">
        {gatewayActivityText(status)}
        {status.running && status.pid !== null ? ` · PID ${status.pid}` : ""}
      </StatusBadge>
    );
  }
  // The card's own start is shown before the next status says so.
  const activity =
    gatewayActivityText(status) ?? (action === "starting" && !status.running ? ACTIVITY_TEXTS.starting : null);
  if (activity) {
    return (
      <StatusBadge tone="warning" dot testId="service-state">
        {activity}
        {status.running && status.pid !== null ? ` · PID ${status.pid}` : ""}
      </StatusBadge>
    );
  }
  if (!status.running) {
    return (
      <StatusBadge dot testId="service-state">
        已停止
      </StatusBadge>
    );
  }
  return (
    <StatusBadge tone="success" dot testId="service-state">
      运行中{status.pid !== null ? ` · PID ${status.pid}` : ""}
    </StatusBadge>
  );
}

export function ServiceCard({ status, action, notice, onStart, onStop, onRestart, onOpenSetup }: ServiceCardProps) {
  const busy = action !== null;
  const failure = gatewayFailureSentence(status);
  const moved = movedPortText(status);
  const stops = mainButtonStops(action, status);
  const mainLabel = action ? BUSY_LABELS[action] : stops ? "停止服务" : "启动服务";
  const MainIcon = busy ? Loader2 : stops ? Power : Play;

  return (
    <Card titleId="service-card-title">
      <div className="flex flex-wrap items-start justify-between gap-6">
        <div className="min-w-0 flex-1">
          <CardTitle
            id="service-card-title"
            icon={Server}
            title="OpenClaw 核心引擎"
            badge={<StateBadge status={status} action={action} />}
            description="管理本地 Agent 服务的生命周期"
          />
          {notice && <ServiceNoticeBox notice={notice} onOpenSetup={onOpenSetup} />}
          {failure !== null && !busy && notice?.kind !== "error" && (
            <Notice className="mt-4" tone="error" testId="service-failure">
              {failure}
            </Notice>
          )}
          {moved !== null && !busy && (
            <Notice className="mt-4" tone="warning" testId="service-moved-port">
              {moved}
            </Notice>
          )}
          <div className="mt-4 flex flex-wrap gap-3">
            <Button
              variant={stops ? "danger" : "primary"}
              disabled={busy}
              onClick={stops ? onStop : onStart}
              className="min-w-32"
            >
              <MainIcon size={16} className={busy ? "animate-spin" : ""} />
              {mainLabel}
            </Button>
            <Button variant="secondary" disabled={busy} onClick={onRestart}>
              <RotateCw size={16} className={busy ? "animate-spin" : ""} />
              {action === "restarting" ? "重启中..." : "重启"}
            </Button>
          </div>
        </div>
        <div className="flex gap-3">
          <Fact label="运行端口" value={portText(status)} />
          <Fact label="内存占用" value={memoryText(status)} />
        </div>
      </div>
    </Card>
  );
}
