import { useGatewayStatus, useNavigation } from "./frameState";
import { gatewayActivityText } from "./gatewayActivity";
import { visibleGroups } from "./pages";

export function Sidebar() {
  const { currentPage, showAgentsNav, navigateTo } = useNavigation();
  const { gatewayStatus } = useGatewayStatus();
  const running = gatewayStatus?.running === true;
  const activity = gatewayActivityText(gatewayStatus);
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
        <div className="mt-1 text-xs text-[var(--text-secondary)]">Gateway {gatewayStatus?.port ?? 18789}</div>
      </div>
    </aside>
  );
}
