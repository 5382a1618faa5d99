import { startPage } from "../shared";
import { ApplicationRoot } from "./root/ApplicationRoot";
import "./styles/app.css";
import "./styles/catalog.css";

startPage("root", ApplicationRoot);
