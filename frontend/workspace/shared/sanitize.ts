import DOMPurify from "dompurify";

// Pronote rich text (cahier contents, homework, message bodies) reduced to plain formatting.

const ALLOWED_TAGS = [
  "p", "br", "div", "span", "b", "strong", "i", "em", "u", "s", "ul", "ol", "li",
  "h1", "h2", "h3", "h4", "a", "img", "table", "thead", "tbody", "tr", "th", "td",
  "blockquote", "pre", "code", "hr", "sub", "sup",
];
const ALLOWED_ATTR = ["href", "target", "rel", "src", "alt", "width", "height", "colspan", "rowspan"];
// Elements whose content goes with them; any other refused element leaves its text behind.
const FORBID_CONTENTS = [
  "audio", "video", "colgroup", "head", "title", "iframe", "noembed", "noframes", "noscript",
  "plaintext", "xmp", "script", "style", "template", "svg", "math",
];
// Relative addresses, or one of the listed schemes.
const ALLOWED_URI_REGEXP =
  /^(?:(?:https?|ftps?|mailto|tel|callto|sms|cid|xmpp|matrix):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

const STYLE_ATTRIBUTE = /\s+style\s*=\s*("[^"]*"|'[^']*'|[^\s>]*)/gi;

export function sanitizeHtml(html: string): string {
  const withoutStyles = html.replace(STYLE_ATTRIBUTE, "");
  return DOMPurify.sanitize(withoutStyles, {
    ALLOWED_TAGS,
    ALLOWED_ATTR,
    ALLOW_DATA_ATTR: true,
    ALLOW_ARIA_ATTR: true,
    FORBID_CONTENTS,
    KEEP_CONTENT: true,
    ALLOWED_URI_REGEXP,
  });
}

// Where an activated link in sanitised text may lead: the system browser for web and mail
// addresses, nowhere for the rest.
export function externalTarget(href: string | null): string | null {
  if (!href) return null;
  return /^(https?:|mailto:)/i.test(href.trim()) ? href.trim() : null;
}
