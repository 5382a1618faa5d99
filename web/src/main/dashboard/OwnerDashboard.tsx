// The owner's statistics: profiles and devices, and inside a closed history section the earlier
// installation statistics. Each view polls on its own while it is shown.
import { useState } from "react";
import { DESKTOP_PLATFORM, invoke, useLanguage, useText, type Language, type PickText } from "../../shared";
import {
  asArray, asObject, lastPage, launchChart, pageOffset,
  type InstallationRow, type InstallationSummary, type ProfileRow, type ProfileSummary,
} from "./dashboardModel";
import { usePolling } from "./usePolling";

function formats(language: Language) {
  const locale = language === "ru" ? "ru-RU" : "en-US";
  const number = new Intl.NumberFormat(locale);
  const time = new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" });
  return {
    count: (value: number) => number.format(value),
    time: (seconds: number | null | undefined) => (typeof seconds === "number" ? time.format(new Date(seconds * 1000)) : "—"),
  };
}

function Presence({ online, text }: { online: boolean; text: PickText }) {
  return <span className={online ? "presence presence--online" : "presence"}>{online ? text("В сети", "Online") : text("Не в сети", "Offline")}</span>;
}

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div className="dashboard-figure">
      <span>{label}</span>
      <strong>{value}</strong>
    </div>
  );
}

function Pager({ page, pages, name, onPage, text, long }: {
  page: number; pages: number; name: string; onPage: (page: number) => void; text: PickText; long?: boolean;
}) {
  if (pages <= 1) return null;
  return (
    <nav className="dashboard-pager" aria-label={name}>
      {page > 0 ? <button type="button" onClick={() => onPage(page - 1)}>{text("Назад", "Previous")}</button> : null}
      <span>{long ? `${text("Страница", "Page")} ${page + 1} ${text("из", "of")} ${pages}` : `${page + 1} / ${pages}`}</span>
      {page < pages - 1 ? <button type="button" onClick={() => onPage(page + 1)}>{text("Далее", "Next")}</button> : null}
    </nav>
  );
}

function InstallationTable({ total }: { total: number }) {
  const text = useText();
  const format = formats(useLanguage());
  const [page, setPage] = useState(0);
  const [loaded, setLoaded] = useState<{ page: number; rows: InstallationRow[]; failed: boolean } | null>(null);
  const pages = lastPage(total) + 1;
  const shownPage = Math.min(page, pages - 1);
  usePolling(async (alive) => {
    try {
      const rows = asArray<InstallationRow>(await invoke("velmora_owner_users", { offset: pageOffset(shownPage) }));
      if (alive()) setLoaded({ page: shownPage, rows, failed: false });
    } catch {
      if (alive()) setLoaded({ page: shownPage, rows: [], failed: true });
    }
  }, true, shownPage);
  const rows = loaded?.page === shownPage ? loaded.rows : [];
  const empty =
    loaded?.page !== shownPage
      ? text("Загружаем установки…", "Loading installations…")
      : loaded.failed
        ? text("Сведения об установках недоступны.", "Installation details are unavailable.")
        : text("На этой странице нет установок.", "No installations on this page.");
  return (
    <section className="dashboard-section">
      <h3>{text("Установки", "Installations")} <span>{format.count(total)}</span></h3>
      <table className="dashboard-table">
        <thead>
          <tr>
            <th>{text("ID установки", "Installation ID")}</th><th>{text("Статус", "Status")}</th>
            <th>{text("Последний запуск", "Last launch")}</th><th>{text("Последняя активность", "Last seen")}</th>
            <th>{text("Запуски", "Launches")}</th><th>{text("Версия", "Version")}</th>
          </tr>
        </thead>
        <tbody>
          {rows.length === 0 ? (
            <tr><td colSpan={6}>{empty}</td></tr>
          ) : (
            rows.map((row) => (
              <tr key={row.id}>
                <td title={row.id}>{String(row.id).slice(0, 8)}</td><td><Presence online={row.online === true} text={text} /></td>
                <td>{format.time(row.lastLaunch)}</td><td>{format.time(row.lastSeen)}</td>
                <td>{format.count(row.launches)}</td><td>{row.version}</td>
              </tr>
            ))
          )}
        </tbody>
      </table>
      <Pager page={shownPage} pages={pages} name={text("Страницы установок", "Installation pages")} onPage={setPage} text={text} long />
    </section>
  );
}

function InstallationHistory() {
  const text = useText();
  const format = formats(useLanguage());
  const [summary, setSummary] = useState<InstallationSummary | null>(null);
  const [failed, setFailed] = useState(false);
  const reload = usePolling(async (alive) => {
    try {
      const value = asObject<InstallationSummary>(await invoke("velmora_owner_stats"));
      if (!alive()) return;
      setSummary(value);
      setFailed(value === null);
    } catch {
      if (!alive()) return;
      setSummary(null);
      setFailed(true);
    }
  }, true, null);
  if (!summary)
    return failed ? (
      <p className="dashboard-status">
        {text("Статистика сейчас недоступна.", "Statistics are currently unavailable.")}{" "}
        <button type="button" onClick={reload}>{text("Повторить", "Retry")}</button>
      </p>
    ) : (
      <p className="dashboard-status">{text("Загружаем статистику…", "Loading statistics…")}</p>
    );
  const days = asArray<{ date: string; count: number }>(summary.launchesByDay);
  const chart = launchChart(days, format.count);
  return (
    <div className="dashboard-history-body">
      <div className="dashboard-figures">
        <Figure label={text("Сейчас онлайн", "Online now")} value={format.count(summary.live)} />
        <Figure label={text("Установки", "Installations")} value={format.count(summary.total)} />
        <Figure label={text("Запуски за час", "Launches in the past hour")} value={format.count(summary.launchesHour)} />
        <Figure label={text("Запуски за сутки", "Launches in the past day")} value={format.count(summary.launchesDay)} />
      </div>
      <InstallationTable total={summary.total} />
      <section className="dashboard-section">
        <h3>{text("Запуски за 30 дней", "Launches in the past 30 days")} <span>{format.count(summary.launches30d)}</span></h3>
        {days.length > 0 ? (
          <figure className="dashboard-chart">
            <svg role="img" aria-label={text("Количество запусков по дням", "Daily launch counts")} viewBox={`0 0 ${chart.width} ${chart.height}`}>
              {chart.bars.map((bar) => (
                <rect key={bar.x} x={bar.x} y={bar.y} width={bar.width} height={bar.height} rx={2}>
                  <title>{bar.title}</title>
                </rect>
              ))}
            </svg>
            <figcaption><span>{days[0].date}</span><span>{days[days.length - 1].date}</span></figcaption>
          </figure>
        ) : null}
      </section>
      <section className="dashboard-section">
        <h3>{text("Версии программы", "App versions")}</h3>
        <table className="dashboard-table">
          <thead><tr><th>{text("Версия", "Version")}</th><th>{text("Онлайн", "Online")}</th><th>{text("Установки", "Installations")}</th></tr></thead>
          <tbody>
            {asArray<{ version: string; live: number; total: number }>(summary.versions).map((entry, i) => (
              <tr key={`${entry.version}-${i}`}><td>{entry.version}</td><td>{format.count(entry.live)}</td><td>{format.count(entry.total)}</td></tr>
            ))}
          </tbody>
        </table>
      </section>
    </div>
  );
}

function ProfileCell({ row, text, format }: { row: ProfileRow; text: PickText; format: ReturnType<typeof formats> }) {
  const devices = asArray<ProfileRow["devices"][number]>(row.devices);
  return (
    <details className="dashboard-profile">
      <summary>
        <span title={row.id}>{String(row.id).slice(0, 12)}</span> {devices.length} {text("устр.", "devices")}
        {row.linked ? ` · ${text("Связаны", "Linked")}` : null}
      </summary>
      <ul>
        {devices.map((device, i) => (
          <li key={i}>
            {device.platform} · {device.version} <Presence online={device.online === true} text={text} /> {text("Запуск", "Launch")}{" "}
            {format.time(device.lastLaunch)} {text("Активность", "Seen")} {format.time(device.lastSeen)} {text("Запуски", "Launches")}{" "}
            {format.count(device.launches)}
          </li>
        ))}
      </ul>
    </details>
  );
}

export function OwnerDashboard() {
  const text = useText();
  const format = formats(useLanguage());
  const [page, setPage] = useState(0);
  const [data, setData] = useState<{ summary: ProfileSummary; page: number; rows: ProfileRow[] } | null>(null);
  const [failed, setFailed] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  const reload = usePolling(async (alive) => {
    try {
      const [summary, rows] = await Promise.all([
        invoke("velmora_owner_profiles"),
        invoke("velmora_owner_profiles", { offset: pageOffset(page) }),
      ]);
      const checked = asObject<ProfileSummary>(summary);
      if (!checked || !Array.isArray(rows)) throw new Error("invalid statistics");
      if (!alive()) return;
      setData({ summary: checked, page, rows: asArray<ProfileRow>(rows) });
      setFailed(false);
      // A shrunken total moves the view to the new last page.
      if (page > lastPage(checked.total)) setPage(lastPage(checked.total));
    } catch {
      if (alive()) setFailed(true);
    }
  }, true, page);
  const pages = data ? lastPage(data.summary.total) + 1 : 1;
  const rows = data?.page === page ? data.rows : [];
  return (
    <div className="owner-dashboard">
      <header className="dashboard-head">
        <div>
          <h2>{text("Профили и устройства", "Profiles and devices")}</h2>
          <p>{text(`Связанные браузер и ${DESKTOP_PLATFORM} считаются одним профилем. Избранное хранится на каждом устройстве.`, `Linked browser and ${DESKTOP_PLATFORM} devices count as one profile. Favorites remain on each device.`)}</p>
        </div>
        <button type="button" onClick={reload}>{text("Обновить", "Refresh")}</button>
      </header>
      {failed ? (
        <p className="dashboard-status" role="alert">
          {data
            ? text("Не удалось обновить статистику. Показаны последние полученные данные.", "Could not refresh statistics. Showing the last received data.")
            : text("Статистика пока недоступна. Нажмите «Обновить», чтобы повторить.", "Statistics are unavailable. Select Refresh to try again.")}
        </p>
      ) : null}
      {!data && !failed ? <p className="dashboard-status">{text("Загружаем статистику…", "Loading statistics…")}</p> : null}
      {data ? (
        <>
          <div className="dashboard-figures">
            <Figure label={text("Профилей онлайн", "Profiles online")} value={format.count(data.summary.live)} />
            <Figure label={text("Всего профилей", "Total profiles")} value={format.count(data.summary.total)} />
            <Figure label={text("Связаны с браузером", "Linked profiles")} value={format.count(data.summary.linked)} />
            <Figure label={text("Запуски за сутки", "Launches in 24 hours")} value={format.count(data.summary.launchesDay)} />
          </div>
          <ul className="dashboard-platforms">
            {asArray<ProfileSummary["platforms"][number]>(data.summary.platforms).map((entry) => (
              <li key={entry.platform}>
                {entry.platform === "windows" ? DESKTOP_PLATFORM : text("Браузер", "Browser")} {format.count(entry.live)} {text("онлайн", "online")} /{" "}
                {format.count(entry.total)} {text("устройств", "devices")}
              </li>
            ))}
          </ul>
        </>
      ) : null}
      <section className="dashboard-section">
        <h3>{text("Активность профилей", "Profile activity")} <span>{text("Обновление каждые 15 с", "Refreshes every 15s")}</span></h3>
        <p className="dashboard-note">
          {text("Онлайн — подключение за последние 2 минуты. Запуск браузера — открытие или перезагрузка студии. Данные собираются с версии 0.7.20.", "Online means connected within the last 2 minutes. Browser launches count studio opens or reloads. Data is collected from version 0.7.20.")}
        </p>
        <table className="dashboard-table">
          <thead>
            <tr>
              <th>{text("Профиль / устройства", "Profile / devices")}</th><th>{text("Статус", "Status")}</th>
              <th>{text("Последний запуск", "Last launch")}</th><th>{text("Активность", "Last seen")}</th><th>{text("Запуски", "Launches")}</th>
            </tr>
          </thead>
          <tbody>
            {rows.length === 0 ? (
              <tr><td colSpan={5}>{data?.page === page ? text("Пока нет данных от новой версии.", "No activity from the new version yet.") : text("Загружаем профили…", "Loading profiles…")}</td></tr>
            ) : (
              rows.map((row) => (
                <tr key={row.id}>
                  <td><ProfileCell row={row} text={text} format={format} /></td><td><Presence online={row.online === true} text={text} /></td>
                  <td>{format.time(row.lastLaunch)}</td><td>{format.time(row.lastSeen)}</td><td>{format.count(row.launches)}</td>
                </tr>
              ))
            )}
          </tbody>
        </table>
        <Pager page={page} pages={pages} name={text("Страницы профилей", "Profile pages")} onPage={setPage} text={text} />
      </section>
      <details className="dashboard-history" onToggle={(event) => setHistoryOpen(event.currentTarget.open)}>
        <summary>{text(`История установок ${DESKTOP_PLATFORM}`, `${DESKTOP_PLATFORM} installation history`)}</summary>
        <p className="dashboard-note">
          {text("Прежняя статистика установок сохранена отдельно и не складывается с числом общих профилей.", "Earlier installation statistics are kept separately and are not added to the shared profile count.")}
        </p>
        {historyOpen ? <InstallationHistory /> : null}
      </details>
    </div>
  );
}
