// The built-in demo item: the carried Stiletto knife with the Black Pearl finish.
import { Canvas, useThree } from "@react-three/fiber";
import { useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { Box3, type Group, type Object3D } from "three";
import { useText } from "../../shared/language";
import { BlackPearlPainter } from "../finish/blackPearl";
import { demoAssetsFolder, useDemoModels } from "../models/demoModels";
import { disposeModel } from "../models/disposeModel";
import { SceneCapture } from "../models/SceneCapture";
import { ViewportFocus } from "../models/ViewportFocus";
import { BloomComposer } from "../studio/BloomComposer";
import { StudioEnvironment } from "../studio/StudioEnvironment";
import { studioLookPreset } from "../studio/studioLight";
import { CanvasGuard, hasWebGL } from "./CanvasGuard";
import { ModelFailure } from "./ModelFailure";
import { FrostLayer } from "./pendingLayers";
import { boundsFit } from "./modelFit";
import { createPlaceholderKnife } from "./placeholderKnife";
import { StudioOrbitCamera } from "./StudioOrbitCamera";
import { DEMO_FILES_UNAVAILABLE, DEMO_UNAVAILABLE, SCENE_LABEL } from "./viewTexts";
import { DEMO_REFERENCE, demoCameraOffset, demoFov, zoomTarget } from "./viewFrame";
import type { DemoKnifeViewProps, DemoSource } from "./viewProps";

const DEMO_FROST_MODE = { mode: "item", surface: "weapon" } as const;

/** Centre and scale of the knife (3.55 over its largest side), and the radius of its bounds once scaled. */
function knifeFit(model: Object3D) {
  model.updateMatrixWorld(true);
  return boundsFit(new Box3().setFromObject(model), 3.55);
}

interface KnifeSceneProps extends DemoKnifeViewProps {
  knife: Object3D;
  source: DemoSource;
  viewport: RefObject<HTMLDivElement | null>;
}

function KnifeScene(props: KnifeSceneProps) {
  const { knife, angle, resetRevision, finish } = props;
  const size = useThree((state) => state.size);
  const pivot = useRef<Group>(null);
  const fit = useMemo(() => knifeFit(knife), [knife]);
  // Framed for the view's size when the angle is chosen or reset; a resize keeps the user's camera.
  const offset = demoCameraOffset(angle, fit.radius, size.width, size.height);
  const bloom = props.bloom ?? studioLookPreset.bloom;
  // Told from inside the scene, after its capture slot is filled: the canvas mounts its scene
  // later than the page, and a view called ready must be one that a screenshot can take.
  const { source } = props;
  const onSource = useRef(props.onSource);
  onSource.current = props.onSource;
  useEffect(() => {
    onSource.current?.(source);
  }, [source]);
  return (
    <>
      <StudioEnvironment />
      {bloom > 0 && <BloomComposer intensity={bloom} />}
      <group ref={pivot}>
        <group rotation={[0, 0, 1.03]}>
          <group scale={fit.scale}>
            <group position={fit.shift}>
              <primitive object={knife} dispose={null} />
            </group>
          </group>
        </group>
      </group>
      <BlackPearlPainter assets={demoAssetsFolder()} knife={knife} seed={finish.seed} wear={finish.float} onStatus={props.onPaintStatus} />
      <FrostLayer model={knife} mode={DEMO_FROST_MODE} records={props.craft ? { weapon: props.craft } : {}} />
      <StudioOrbitCamera
        viewport={props.viewport}
        minDistance={1.4}
        maxDistance={12}
        keyStep={0.12}
        keyFactor={1.11}
        placement={{ offset, revision: `${angle}|${resetRevision}` }}
        turntable={{ pivot, reference: DEMO_REFERENCE }}
        fov={demoFov}
        panelOffset={props.panelOffset}
        zoom={zoomTarget(size.width / Math.max(size.height, 1), props.panelOffset, false)}
        suspended={props.suspended}
        reducedMotion={props.reducedMotion}
      />
      {props.capture && <SceneCapture capture={props.capture} />}
    </>
  );
}

export function DemoKnifeView(props: DemoKnifeViewProps) {
  const text = useText();
  const [attempt, setAttempt] = useState(0);
  const models = useDemoModels(true, attempt);
  const viewport = useRef<HTMLDivElement>(null);
  const missing = models !== undefined && !models.knife;
  const placeholder = useMemo(() => (missing ? createPlaceholderKnife() : null), [missing]);
  useEffect(() => () => disposeModel(placeholder), [placeholder]);
  const knife = models?.knife?.model ?? placeholder;
  const source = models?.knife ? "game" : "preview";

  const fallback = (
    <div className="studio-model-panel studio-model-unavailable" role="alert">
      <div className="studio-model-message">{text(...DEMO_UNAVAILABLE)}</div>
    </div>
  );
  return (
    <ViewportFocus viewport={viewport} label={text(...SCENE_LABEL)} className="studio-canvas-focus studio-model-view">
      {hasWebGL() ? (
        <CanvasGuard fallback={fallback}>
          <Canvas
            frameloop={props.suspended ? "never" : "demand"}
            dpr={[1, 2]}
            gl={{ antialias: true, alpha: true }}
            camera={{ fov: 39, near: 0.015, far: 1600, position: DEMO_REFERENCE }}
            aria-hidden="true"
          >
            {knife && <KnifeScene {...props} knife={knife} source={source} viewport={viewport} />}
          </Canvas>
        </CanvasGuard>
      ) : (
        fallback
      )}
      {/* The stand-in knife shows behind it: its files cannot be had (offline, say). */}
      {missing && <ModelFailure message={text(...DEMO_FILES_UNAVAILABLE)} retry={() => setAttempt((value) => value + 1)} />}
    </ViewportFocus>
  );
}
