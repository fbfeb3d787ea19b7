// The one-page PDF documents of the demo instance: a cross-reference table that points at every
// object, and text written in the document's encoding.
#include "demo/documents.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brivel::demo {
namespace {

TEST(TextPdf, CrossReferencesPointAtEveryObject) {
  const std::string pdf = text_pdf("Bulletins - Trimestre 1", {"Classe 4A : 28 bulletins"});
  ASSERT_EQ(pdf.rfind("%PDF-1.4\n", 0), 0u);
  ASSERT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
  const auto startxref = pdf.rfind("startxref\n");
  ASSERT_NE(startxref, std::string::npos);
  const std::size_t xref = std::stoul(pdf.substr(startxref + 10));
  ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
  // "0 7", the free entry, then one 20-byte entry per object.
  const std::size_t entries = pdf.find('\n', xref + 5) + 1 + 20;
  for (int object = 1; object <= 6; ++object) {
    const std::string entry = pdf.substr(entries + (object - 1) * 20, 20);
    ASSERT_EQ(entry.substr(10), " 00000 n \n") << entry;
    const std::size_t offset = std::stoul(entry.substr(0, 10));
    EXPECT_EQ(pdf.compare(offset, 8, std::to_string(object) + " 0 obj\n"), 0) << object;
  }
  // The stream's declared length is its content's.
  const auto length_at = pdf.find("/Length ");
  const std::size_t length = std::stoul(pdf.substr(length_at + 8));
  const auto stream = pdf.find("stream\n", length_at) + 7;
  EXPECT_EQ(pdf.compare(stream + length, 9, "endstream"), 0);
}

TEST(TextPdf, TextIsEscapedAndWrittenInLatin1) {
  struct Case {
    std::string line;
    std::string written;
  };
  const Case cases[] = {
      {"Notes (1er) \\ fin", "(Notes \\(1er\\) \\\\ fin) Tj"},
      {"Ann\xC3\xA9"
       "e",
       "(Ann\xE9"
       "e) Tj"},
      {"10 \xE2\x82\xAC", "(10 ?) Tj"},
      {"a\tb", "(a?b) Tj"},
  };
  for (const auto& c : cases) {
    const std::string pdf = text_pdf("Titre", {c.line});
    EXPECT_NE(pdf.find(c.written), std::string::npos) << c.line;
  }
}

}  // namespace
}  // namespace brivel::demo
