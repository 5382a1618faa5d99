import { useCallback, useRef, useState } from "react";
import { useLanguage, useText } from "../../shared";
import { DownloadEstimator, type DownloadReport, type DownloadState } from "./downloadEstimate";

export type { DownloadReport, DownloadState };

export function useDownloadProgress(): { download: DownloadState | null; report: (report: DownloadReport | null) => void } {
  const estimator = useRef(new DownloadEstimator());
  const [download, setDownload] = useState<DownloadState | null>(null);
  const report = useCallback((next: DownloadReport | null) => setDownload(estimator.current.report(next, performance.now())), []);
  return { download, report };
}

const megabytes = (bytes: number, language: string) =>
  (bytes / 1024 / 1024).toLocaleString(language === "ru" ? "ru-RU" : "en-US", { maximumFractionDigits: 1 });

export interface DownloadProgressProps {
  download: DownloadState | null;
  preparing: string;
  multipart: boolean;
}

/** The download indicator of a server preparation. */
export function DownloadProgress({ download, preparing, multipart }: DownloadProgressProps) {
  const text = useText();
  const language = useLanguage();
  if (!download) {
    return (
      <div className="download-progress" role="status">
        <span className="download-spinner" aria-hidden="true" />
        <span>{preparing}</span>
      </div>
    );
  }
  const { received, total, seconds } = download;
  const known = total !== null && total > 0;
  const percent = known ? Math.min(100, Math.floor((received / total) * 100)) : null;
  const sizes = `${megabytes(received, language)}${known ? ` / ${megabytes(total, language)}` : ""} ${text("МБ", "MB")}`;
  let time: string;
  if (!known) time = text("Размер файла неизвестен", "File size unknown");
  else if (seconds === null) time = text("Оцениваем время…", "Estimating time…");
  else if (seconds < 60) time = `≈ ${seconds}${text(" сек. осталось", " sec left")}`;
  else time = `≈ ${Math.ceil(seconds / 60)}${text(" мин. осталось", " min left")}`;
  return (
    <div className="download-progress" role="status">
      <strong>{text("Скачиваем файлы модели с сервера", "Downloading model files from the server")}</strong>
      {percent !== null && (
        <>
          <span className="download-percent">{percent}%</span>
          <progress max={100} value={percent} />
        </>
      )}
      <span className="download-size">
        {multipart ? text("Текущий файл · ", "Current file · ") : ""}
        {sizes}
      </span>
      <span className="download-time">{time}</span>
    </div>
  );
}
