import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/fonts";
import "./styles/app.css";
import { answerQuitRequests, REOPENED_NOTICE, whenReopened } from "./bridge/shell";
import { windowOf } from "./entry";
import { MainWindow } from "./main/MainWindow";
import { PickerWindow } from "./picker/PickerWindow";
import { showToast } from "./ui/kit";

const which = windowOf(location.search);
document.body.setAttribute("data-window", which);
answerQuitRequests();
whenReopened(() => showToast(REOPENED_NOTICE, { ms: 8000 }));
createRoot(document.getElementById("root")!).render(
  <StrictMode>{which === "picker" ? <PickerWindow /> : <MainWindow />}</StrictMode>,
);
