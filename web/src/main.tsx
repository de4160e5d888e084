import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/fonts";
import "./styles/app.css";
import "./bridge/shell";
import { windowOf } from "./entry";
import { MainWindow } from "./main/MainWindow";
import { PickerWindow } from "./picker/PickerWindow";

const which = windowOf(location.search);
document.body.setAttribute("data-window", which);
createRoot(document.getElementById("root")!).render(
  <StrictMode>{which === "picker" ? <PickerWindow /> : <MainWindow />}</StrictMode>,
);
