/** The link that opens the join dialog with the code filled in. */
export function joinLink(code: string): string {
  return "quiplocker://join/" + code;
}

export function inviteText(name: string, code: string | null | undefined): string {
  const c = code ?? "";
  return `Join my Quiplocker binder “${name}”: open Quiplocker → Join a binder → ${c}\n(or click ${joinLink(c)})`;
}

/** Join needs at least ten letters or digits; hyphens and the like do not count. */
export function codeReady(code: string): boolean {
  return (code.match(/[A-Za-z0-9]/g) ?? []).length >= 10;
}

export function memberLine(role: string, memes: number): string {
  return `${role === "owner" ? "Owner" : "Member"} · ${memes} meme${memes === 1 ? "" : "s"}`;
}
