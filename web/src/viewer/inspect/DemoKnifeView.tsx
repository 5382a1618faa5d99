// The built-in demo item: the carried Stiletto knife with the Black Pearl finish.
import type { DemoKnifeViewProps } from "./viewProps";

export function DemoKnifeView(_props: DemoKnifeViewProps) {
  return null;
}
