import { describe, expect, it } from "vitest";

import { externalTarget, sanitizeHtml } from "./sanitize";

describe("sanitizeHtml", () => {
  it.each([
    ['<p style="color:red">Texte</p>', "<p>Texte</p>"],
    ['<div STYLE = "x" class="c">a</div>', "<div>a</div>"],
    ["<b>gras</b><font>libre</font>", "<b>gras</b>libre"],
    ['<img src="x" onerror="alert(1)">', '<img src="x">'],
    ["<p>a<script>alert(1)</script>b</p>", "<p>ab</p>"],
    ["<style>p{}</style><svg><text>x</text></svg>c", "c"],
    ['<a href="javascript:alert(1)">x</a>', "<a>x</a>"],
    ['<a href="https://exemple.fr" target="_blank" rel="noopener">x</a>', '<a href="https://exemple.fr" target="_blank" rel="noopener">x</a>'],
    ['<a href="ftp://f/x">f</a><a href="tel:0102">t</a><a href="matrix:u/x">m</a>', '<a href="ftp://f/x">f</a><a href="tel:0102">t</a><a href="matrix:u/x">m</a>'],
    ['<a href="fichier.pdf">doc</a>', '<a href="fichier.pdf">doc</a>'],
    ['<span data-id="3" aria-label="n" id="z">s</span>', '<span data-id="3" aria-label="n">s</span>'],
    ['<td colspan="2" bgcolor="red">c</td>', "c"],
  ])("%s", (input, output) => expect(sanitizeHtml(input)).toBe(output));
});

it.each([
  ["https://exemple.fr", "https://exemple.fr"],
  ["mailto:prof@exemple.fr", "mailto:prof@exemple.fr"],
  ["ftp://f/x", null],
  ["fichier.pdf", null],
  [null, null],
])("link %j opens %j", (href, target) => expect(externalTarget(href)).toBe(target));
