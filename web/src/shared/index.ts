// The shared chunk's public face: both pages and the later chunks import from here.
import "./styles/themes.css";

export * from "./shell";
export * from "./windowCommands";
export * from "./language";
export * from "./storage";
export * from "./preferences";
export * from "./workspace";
export * from "./storageKeys";
export * from "./serverAddress";
export * from "./desktopPlatform";
export * from "./zoom";
export * from "./icons";
export * from "./BrandMark";
export * from "./TitleBar";
export * from "./ModalDialog";
export * from "./startupSequence";
export * from "./resourceAccess";
export * from "./studioClient";
export * from "./modelCommands";
export * from "./entry";
export * from "./reducedMotion";
export * from "./settingsFileFailure";
