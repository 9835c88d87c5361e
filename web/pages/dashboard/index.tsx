// The dashboard: the gateway's service card, the environment card with the
// machine's set-up and facts, and the embedded terminal.

import {
  useEnvironmentStatus,
  useGatewayActions,
  useGatewayStatus,
  useLongTasks,
  useNavigation,
} from "../../frame/frameState";
import { ENVIRONMENT_TITLE_ID, EnvironmentCard } from "./EnvironmentCard";
import { KeyDialog } from "./KeyDialog";
import { ServiceCard } from "./ServiceCard";
import { DASHBOARD_TERMINAL_ID } from "./terminalWidget";
import { TerminalCard } from "./TerminalCard";
import { useEnvironment } from "./useEnvironment";
import { useServiceControl } from "./useServiceControl";

/** The environment card, where a missing install is set up, scrolled into view. */
function showEnvironmentCard() {
  document.getElementById(ENVIRONMENT_TITLE_ID)?.scrollIntoView?.({ behavior: "smooth", block: "start" });
}

export default function DashboardPage() {
  const { navigateTo } = useNavigation();
  const { gatewayStatus } = useGatewayStatus();
  const { refreshGatewayStatus } = useGatewayActions();
  const { envStatus, refreshEnvironment, completeSetup } = useEnvironmentStatus();
  const tasks = useLongTasks();
  const service = useServiceControl({
    gatewayStatus,
    refreshGatewayStatus,
    serviceActionTask: tasks.serviceActionTask,
    setServiceActionTask: tasks.setServiceActionTask,
    installingTask: tasks.installingTask,
    updatingTask: tasks.updatingTask,
  });
  const environment = useEnvironment({
    envStatus,
    refreshEnvironment,
    completeSetup: () => {
      completeSetup();
      service.forgetSetupFailure();
    },
    refreshGatewayStatus,
    installingTask: tasks.installingTask,
    setInstallingTask: tasks.setInstallingTask,
    updatingTask: tasks.updatingTask,
    setUpdatingTask: tasks.setUpdatingTask,
    installStatusMessage: tasks.installStatusMessage,
    setInstallStatusMessage: tasks.setInstallStatusMessage,
    look: service.look,
  });

  return (
    <div className="mx-auto flex max-w-5xl flex-col gap-6 pb-6">
      <ServiceCard
        status={gatewayStatus}
        action={service.action}
        notice={service.notice}
        onStart={() => void service.start()}
        onStop={() => void service.stop()}
        onRestart={() => void service.restart()}
        onOpenSetup={showEnvironmentCard}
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
