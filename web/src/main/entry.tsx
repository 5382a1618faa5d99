import { startPage } from "../shared";
import { App } from "./App";
import "./styles/app.css";

startPage("root", App);
