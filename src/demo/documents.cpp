#include "demo/documents.hpp"

#include <cstdio>

namespace brivel::demo {

namespace {

// Lines that fit under the title on an A4 page at 16 points each.
constexpr std::size_t kMaxLines = 46;

// A PDF literal string: UTF-8 decoded to code points, those of Latin-1 kept (WinAnsiEncoding
// agrees with Latin-1 on them), the others replaced; parentheses and backslashes escaped.
std::string pdf_string(const std::string& text) {
  std::string out = "(";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    unsigned code = lead;
    std::size_t length = 1;
    if (lead >= 0xC0 && lead < 0xE0 && i + 1 < text.size()) {
      code = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
      length = 2;
    } else if (lead >= 0xE0) {
      code = 0xFFFD;
      length = lead >= 0xF0 ? 4 : 3;
    } else if (lead >= 0x80) {
      code = 0xFFFD;
    }
    i += length;
    if (code == '(' || code == ')' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code < 0x20 || (code >= 0x7F && code < 0xA0) || code > 0xFF) {
      out += '?';
    } else {
      out += static_cast<char>(code);
    }
  }
  return out + ")";
}

}  // namespace

std::string text_pdf(const std::string& title, const std::vector<std::string>& lines) {
  std::string content =
      "BT\n/F1 16 Tf\n56 780 Td\n" + pdf_string(title) + " Tj\n/F1 11 Tf\n0 -28 Td\n";
  for (std::size_t i = 0; i < lines.size() && i < kMaxLines; ++i) {
    content += (i == 0 ? "" : "0 -16 Td\n") + pdf_string(lines[i]) + " Tj\n";
  }
  content += "ET\n";

  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
      "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Title " + pdf_string(title) + " /Producer (Brivel) >>",
  };
  // The header's second line marks the file as binary for tools that guess.
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  int number = 0;
  for (const auto& object : objects) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(++number) + " 0 obj\n" + object + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[21];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace brivel::demo
