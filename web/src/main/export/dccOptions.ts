// The DAE block's choices: the application, its renderer and the optional Cinema 4D project.
import type { MaterialProfile } from "../../shared";
import type { DccOptions } from "./runModelExport";

export type DccApplication = "cinema4d" | "3dsmax" | "blender";

export const DCC_APPLICATIONS: { value: DccApplication; label: string; profile: MaterialProfile }[] = [
  { value: "cinema4d", label: "Cinema 4D", profile: "cinema4d-octane" },
  { value: "3dsmax", label: "3ds Max", profile: "3dsmax-vray" },
  { value: "blender", label: "Blender", profile: "blender" },
];

export const RENDERERS: Record<DccApplication, { profile: MaterialProfile; label: string }[]> = {
  cinema4d: [
    { profile: "cinema4d-octane", label: "Octane Render" },
    { profile: "cinema4d-redshift", label: "Redshift" },
    { profile: "cinema4d-standard", label: "Standard / Physical" },
  ],
  "3dsmax": [
    { profile: "3dsmax-vray", label: "V-Ray" },
    { profile: "3dsmax-corona", label: "Corona" },
  ],
  blender: [{ profile: "blender", label: "Blender" }],
};

export const isCinemaProfile = (profile: MaterialProfile) => profile.startsWith("cinema4d-");

/** Installed Cinema 4D versions the profile can use: Redshift only from 2023. */
export function usableCinemaVersions(profile: MaterialProfile, versions: readonly string[]): string[] {
  if (!isCinemaProfile(profile)) return [];
  if (profile !== "cinema4d-redshift") return [...versions];
  return versions.filter((version) => {
    const year = Number.parseInt(version, 10);
    return Number.isFinite(year) && year >= 2023;
  });
}

export function dccOptions(profile: MaterialProfile, versions: readonly string[], projectChecked: boolean, chosenVersion: string | null): DccOptions {
  const usable = usableCinemaVersions(profile, versions);
  const version = chosenVersion !== null && usable.includes(chosenVersion) ? chosenVersion : usable[0];
  const cinemaProject = isCinemaProfile(profile) && version !== undefined && projectChecked;
  return cinemaProject ? { profile, cinemaProject, cinemaVersion: version } : { profile, cinemaProject: false };
}
