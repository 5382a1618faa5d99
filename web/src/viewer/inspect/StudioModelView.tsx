// Third-person view of one catalogue item: prepares, reads, paints and shows its model.
import type { StudioModelViewProps } from "./viewProps";

export function StudioModelView(_props: StudioModelViewProps) {
  return null;
}
