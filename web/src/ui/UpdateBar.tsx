import type { UpdaterView } from "../bridge/updater";

/** The pill in the window's corner that offers a found update. */
export function UpdateBar({ updater }: { updater: UpdaterView }) {
  const { state } = updater;
  let content;
  if (state.kind === "downloading") {
    const percent = Math.round(state.progress * 100);
    content = (
      <>
        <span>Downloading {state.update.version}…</span>
        <div className="progress" style={{ width: 140 }}>
          <div style={{ width: `${percent}%` }} />
        </div>
      </>
    );
  } else if (state.kind === "installing") {
    content = <span>Installing — Quiplocker will be right back.</span>;
  } else if (state.kind === "available" && updater.showBar) {
    content = (
      <>
        <span>
          Quiplocker <b>{state.update.version}</b> is ready.
        </span>
        <button type="button" className="btn sm" onClick={() => void updater.install()}>
          Update and restart
        </button>
        <button type="button" className="btn ghost sm" onClick={updater.dismiss}>
          Later
        </button>
      </>
    );
  } else {
    return null;
  }
  return (
    <div className="update-bar row" role="status">
      <img src="/logo.svg" alt="" width={26} height={26} />
      {content}
    </div>
  );
}
