// Which page the work area shows: the page asked for, the item pages stacked over it, the
// expanded studio, and the fade that lets the old page leave before the new one mounts. The studio
// and the scene editor stay mounted once visited (their 3D views take long to build): they show and
// hide at once, with no fade, so that a return finds them as they were from its first frame.
import { useCallback, useEffect, useRef, useState } from "react";
import type { PreviewState } from "./openItem";
import type { PageId, SectionId } from "./sections";

const PAGE_FADE_MS = 220;
const KEPT_PAGES: ReadonlySet<PageId> = new Set(["inspect", "scene"]);

export type PageNavigation = ReturnType<typeof usePageNavigation>;

export function usePageNavigation(reducedMotion: boolean) {
  const [page, setPage] = useState<PageId>("catalog");
  const [preview, setPreview] = useState<PreviewState>({ stack: [], returnPage: "catalog" });
  const [expanded, setExpanded] = useState(false);
  const [sceneMounted, setSceneMounted] = useState(false);
  const [inspectMounted, setInspectMounted] = useState(false);
  const workArea = useRef<HTMLElement>(null);
  // Pages fade one at a time: the old page fades out before the new one mounts and fades in.
  const [shownPage, setShownPage] = useState<PageId>("catalog");
  const shownNow = useRef(shownPage);
  shownNow.current = shownPage;

  const changePage = useCallback((next: PageId) => {
    workArea.current?.scrollTo?.({ top: 0 });
    if (next !== "inspect") setExpanded(false);
    if (next === "scene") setSceneMounted(true);
    if (next === "inspect") setInspectMounted(true);
    setPage(next);
    // Nothing of a kept page fades in the work area, and a kept page waits for no fade.
    if (KEPT_PAGES.has(next) || KEPT_PAGES.has(shownNow.current)) setShownPage(next);
  }, []);

  const back = useCallback(() => {
    if (preview.stack.length > 1) setPreview((current) => ({ ...current, stack: current.stack.slice(0, -1) }));
    else changePage(preview.returnPage);
  }, [preview, changePage]);

  const leaving = shownPage !== page;
  useEffect(() => {
    if (shownPage === page) return;
    if (reducedMotion) {
      setShownPage(page);
      return;
    }
    const timer = setTimeout(() => setShownPage(page), PAGE_FADE_MS);
    return () => clearTimeout(timer);
  }, [page, shownPage, reducedMotion]);
  const pageKey = shownPage === "preview" ? `preview-${preview.stack.length}` : shownPage;
  const section: SectionId = page === "preview" ? preview.returnPage : page;

  return {
    page, preview, setPreview, expanded, setExpanded, sceneMounted, inspectMounted, workArea, changePage, back, shownPage, leaving, pageKey, section,
    shownPreview: preview.stack[preview.stack.length - 1] as (typeof preview.stack)[number] | undefined,
  };
}
