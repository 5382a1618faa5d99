export { StudioModelView } from "./StudioModelView";
export { DemoKnifeView } from "./DemoKnifeView";
export { loadStudioModel, type StudioGeometry, type StudioLoad, type StudioManifest } from "./loadStudioModel";
export { studioModelKey } from "./modelRequest";
export { fitAgentWrists } from "./agentWrists";
export type * from "./viewProps";
