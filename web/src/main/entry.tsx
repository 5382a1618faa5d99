import { startPage } from "../shared";
import { ApplicationRoot } from "./root/ApplicationRoot";
import "./styles/app.css";
import "./styles/catalog.css";
import "./styles/studio.css";

startPage("root", ApplicationRoot);
