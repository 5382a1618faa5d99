// Which page the work area shows: the page asked for, the item pages stacked over it, the
// expanded studio, and the fade that lets the old page leave before the new one mounts.
import { useCallback, useEffect, useRef, useState } from "react";
import type { PreviewState } from "./openItem";
import type { PageId, SectionId } from "./sections";

const PAGE_FADE_MS = 220;

export type PageNavigation = ReturnType<typeof usePageNavigation>;

export function usePageNavigation(reducedMotion: boolean) {
  const [page, setPage] = useState<PageId>("catalog");
  const [preview, setPreview] = useState<PreviewState>({ stack: [], returnPage: "catalog" });
  const [expanded, setExpanded] = useState(false);
  const [sceneMounted, setSceneMounted] = useState(false);
  const workArea = useRef<HTMLElement>(null);

  const changePage = useCallback((next: PageId) => {
    workArea.current?.scrollTo?.({ top: 0 });
    if (next !== "inspect") setExpanded(false);
    if (next === "scene") setSceneMounted(true);
    setPage(next);
  }, []);

  const back = useCallback(() => {
    if (preview.stack.length > 1) setPreview((current) => ({ ...current, stack: current.stack.slice(0, -1) }));
    else changePage(preview.returnPage);
  }, [preview, changePage]);

  // Pages fade one at a time: the old page fades out before the new one mounts and fades in.
  const [shownPage, setShownPage] = useState<PageId>(page);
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
    page, preview, setPreview, expanded, setExpanded, sceneMounted, workArea, changePage, back, shownPage, leaving, pageKey, section,
    shownPreview: preview.stack[preview.stack.length - 1] as (typeof preview.stack)[number] | undefined,
  };
}
