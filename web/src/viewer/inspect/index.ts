export { StudioModelView } from "./StudioModelView";
export { DemoKnifeView } from "./DemoKnifeView";
export type * from "./viewProps";
