// What the page around the studio lends it: the model source, the catalogue lists for the pickers,
// names, favourites, messages and preferences. The loadout weapon editor's own studio shares them.
import { createContext, useContext } from "react";
import type { ServerContext, Theme } from "../../shared";
import type { ChooserListRenderer } from "./AccessoryChooser";
import type { PickerListRenderer } from "./StudioPickerDialog";
import type { HeldWeapon } from "./viewChoice";

export interface StudioServices {
  source: ServerContext;
  hasServerViewmodel?: (weapon: HeldWeapon) => boolean;
  renderPickerList: PickerListRenderer;
  /** The list body for the sticker, charm and pet choosers. */
  renderChooserList?: ChooserListRenderer;
  accessoryNames?: ReadonlyMap<string, string>;
  /** Weapon names by definition index, for the gear of library clips. */
  weaponNames?: ReadonlyMap<number, string>;
  animationFavorites?: ReadonlySet<string>;
  toggleAnimationFavorite?: (id: string) => void;
  showMessage: (text: string) => void;
  /** Takes the element on the stage that the page's toasts show in (null when it goes). */
  toastHost?: (element: HTMLElement | null) => void;
  openSourceSettings?: () => void;
  onServerAssetError?: () => void;
  theme: Theme;
  /** Screenshot preference "Transparent background". */
  captureAlpha?: boolean;
  setCaptureAlpha?: (alpha: boolean) => void;
}

export const StudioServicesContext = createContext<StudioServices | null>(null);

export function useStudioServices(): StudioServices {
  const services = useContext(StudioServicesContext);
  if (!services) throw new Error("The studio services are not provided.");
  return services;
}
