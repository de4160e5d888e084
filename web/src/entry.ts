/** Which window this page is, from the query of its own address. */
export function windowOf(search: string): "picker" | "main" {
  return new URLSearchParams(search).get("window") === "picker" ? "picker" : "main";
}
