// "Export 3D": format, Blender tools, the pet, Unreal and DAE blocks, and the running export with
// its progress and cancel.
import { useEffect, useMemo, useRef, useState } from "react";
import {
  errorMessage, installUnrealImporter, prepareProp, useLanguage, useText, type MaterialProfile, type ServerContext,
} from "../../shared";
import { ExportToolsPanel } from "./ExportToolsPanel";
import { DCC_APPLICATIONS, RENDERERS, dccOptions, isCinemaProfile, usableCinemaVersions, type DccApplication } from "./dccOptions";
import type { ExportCatalogue } from "../../model/export/exportPlan";
import { estimateText, elapsedText, nextProgress, PHASE_LABELS, type ExportProgressRecord } from "./exportProgress";
import { isFormatAvailable, useExportTools } from "./exportTools";
import { selectionName, type ExportSelection, type PetExport } from "../../model/export/exportTypes";
import { PanelDialog } from "./PanelDialog";
import { petClipLabel, petClipChoice, petClipsShown } from "./petClips";
import { runModelExport, type DialogFormat } from "./runModelExport";

export interface ExportDialogProps {
  selection: ExportSelection;
  catalogue: ExportCatalogue;
  source: ServerContext;
  onClose: () => void;
  onExported: (folder: string) => void;
}

const FORMATS: DialogFormat[] = ["glb", "gltf", "fbx", "dae", "unreal"];
const FORMAT_LABELS: Record<DialogFormat, string> = { glb: "GLB", gltf: "GLTF", fbx: "FBX", dae: "DAE", unreal: "Unreal Engine 5.6+" };
const PROGRESS_REFRESH_MS = 500;

type PetState = { state: "loading" } | { state: "error"; message: string } | { state: "ready"; manifest: PetExport["manifest"] };

const isPetItem = (selection: ExportSelection) => "item" in selection && selection.item.category === "pets";

export function ExportDialog({ selection, catalogue, source, onClose, onExported }: ExportDialogProps) {
  const text = useText();
  const language = useLanguage();
  const tools = useExportTools();
  const [format, setFormat] = useState<DialogFormat>("glb");
  const [exporting, setExporting] = useState(false);
  const [cancelling, setCancelling] = useState(false);
  const [error, setError] = useState("");
  const [progress, setProgress] = useState<ExportProgressRecord | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const controller = useRef<AbortController | null>(null);
  const closeRequested = useRef(false);
  const submitButton = useRef<HTMLButtonElement>(null);

  // DAE choices.
  const [application, setApplication] = useState<DccApplication>("cinema4d");
  const [profile, setProfile] = useState<MaterialProfile>("cinema4d-octane");
  const [cinemaProject, setCinemaProject] = useState(true);
  const [cinemaVersion, setCinemaVersion] = useState<string | null>(null);
  const versions = tools.capabilities?.cinemaVersions ?? [];
  const usableVersions = usableCinemaVersions(profile, versions);
  // The note names the .c4d only when the export will include one.
  const makesCinemaProject = dccOptions(profile, versions, cinemaProject, cinemaVersion).cinemaProject;

  // Unreal importer.
  const [installing, setInstalling] = useState(false);
  const [installNote, setInstallNote] = useState("");

  // The pet's clips.
  const petItem = isPetItem(selection) && "item" in selection ? selection.item : null;
  const petAnimation = "item" in selection ? selection.petAnimation : undefined;
  const [petRetry, setPetRetry] = useState(0);
  const [pet, setPet] = useState<PetState | null>(petItem ? { state: "loading" } : null);
  const [petClip, setPetClip] = useState<string | null>(null);
  const [petQuery, setPetQuery] = useState("");
  const [allClips, setAllClips] = useState(false);
  useEffect(() => {
    if (!petItem) return;
    let current = true;
    setPet({ state: "loading" });
    prepareProp(source, petItem.id).then(
      (manifest) => {
        if (!current) return;
        const animations = manifest.animations ?? {};
        setPet({ state: "ready", manifest: { ...manifest, animations } });
        setPetClip(petClipChoice(Object.keys(animations), petAnimation));
      },
      (failure) => current && setPet({ state: "error", message: errorMessage(failure) }),
    );
    return () => {
      current = false;
    };
  }, [petItem, petAnimation, source, petRetry]);

  // Leaving the dialog stops a running export.
  useEffect(() => () => controller.current?.abort(), []);
  useEffect(() => {
    if (!progress) return;
    const timer = setInterval(() => setNow(Date.now()), PROGRESS_REFRESH_MS);
    return () => clearInterval(timer);
  }, [progress !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  const available = isFormatAvailable(format, tools);
  const petReady = !petItem || pet?.state === "ready";
  const petClips = pet?.state === "ready" ? Object.keys(pet.manifest.animations ?? {}) : [];
  const allowAll = (format === "glb" || format === "gltf") && petClips.length > 1;

  const cancel = () => {
    if (!controller.current) return;
    setCancelling(true);
    controller.current.abort();
  };

  const submit = async () => {
    if (exporting || installing || !available || !petReady) return;
    const abort = new AbortController();
    controller.current = abort;
    setExporting(true);
    setCancelling(false);
    closeRequested.current = false;
    setError("");
    setProgress(null);
    const petExport: PetExport | undefined =
      pet?.state === "ready" ? { manifest: pet.manifest, clip: allowAll && allClips ? undefined : petClip ?? undefined } : undefined;
    try {
      const folder = await runModelExport(
        selection, format, catalogue, source, language === "en", language,
        (report) => setProgress((previous) => nextProgress(previous, report, Date.now())),
        format === "dae" ? dccOptions(profile, versions, cinemaProject, cinemaVersion) : undefined,
        petExport, abort.signal,
      );
      if (folder !== null) onExported(folder);
    } catch (failure) {
      const message = failure === undefined || failure === null ? "" : errorMessage(failure);
      setError(
        abort.signal.aborted
          ? text("Экспорт отменён. Можно запустить его снова.", "Export cancelled. You can start it again.")
          : message.trim() !== "" ? message : text("Не удалось экспортировать модель.", "Could not export the model."),
      );
    } finally {
      if (controller.current === abort) controller.current = null;
      setExporting(false);
      setCancelling(false);
      setProgress(null);
      if (closeRequested.current) onClose();
    }
  };

  const install = async () => {
    if (installing) return;
    setInstalling(true);
    setInstallNote("");
    try {
      const folder = await installUnrealImporter(language === "en");
      if (folder !== null) {
        setInstallNote(text(
          "Импортёр установлен. Откройте проект заново и выберите Tools → Velmora → Import FBX with PBR.",
          "Importer installed. Reopen the project and choose Tools → Velmora → Import FBX with PBR.",
        ));
      }
    } catch (failure) {
      setInstallNote(errorMessage(failure));
    } finally {
      setInstalling(false);
    }
  };

  const descriptions: Record<DialogFormat, string> = {
    glb: text("Один файл с текстурами", "Single file with textures"),
    gltf: text("Модель и отдельные ресурсы", "Model and separate assets"),
    fbx: tools.capabilities?.fbx ? "Autodesk FBX" : text("Требуется Blender", "Requires Blender"),
    dae: tools.capabilities?.dae ? "COLLADA" : text("Требуется Blender с COLLADA", "Requires Blender with COLLADA"),
    unreal: text("FBX с анимацией и PBR-импортёр", "Animated FBX and PBR importer"),
  };
  const shownClips = useMemo(() => petClipsShown(petClips, petQuery, petClip, language === "en"), [petClips, petQuery, petClip, language]);
  const phaseLabel = cancelling
    ? text("Останавливаем экспорт…", "Stopping export…")
    : progress ? text(...PHASE_LABELS[progress.phase]) : text("Выберите папку для экспорта", "Choose an export folder");
  const estimate = progress ? estimateText(progress, now, cancelling, text) : null;

  return (
    <PanelDialog
      title={text("Экспорт 3D", "Export 3D")}
      onClose={onClose}
      busy={exporting}
      onCancelOperation={() => {
        closeRequested.current = true;
        cancel();
      }}
      className="export-dialog"
      initialFocus={submitButton}
      actions={
        <>
          {exporting ? (
            <section className="export-progress" aria-live="polite" data-phase={progress?.phase ?? "folder"}>
              <p className="export-progress-label">{phaseLabel}</p>
              {progress ? (
                <>
                  <p className="export-progress-time">{elapsedText(now - progress.started)}</p>
                  <progress
                    aria-label={text("Ход текущего этапа", "Current step progress")}
                    value={progress.done > 0 ? progress.done : undefined}
                    max={Math.max(progress.total, 1)}
                  />
                  {progress.phase !== "final" ? <p className="export-progress-name">{progress.name ?? `${progress.done} / ${progress.total}`}</p> : null}
                  {estimate ? <p className="export-progress-estimate">{estimate}</p> : null}
                </>
              ) : null}
            </section>
          ) : null}
          {error ? <p className="export-error" role="alert">{error}</p> : null}
          <div className="export-actions">
            {exporting ? (
              <button type="button" disabled={cancelling} onClick={cancel}>
                {cancelling ? text("Отмена…", "Cancelling…") : text("Отменить экспорт", "Cancel export")}
              </button>
            ) : null}
            <button ref={submitButton} type="button" className="export-submit primary-button" disabled={exporting || !available || !petReady} onClick={() => void submit()}>
              {exporting ? text("Экспортируем…", "Exporting…") : text("Экспортировать", "Export")}
            </button>
          </div>
        </>
      }
    >
      <p className="export-name">{selectionName(selection)}</p>
      <fieldset className="export-formats" disabled={exporting}>
        <legend>{text("Формат модели", "Model format")}</legend>
        {FORMATS.map((value) => (
          <label key={value} data-available={isFormatAvailable(value, tools) ? "" : undefined}>
            <input
              type="radio"
              name="export-format"
              value={value}
              checked={format === value}
              onChange={() => {
                setFormat(value);
                setError("");
              }}
            />
            <span>{FORMAT_LABELS[value]}</span>
            <small>{descriptions[value]}</small>
          </label>
        ))}
      </fieldset>
      {format === "fbx" || format === "dae" || format === "unreal" ? (
        <ExportToolsPanel format={format === "dae" ? "dae" : "fbx"} disabled={exporting} />
      ) : (
        <p className="export-ready">{text("Готово к экспорту. Blender не требуется.", "Ready to export. Blender is not required.")}</p>
      )}
      {petItem ? (
        <section className="export-pet">
          {pet?.state === "loading" ? <p>{text("Загружаем анимации питомца…", "Loading pet animations…")}</p> : null}
          {pet?.state === "error" ? (
            <p role="alert">
              {`${text("Не удалось загрузить модель питомца.", "Could not load the pet model.")} ${pet.message}`}{" "}
              <button type="button" onClick={() => setPetRetry((count) => count + 1)}>{text("Повторить", "Retry")}</button>
            </p>
          ) : null}
          {pet?.state === "ready" && petClips.length > 0 ? (
            <>
              {petClips.length > 10 ? (
                <label>
                  <span>{text("Поиск анимации", "Find animation")}</span>
                  <input
                    type="search"
                    value={petQuery}
                    placeholder={text("Поиск по названию", "Search by name")}
                    disabled={allowAll && allClips}
                    onChange={(event) => setPetQuery(event.target.value)}
                  />
                </label>
              ) : null}
              <label>
                <span>{text("Анимация питомца", "Pet animation")}</span>
                <select value={petClip ?? ""} disabled={allowAll && allClips} onChange={(event) => setPetClip(event.target.value)}>
                  {shownClips.map((clip) => (
                    <option key={clip} value={clip}>
                      {petClipLabel(clip, language === "en") + (clip === petAnimation ? text(" · из избранного", " · from favorites") : "")}
                    </option>
                  ))}
                </select>
              </label>
              {petClips.length > 10 && shownClips.length <= 1 && petQuery.trim() !== "" ? (
                <p>{text("Других совпадений нет.", "No other matches.")}</p>
              ) : null}
              {allowAll ? (
                <label>
                  <input type="checkbox" checked={allClips} onChange={(event) => setAllClips(event.target.checked)} />
                  <span>{text(`Все анимации (${petClips.length})`, `All animations (${petClips.length})`)}</span>
                </label>
              ) : null}
            </>
          ) : null}
        </section>
      ) : null}
      {format === "unreal" ? (
        <section className="export-unreal">
          <h3>{text("Импортёр Unreal Engine", "Unreal Engine importer")}</h3>
          <p>
            {text(
              "Выберите папку с .uproject, чтобы добавить импорт FBX с PBR-материалами в меню Unreal Editor.",
              "Choose the folder containing your .uproject to add FBX import with PBR materials to the Unreal Editor menu.",
            )}
          </p>
          <button type="button" disabled={installing || exporting} onClick={() => void install()}>
            {installing ? text("Выберите папку проекта…", "Choose a project folder…") : text("Установить в проект", "Install in project")}
          </button>
          {installNote ? <p role="status">{installNote}</p> : null}
        </section>
      ) : null}
      {format === "dae" ? (
        <section className="export-dcc">
          <h3>{text("Материалы для редактора", "Materials for your editor")}</h3>
          <label>
            <span>{text("Редактор", "Application")}</span>
            <select
              value={application}
              disabled={exporting}
              onChange={(event) => {
                const next = event.target.value as DccApplication;
                setApplication(next);
                setProfile(DCC_APPLICATIONS.find((entry) => entry.value === next)!.profile);
              }}
            >
              {DCC_APPLICATIONS.map((entry) => <option key={entry.value} value={entry.value}>{entry.label}</option>)}
            </select>
          </label>
          {application !== "blender" ? (
            <label>
              <span>{text("Рендер", "Renderer")}</span>
              <select value={profile} disabled={exporting} onChange={(event) => setProfile(event.target.value as MaterialProfile)}>
                {RENDERERS[application].map((entry) => <option key={entry.profile} value={entry.profile}>{entry.label}</option>)}
              </select>
            </label>
          ) : null}
          {isCinemaProfile(profile) && usableVersions.length > 0 ? (
            <>
              <label>
                <input type="checkbox" checked={cinemaProject} disabled={exporting} onChange={(event) => setCinemaProject(event.target.checked)} />
                <span>{text("Также создать проект .c4d", "Also create a .c4d project")}</span>
              </label>
              {cinemaProject ? (
                <label>
                  <span>{text("Установленная версия", "Installed version")}</span>
                  <select
                    value={cinemaVersion !== null && usableVersions.includes(cinemaVersion) ? cinemaVersion : usableVersions[0]}
                    disabled={exporting}
                    onChange={(event) => setCinemaVersion(event.target.value)}
                  >
                    {usableVersions.map((version) => <option key={version} value={version}>{`Cinema 4D ${version}`}</option>)}
                  </select>
                </label>
              ) : null}
            </>
          ) : null}
          <p className="export-note">
            {application === "blender"
              ? text("Рядом с DAE будет проект .blend с подключёнными PBR-картами.", "Includes a .blend project with connected PBR maps alongside the DAE.")
              : application === "cinema4d"
                ? makesCinemaProject
                  ? text(
                      "Для материалов рендера откройте .c4d или запустите включённый скрипт импорта в Cinema 4D. Сам DAE использует базовые материалы.",
                      "For renderer materials, open the .c4d or run the included importer in Cinema 4D. Direct DAE import uses basic materials.",
                    )
                  : text(
                      "Для материалов рендера запустите включённый скрипт импорта в Cinema 4D. Сам DAE использует базовые материалы.",
                      "For renderer materials, run the included importer in Cinema 4D. Direct DAE import uses basic materials.",
                    )
                : text(
                    "Включён скрипт импорта для 3ds Max: он подключит PBR-карты к выбранному рендеру.",
                    "Includes a 3ds Max importer that connects PBR maps to the selected renderer.",
                  )}
          </p>
          {profile === "cinema4d-redshift" ? (
            <p className="export-note">{text("Нужен Cinema 4D 2023 или новее с Redshift.", "Requires Cinema 4D 2023 or newer with Redshift.")}</p>
          ) : null}
        </section>
      ) : null}
      {"loadout" in selection ? (
        <p className="export-note">
          {text(
            "В папке All будет собранный комплект с анимацией. Отдельные модели сохранятся рядом.",
            "All contains the assembled, animated loadout. Separate models are saved alongside it.",
          )}
        </p>
      ) : null}
      {"scene" in selection ? (
        <p className="export-note">
          {text(
            "В папке All будет вся сцена: агенты с экипировкой и анимациями на общем таймлайне. Каждый комплект также сохраняется отдельно.",
            "All contains the complete scene: agents, equipment and animations on one timeline. Each loadout is also saved separately.",
          )}
        </p>
      ) : null}
    </PanelDialog>
  );
}
