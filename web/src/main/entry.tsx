import { startPage } from "../shared";
import { requestCatalogEarly } from "./catalog/catalogSource";
import { ApplicationRoot } from "./root/ApplicationRoot";
import "./styles/app.css";
import "./styles/catalog.css";
import "./styles/studio.css";
import "./styles/settings.css";
import "./styles/loadouts.css";

// The catalogue files are the page's largest download: let them arrive while the first frame renders.
requestCatalogEarly();
startPage("root", ApplicationRoot);
