// Blender detection for the FBX and DAE exports, and its general view on the settings page.
import { BLENDER_PROGRAM_FILE, settingsFileFailure, useText } from "../../shared";
import { chooseExportBlender, openBlenderDownload, refreshExportTools, resetExportBlender, useExportTools } from "./exportTools";

export interface ExportToolsPanelProps {
  /** "fbx" or "dae"; none for the settings page's general view. */
  format?: "fbx" | "dae";
  disabled?: boolean;
}

export function ExportToolsPanel({ format, disabled = false }: ExportToolsPanelProps) {
  const text = useText();
  const tools = useExportTools();
  const report = tools.capabilities;
  const tool = format === "dae" ? report?.daeTool ?? null : report?.fbxTool ?? null;
  const ready = format ? report?.[format] === true : report?.blender === true;
  const checking = tools.busy || (!report && tools.error === "");
  const savingFailure = settingsFileFailure(tools.error);
  const anyBlender = report?.blender === true;
  const general = format === undefined;
  const locked = tools.busy || disabled;

  let heading: string;
  if (checking) heading = text("Проверяем установленный Blender…", "Checking installed Blender…");
  else if (ready) heading = tool?.version ? `Blender ${tool.version}` : text("Blender найден", "Blender found");
  else if (anyBlender) heading = text("Нужен Blender с поддержкой DAE", "Blender with DAE support required");
  else heading = text("Blender не найден", "Blender not found");

  let missing: string | null = null;
  if (format && !ready && !checking) {
    missing = format === "dae" && anyBlender
      ? text(
          "Эта версия Blender не поддерживает COLLADA. Выберите Blender 4.5 LTS или более раннюю совместимую версию.",
          "This Blender version has no COLLADA exporter. Choose Blender 4.5 LTS or an earlier compatible version.",
        )
      : text(
          `Установите Blender для экспорта в ${format.toUpperCase()}. Если он уже установлен, укажите путь к ${BLENDER_PROGRAM_FILE}.`,
          `Install Blender to export in ${format}. Already installed? Choose your ${BLENDER_PROGRAM_FILE} file.`,
        );
  }
  const mark = (on: boolean | undefined) => (on ? "✓ " : "— ");
  const cinema = report?.cinemaVersions ?? [];
  const daeDiffers = report?.daeTool && report.daeTool.path !== report.fbxTool?.path;
  const collada = format === "dae";
  const path = tool?.path ?? report?.manualPath ?? null;

  return (
    <section className="export-tools" aria-busy={tools.busy || undefined} data-ready={ready ? "" : undefined}>
      {general ? (
        <>
          <p>{text("GLB и GLTF работают сразу, без сторонних программ.", "GLB and GLTF work immediately. No other software needed.")}</p>
          <span className="export-tools-tag">FBX · DAE</span>
          <p>
            {text(
              "Для FBX и DAE используется ваш Blender. Velmora не скачивает и не устанавливает конвертеры.",
              "FBX and DAE use your Blender installation. Velmora does not download or install converters.",
            )}
          </p>
        </>
      ) : null}
      <h3 className="export-tools-heading">{heading}</h3>
      {general && report ? (
        <p className="export-tools-formats">
          <span>{`${mark(report.fbx)}FBX`}</span> <span>{`${mark(report.dae)}DAE`}</span>{" "}
          <span>{cinema.length > 0 ? `✓ Cinema 4D ${cinema.join(" / ")}` : "— Cinema 4D"}</span>
        </p>
      ) : null}
      {general && daeDiffers && report?.daeTool ? (
        <p className="export-tools-dae">{`${text("Для DAE", "For DAE")}: Blender ${report.daeTool.version} ${report.daeTool.path}`}</p>
      ) : null}
      {missing ? <p className="export-tools-missing">{missing}</p> : null}
      {path ? <p className="export-tools-path">{path}</p> : null}
      {!checking ? report?.warnings.map((warning) => <p key={warning} className="export-tools-warning">{warning}</p>) : null}
      {tools.error ? <p className="export-tools-error" role="alert">{savingFailure ? text(...savingFailure) : tools.error}</p> : null}
      <div className="export-tools-actions">
        <button type="button" disabled={locked} onClick={() => void chooseExportBlender()}>{text("Указать Blender", "Locate Blender")}</button>
        <button type="button" disabled={locked} onClick={() => void refreshExportTools(true)}>{text("Проверить снова", "Check again")}</button>
        {!ready ? (
          <button type="button" disabled={disabled} onClick={() => void openBlenderDownload(collada)}>
            {`${collada ? text("Скачать Blender 4.5 LTS", "Get Blender 4.5 LTS") : text("Скачать Blender", "Get Blender")} ↗`}
          </button>
        ) : null}
        {report?.manualPath ? (
          <button type="button" disabled={locked} onClick={() => void resetExportBlender()}>{text("Вернуть автоматический поиск", "Use automatic detection")}</button>
        ) : null}
      </div>
      {collada ? (
        <p className="export-tools-note">{text("COLLADA поддерживается в Blender до версии 4.5 LTS включительно.", "COLLADA is supported in Blender up to 4.5 LTS.")}</p>
      ) : null}
      {general && anyBlender && report && !report.dae ? (
        <p className="export-tools-note">{text("Для DAE нужен Blender с COLLADA, например 4.5 LTS.", "DAE needs a Blender version with COLLADA, such as 4.5 LTS.")}</p>
      ) : null}
    </section>
  );
}
