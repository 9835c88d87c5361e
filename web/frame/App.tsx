import { ConfigIssuesBanner } from "./ConfigIssuesBanner";
import { standaloneFrame } from "./frameState";
import { FrameProvider } from "./FrameProvider";
import { Header } from "./Header";
import { PageContent, type PageOverrides, PageView } from "./PageView";
import { Sidebar } from "./Sidebar";
import { Splash } from "./Splash";
import { ThemeProvider } from "./ThemeProvider";
import { UpdateBanner } from "./UpdateBanner";
import { useClientUpdate } from "./useClientUpdate";
import { useMainFrame } from "./useMainFrame";

export function App({ pages }: { pages?: PageOverrides }) {
  const view = new URLSearchParams(window.location.search).get("view");
  if (view === "settings-window" || view === "about-window") {
    const page = view === "settings-window" ? "settings" : "about";
    return (
      <ThemeProvider>
        <FrameProvider parts={standaloneFrame(page)}>
          <div className="window-scroll h-full bg-[var(--bg-app)]">
            <PageContent id={page} overrides={pages} />
          </div>
        </FrameProvider>
      </ThemeProvider>
    );
  }
  return (
    <ThemeProvider>
      <MainFrame pages={pages} />
    </ThemeProvider>
  );
}

function MainFrame({ pages }: { pages?: PageOverrides }) {
  const { ready, parts } = useMainFrame();
  const updateBanner = useClientUpdate();

  if (!ready) return <Splash />;

  return (
    <FrameProvider parts={parts}>
      <div className="bg-gradient-radial flex h-full flex-col bg-[var(--bg-app)]">
        {updateBanner && <UpdateBanner {...updateBanner} />}
        <div className="flex min-h-0 flex-1">
          <Sidebar />
          <div className="flex min-w-0 flex-1 flex-col">
            <Header />
            <ConfigIssuesBanner />
            <PageView overrides={pages} />
          </div>
        </div>
      </div>
    </FrameProvider>
  );
}
