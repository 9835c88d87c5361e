import { Loader2, Play, Power, RotateCw, Server } from "lucide-react";
import { Button } from "../../frame/Button";
import type { ServiceAction } from "../../frame/frameState";
import { Card, CardTitle } from "../../frame/ui/Card";
import { Notice } from "../../frame/ui/Notice";
import { StatusBadge } from "../../frame/ui/StatusBadge";
import type { GatewayStatus } from "../../lib/types";

const BUSY_LABELS: Record<ServiceAction, string> = {
  restarting: "重启中...",
  stopping: "停止中...",
  starting: "启动中...",
};

/** Stop while a stop or restart runs or the gateway runs; start otherwise. */
export function mainButtonStops(action: ServiceAction | null, status: GatewayStatus | null): boolean {
  if (action === "restarting" || action === "stopping") return true;
  if (action === "starting") return false;
  return status?.running === true;
}

export function memoryText(status: GatewayStatus | null): string {
  return typeof status?.memory_mb === "number" ? `${Math.round(status.memory_mb)} MB` : "--";
}

interface ServiceCardProps {
  status: GatewayStatus | null;
  action: ServiceAction | null;
  message: string | null;
  onStart: () => void;
  onStop: () => void;
  onRestart: () => void;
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

function StateBadge({ status }: { status: GatewayStatus | null }) {
  if (!status) return <StatusBadge>状态检测中</StatusBadge>;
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

export function ServiceCard({ status, action, message, onStart, onStop, onRestart }: ServiceCardProps) {
  const busy = action !== null;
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
            badge={<StateBadge status={status} />}
            description="管理本地 Agent 服务的生命周期"
          />
          {message && (
            <Notice className="mt-4" testId="service-message">
              {message}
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
          <Fact label="运行端口" value={status ? String(status.port) : "--"} />
          <Fact label="内存占用" value={memoryText(status)} />
        </div>
      </div>
    </Card>
  );
}
