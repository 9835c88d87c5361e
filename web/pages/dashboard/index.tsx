// The dashboard: the gateway's service card, the environment card with the
// machine's set-up and facts, and the embedded terminal.

import { useFrame } from "../../frame/frameState";
import { EnvironmentCard } from "./EnvironmentCard";
import { KeyDialog } from "./KeyDialog";
import { ServiceCard } from "./ServiceCard";
import { DASHBOARD_TERMINAL_ID } from "./terminalWidget";
import { TerminalCard } from "./TerminalCard";
import { useEnvironment } from "./useEnvironment";
import { useServiceControl } from "./useServiceControl";

export default function DashboardPage() {
  const frame = useFrame();
  const service = useServiceControl(frame);
  const environment = useEnvironment({ frame, pollPage: service.pollPage, setMessage: service.setMessage });

  return (
    <div className="mx-auto flex max-w-5xl flex-col gap-6 pb-6">
      <ServiceCard
        status={service.pageStatus}
        action={service.action}
        message={service.message ?? frame.installStatusMessage}
        onStart={() => void service.start()}
        onStop={() => void service.stop()}
        onRestart={() => void service.restart()}
      />
      <EnvironmentCard
        env={frame.envStatus}
        control={environment}
        installingTask={frame.installingTask}
        updatingTask={frame.updatingTask}
      />
      <TerminalCard sessionId={DASHBOARD_TERMINAL_ID} onOpenLogs={() => frame.navigateTo("logs")} />
      <KeyDialog
        isOpen={service.keyDialogOpen}
        onClose={service.closeKeyDialog}
        onGoToSettings={() => {
          service.closeKeyDialog();
          frame.navigateTo("ai");
        }}
        onStartAnyway={() => {
          service.closeKeyDialog();
          void service.start(true);
        }}
      />
    </div>
  );
}
