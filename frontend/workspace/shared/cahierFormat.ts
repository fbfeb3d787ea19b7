// The HTML description of a cahier de textes content: an optional bold title on its first line,
// then the content text with line breaks.

const ESCAPE: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;" };
const escapeText = (text: string) => text.replace(/[&<>]/g, (c) => ESCAPE[c]);

// Text of a node with <br> turned into newlines and block ends kept as line ends.
function textWithBreaks(node: Node): string {
  let out = "";
  node.childNodes.forEach((child) => {
    if (child.nodeName === "BR") out += "\n";
    else if (child.nodeType === Node.TEXT_NODE) out += child.textContent ?? "";
    else out += textWithBreaks(child);
  });
  return out;
}

export function splitDescription(html: string): { title: string; content: string } {
  const doc = new DOMParser().parseFromString(`<body>${html ?? ""}</body>`, "text/html");
  const body = doc.body;
  const first = body.firstElementChild ?? body;
  const lead = first.firstChild;
  if (lead && (lead.nodeName === "B" || lead.nodeName === "STRONG")) {
    const title = lead.textContent ?? "";
    const after = lead.nextSibling;
    lead.remove();
    if (after?.nodeName === "BR") after.remove();
    return { title, content: textWithBreaks(first).replace(/^\s+/, "") };
  }
  return { title: "", content: textWithBreaks(body) };
}

// What the teacher typed is text: it is escaped before it becomes HTML, so "a<b" and "x & y" read
// back unchanged; newlines become <br>.
export function buildDescription(title: string, content: string): string {
  const head = title ? `<b>${escapeText(title)}</b><br>` : "";
  return `<div style="font-family: Arial; font-size: 13px;">${head}${escapeText(content).replace(/\n/g, "<br>")}</div>`;
}

// A new homework's description: the text in a <div>, newlines as <br>.
export function homeworkDescription(text: string): string {
  return `<div>${escapeText(text).replace(/\n/g, "<br>")}</div>`;
}
