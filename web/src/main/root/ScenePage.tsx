// The scene page: the editor's chunk is loaded on the first visit and then stays mounted.
import { lazy, Suspense } from "react";
import { useText } from "../../shared";
import type { SceneEditorProps } from "../scenes/SceneEditor";

const SceneEditor = lazy(() => import("../scenes/SceneEditor").then((module) => ({ default: module.SceneEditor })));

export function ScenePage(props: SceneEditorProps) {
  const text = useText();
  return (
    <div className="scene-page" hidden={!props.active}>
      <Suspense fallback={<p className="scene-page-opening">{text("Открываем сцену…", "Opening scene…")}</p>}>
        <SceneEditor {...props} />
      </Suspense>
    </div>
  );
}
