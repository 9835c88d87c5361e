import { BackendApi } from "../lib/api";
import { useGatewayActions, useGatewayStatus, useLongTasks, useNavigation } from "./frameState";
import { ACTIVITY_TEXTS, gatewayActivityText, gatewayFailureText } from "./gatewayActivity";
import { visibleGroups } from "./pages";

/** The failure's foot: what failed and why, and the restart beside it. */
function FailedStatus({ word, reason }: { word: string; reason: string }) {
  const { refreshGatewayStatus } = useGatewayActions();
  const { serviceActionTask, setServiceActionTask } = useLongTasks();
  const restart = async () => {
    setServiceActionTask("restarting");
    try {
      await BackendApi.restartService();
      await BackendApi.waitServiceJob();
    } catch {
      // The status that follows says how it went.
    }
    setServiceActionTask(null);
    void refreshGatewayStatus();
  };
  return (
    <>
      <div className="mt-2 flex items-center gap-2 text-xs font-semibold">
        <span className="h-2 w-2 bg-accent" />
        <span className="text-accent">{word}</span>
        <button
          type="button"
          disabled={serviceActionTask !== null}
          onClick={() => void restart()}
          className="ml-auto rounded-md border border-[var(--border-secondary)] px-2 py-0.5 text-xs font-medium text-[var(--text-primary)] hover:bg-[var(--bg-card-hover)] disabled:opacity-50"
          data-testid="sidebar-restart"
        >
          {serviceActionTask === "restarting" ? "重启中..." : "重启"}
        </button>
      </div>
      {reason && (
        <div
          className="mt-1 line-clamp-3 break-all text-[11px] text-accent"
          title={reason}
          data-testid="system-failure"
        >
          {reason}
        </div>
      )}
    </>
  );
}

export function Sidebar() {
  const { currentPage, showAgentsNav, navigateTo } = useNavigation();
  const { gatewayStatus } = useGatewayStatus();
  const { serviceActionTask } = useLongTasks();
  const running = gatewayStatus?.running === true;
  const failure = gatewayFailureText(gatewayStatus);
  // The page's own start is shown before the next status says so.
  const activity =
    failure === null
      ? (gatewayActivityText(gatewayStatus) ??
        (serviceActionTask === "starting" && !running ? ACTIVITY_TEXTS.starting : null))
      : null;
  return (
    <aside className="flex h-full w-56 shrink-0 flex-col border-r border-[var(--border-secondary)] bg-[var(--bg-sidebar)]">
      <div className="flex items-center gap-3 px-5 pb-4 pt-6">
        <img src="/logo.png" alt="Tessaro Logo" className="h-9 w-9 rounded-lg" />
        <div className="leading-tight">
          <div className="text-base font-semibold text-[var(--text-primary)]">Tessaro</div>
          <div className="text-[10px] font-medium tracking-[0.2em] text-[var(--text-tertiary)]">QUENLOW</div>
        </div>
      </div>
      <nav className="flex-1 space-y-4 overflow-y-auto px-3 py-2" aria-label="主导航">
        {visibleGroups(showAgentsNav).map((group) => (
          <div key={group.title}>
            <div className="px-3 pb-1 text-xs font-medium text-[var(--text-tertiary)]">{group.title}</div>
            <ul className="space-y-0.5">
              {group.items.map((item) => {
                const active = item.id === currentPage;
                const Icon = item.icon;
                return (
                  <li key={item.id}>
                    <button
                      type="button"
                      data-page={item.id}
                      aria-current={active ? "page" : undefined}
                      onClick={() => navigateTo(item.id)}
                      className={`flex w-full items-center gap-3 rounded-lg px-3 py-2 text-sm transition-colors ${
                        active
                          ? "bg-accent/10 font-medium text-accent"
                          : "text-[var(--text-secondary)] hover:bg-[var(--bg-card-hover)] hover:text-[var(--text-primary)]"
                      }`}
                    >
                      <Icon size={17} />
                      {item.label}
                    </button>
                  </li>
                );
              })}
            </ul>
          </div>
        ))}
      </nav>
      <div className="border-t border-[var(--border-secondary)] px-5 py-4" data-testid="system-status">
        <div className="text-[10px] font-semibold tracking-[0.15em] text-[var(--text-tertiary)]">SYSTEM STATUS</div>
        {failure !== null ? (
          <FailedStatus word={gatewayActivityText(gatewayStatus) ?? ACTIVITY_TEXTS.failed} reason={failure} />
        ) : (
          <div className="mt-2 flex items-center gap-2 text-xs font-semibold">
            {activity ? (
              <>
                <span className="h-2 w-2 animate-pulse bg-amber-500" />
                <span className="text-amber-500">{activity}</span>
              </>
            ) : (
              <>
                <span className={`h-2 w-2 ${running ? "bg-green-500" : "bg-accent"}`} />
                <span className={running ? "text-green-500" : "text-accent"}>{running ? "RUNNING" : "STOPPED"}</span>
              </>
            )}
          </div>
        )}
        {/* Until the status answers, the configured port is not known: no number rather than a wrong one. */}
        <div className="mt-1 text-xs text-[var(--text-secondary)]">Gateway {gatewayStatus?.port ?? "--"}</div>
      </div>
    </aside>
  );
}
