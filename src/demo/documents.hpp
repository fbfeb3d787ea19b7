// Documents the demo instance serves behind its file links: small but real files, made on demand
// from the sample school, never read from disk.
#pragma once

#include <string>
#include <vector>

namespace brivel::demo {

// A one-page PDF (A4, Helvetica) showing `title` and then each line. UTF-8 text is written in
// the PDF's Latin-1 based encoding; characters beyond it become "?".
std::string text_pdf(const std::string& title, const std::vector<std::string>& lines);

}  // namespace brivel::demo
