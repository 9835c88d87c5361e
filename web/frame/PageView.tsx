import { Loader2 } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { type ComponentType, memo, Suspense, useLayoutEffect, useRef } from "react";
import { useNavigation } from "./frameState";
import type { PageId } from "./pageIds";
import { pageDescriptor } from "./pages";

/** Components that stand in for pages of the list (the end-to-end fixture's guarded page). */
export type PageOverrides = Partial<Record<PageId, ComponentType>>;

function PageLoading() {
  return (
    <div
      className="flex h-full min-h-64 items-center justify-center gap-2 text-sm text-[var(--text-tertiary)]"
      data-testid="page-loading"
    >
      <Loader2 size={18} className="animate-spin" />
      正在加载页面...
    </div>
  );
}

/** One page, its code loaded on first view. */
export function PageContent({ id, overrides }: { id: PageId; overrides?: PageOverrides }) {
  const Page = overrides?.[id] ?? pageDescriptor(id).component;
  return (
    <Suspense fallback={<PageLoading />}>
      <Page />
    </Suspense>
  );
}

/**
 * The page area is one scrolling element shared by all pages: a page coming in
 * starts at its top, not where the page before it was left.
 */
function AtTop() {
  const marker = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const area = marker.current?.closest("main");
    if (area) area.scrollTop = 0;
  }, []);
  return <span ref={marker} hidden />;
}

/**
 * The main window's page area: the current page, sliding in as the last one
 * slides out. Kept apart from the frame's renders (a status poll re-renders the
 * frame), so that the page re-renders only for the parts of the frame it reads.
 */
export const PageView = memo(function PageView({ overrides }: { overrides?: PageOverrides }) {
  const { currentPage } = useNavigation();
  return (
    <main className="min-h-0 flex-1 overflow-y-auto overflow-x-hidden p-6" data-page-id={currentPage}>
      <AnimatePresence mode="wait">
        <motion.div
          key={currentPage}
          className="h-full"
          initial={{ opacity: 0, x: 20 }}
          animate={{ opacity: 1, x: 0 }}
          exit={{ opacity: 0, x: -20 }}
          transition={{ duration: 0.2 }}
        >
          <AtTop />
          <PageContent id={currentPage} overrides={overrides} />
        </motion.div>
      </AnimatePresence>
    </main>
  );
});
