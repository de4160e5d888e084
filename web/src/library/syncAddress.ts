// Checks of the sync server address the user types in Settings.

/** The address as stored: trimmed, without trailing slashes; null when nothing is left. */
export function normalSyncAddress(text: string): string | null {
  const t = text.trim().replace(/\/+$/, "");
  return t === "" ? null : t;
}

function isLoopback(host: string): boolean {
  const h = host.toLowerCase().replace(/^\[|\]$/g, "");
  if (h === "localhost" || h.endsWith(".localhost")) return true;
  if (h === "::1") return true;
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(h);
}

/** Whether the address would send the recovery key unencrypted over a network:
 *  plain http to a host other than this computer. */
export function sendsKeyInTheClear(text: string): boolean {
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return false;
  }
  return url.protocol === "http:" && !isLoopback(url.hostname);
}
