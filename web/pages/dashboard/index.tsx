// The dashboard: the gateway's service card, the environment card with the
// machine's set-up and facts, and the embedded terminal.

import { useEnvironmentStatus, useGatewayActions, useLongTasks, useNavigation } from "../../frame/frameState";
import { EnvironmentCard } from "./EnvironmentCard";
import { KeyDialog } from "./KeyDialog";
import { ServiceCard } from "./ServiceCard";
import { DASHBOARD_TERMINAL_ID } from "./terminalWidget";
import { TerminalCard } from "./TerminalCard";
import { useEnvironment } from "./useEnvironment";
import { useServiceControl } from "./useServiceControl";

export default function DashboardPage() {
  const { navigateTo } = useNavigation();
  const { refreshGatewayStatus } = useGatewayActions();
  const { envStatus, refreshEnvironment, completeSetup } = useEnvironmentStatus();
  const tasks = useLongTasks();
  const service = useServiceControl({
    refreshGatewayStatus,
    serviceActionTask: tasks.serviceActionTask,
    setServiceActionTask: tasks.setServiceActionTask,
  });
  const environment = useEnvironment({
    envStatus,
    refreshEnvironment,
    completeSetup,
    refreshGatewayStatus,
    setInstallingTask: tasks.setInstallingTask,
    setUpdatingTask: tasks.setUpdatingTask,
    setInstallStatusMessage: tasks.setInstallStatusMessage,
    pollPage: service.pollPage,
    setMessage: service.setMessage,
  });

  return (
    <div className="mx-auto flex max-w-5xl flex-col gap-6 pb-6">
      <ServiceCard
        status={service.pageStatus}
        action={service.action}
        message={service.message ?? tasks.installStatusMessage}
        onStart={() => void service.start()}
        onStop={() => void service.stop()}
        onRestart={() => void service.restart()}
      />
      <EnvironmentCard
        env={envStatus}
        control={environment}
        installingTask={tasks.installingTask}
        updatingTask={tasks.updatingTask}
      />
      <TerminalCard sessionId={DASHBOARD_TERMINAL_ID} onOpenLogs={() => navigateTo("logs")} />
      <KeyDialog
        isOpen={service.keyDialogOpen}
        onClose={service.closeKeyDialog}
        onGoToSettings={() => {
          service.closeKeyDialog();
          navigateTo("ai");
        }}
        onStartAnyway={() => {
          service.closeKeyDialog();
          void service.start(true);
        }}
      />
    </div>
  );
}
