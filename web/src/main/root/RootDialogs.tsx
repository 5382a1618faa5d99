// The root's dialogs over every page: welcome, model source, saving a loadout, export, share,
// import and the browser connection. Which one is open is workspace state.
import { isDesktopEdition, useText } from "../../shared";
import { ExportDialog } from "../export/ExportDialog";
import type { UnsavedLoadout, AgentLoadout } from "../../model/loadouts/loadoutRecord";
import { ConnectBrowserDialog } from "../share/ConnectBrowserDialog";
import { ContinueInWindowsDialog } from "../share/ContinueInWindowsDialog";
import { ImportCodeDialog } from "../share/ImportCodeDialog";
import { ShareCodeDialog } from "../share/ShareCodeDialog";
import type { SharedSelection } from "../share/shareCode";
import { useWorkspace, useWorkspaceSetter } from "../workspace/workspaceStore";
import { ModelSourceDialog } from "./ModelSourceDialog";
import { SaveLoadoutDialog } from "./SaveLoadoutDialog";
import type { RootCatalogue } from "./useRootCatalogue";
import { WelcomeDialog } from "./WelcomeDialog";
import { welcomeVisible } from "./welcome";

export interface RootDialogsProps {
  catalogue: RootCatalogue;
  clientOnly: boolean;
  updateOffered: boolean;
  expanded: boolean;
  loadouts: readonly AgentLoadout[];
  saveLoadout: (unsaved: UnsavedLoadout, name: string, replaceId?: string) => boolean;
  importShared: (selection: SharedSelection) => void;
  browse: () => void;
  browseAgents: () => void;
  showToast: (text: string) => void;
}

export function RootDialogs({ catalogue, clientOnly, updateOffered, expanded, loadouts, saveLoadout, importShared, browse, browseAgents, showToast }: RootDialogsProps) {
  const text = useText();
  const { started, catalog, health, source } = catalogue;
  const welcomeMode = useWorkspace("welcomeMode");
  const sourceDialog = useWorkspace("sourceDialog");
  const savingLoadout = useWorkspace("savingLoadout");
  const exportSelection = useWorkspace("exportSelection");
  const shareSelection = useWorkspace("shareSelection");
  const importing = useWorkspace("importing");
  const weaponEdit = useWorkspace("weaponEdit");
  const setWelcomeMode = useWorkspaceSetter("welcomeMode");
  const setSourceDialog = useWorkspaceSetter("sourceDialog");
  const setSavingLoadout = useWorkspaceSetter("savingLoadout");
  const setExportSelection = useWorkspaceSetter("exportSelection");
  const setShareSelection = useWorkspaceSetter("shareSelection");
  const setImporting = useWorkspaceSetter("importing");

  // A dialog of the root's own: the welcome screen and the browser-connect dialog wait for it.
  const dialogOpen = sourceDialog || savingLoadout !== null || exportSelection !== null || shareSelection !== null || importing || weaponEdit !== null;
  const welcomeShown = welcomeVisible({
    mode: welcomeMode,
    seen: false,
    started,
    catalogueReady: catalog.status === "ready",
    serverFailureShown: Boolean(health.failure) && !clientOnly,
    blockingDialogOpen: dialogOpen,
    updateOffered,
    expanded,
  });

  return (
    <>
      {welcomeShown ? (
        <WelcomeDialog
          onClose={() => setWelcomeMode("closed")}
          onAgents={() => {
            setWelcomeMode("closed");
            browseAgents();
          }}
          onSkins={() => {
            setWelcomeMode("closed");
            browse();
          }}
        />
      ) : null}
      {sourceDialog ? (
        <ModelSourceDialog
          server={catalogue.server}
          clientOnly={clientOnly}
          onChange={catalogue.changeSource}
          onLocalChange={catalogue.localChanged}
          onServerRefresh={catalogue.serverRefreshed}
          close={() => setSourceDialog(false)}
        />
      ) : null}
      {savingLoadout ? (
        <SaveLoadoutDialog
          unsaved={savingLoadout}
          saved={loadouts}
          catalog={catalog.byId}
          onSave={(name, replaceId) => saveLoadout(savingLoadout, name, replaceId)}
          close={() => setSavingLoadout(null)}
        />
      ) : null}
      {exportSelection && isDesktopEdition() ? (
        <ExportDialog
          selection={exportSelection}
          catalogue={catalog.byId}
          source={source}
          onClose={() => setExportSelection(null)}
          onExported={(folder) => {
            setExportSelection(null);
            showToast(`${text("Экспорт сохранён в ", "Export saved to ")}${folder}`);
          }}
        />
      ) : null}
      {exportSelection && !isDesktopEdition() ? (
        <ContinueInWindowsDialog selection={exportSelection} onClose={() => setExportSelection(null)} />
      ) : null}
      <ConnectBrowserDialog
        active={started}
        ready={started && !welcomeShown && !dialogOpen}
      />
      {shareSelection ? <ShareCodeDialog selection={shareSelection} onClose={() => setShareSelection(null)} /> : null}
      {importing ? (
        <ImportCodeDialog catalogue={catalogue.localById} catalogueStatus={catalogue.localStatus} onImport={importShared} onClose={() => setImporting(false)} />
      ) : null}
    </>
  );
}
