import { startPage } from "../shared";
import { StartupPage } from "./StartupPage";
import "./styles/startup.css";

startPage("startup", StartupPage);
