import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";

import { openExternal } from "../../host/commands";
import { RichText } from "./RichText";

vi.mock("../../host/commands", () => ({ openExternal: vi.fn(async () => null) }));

afterEach(cleanup);

it.each([
  ["https://exemple.fr/cours", "https://exemple.fr/cours"],
  ["mailto:prof@exemple.fr", "mailto:prof@exemple.fr"],
  ["ftp://exemple.fr/f", null],
  ["document.pdf", null],
])("a link to %s opens %j outside and never navigates", (href, opened) => {
  vi.mocked(openExternal).mockClear();
  render(<RichText html={`<p>Voir <a href="${href}">le lien</a></p>`} />);
  const click = new MouseEvent("click", { bubbles: true, cancelable: true });
  screen.getByText("le lien").dispatchEvent(click);
  expect(click.defaultPrevented).toBe(true);
  if (opened) expect(openExternal).toHaveBeenCalledWith(opened);
  else expect(openExternal).not.toHaveBeenCalled();
});

it("shows sanitised content only", () => {
  const { container } = render(<RichText html={'<p onclick="x()">a<script>bad()</script></p>'} />);
  expect(container.innerHTML).toBe("<div><p>a</p></div>");
  fireEvent.click(screen.getByText("a"));
});
