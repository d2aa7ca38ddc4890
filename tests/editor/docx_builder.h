// Builds DOCX documents from a few XML parts for the tests.
#pragma once
#include <map>
#include <string>
#include "editor/zip_builder.h"

namespace qmt::test {

// Assembles a small DOCX in memory. DocxDocument and DocxRelations wrap markup in their root
// elements, and DocxArchive zips the named parts behind the two package parts that lead a reader
// to word/document.xml. Text is inserted as it stands, so callers pass escaped, well-formed XML
// and use the prefixes bound here.
inline const char* kDocxNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";

// word/document.xml holding Body in "w:body".
inline std::string DocxDocument(const std::string& Body) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document ";
    s.append(kDocxNamespaces).append("><w:body>").append(Body).append("</w:body></w:document>");
    return s;
}

// Serves the package's own relations below as well as any relations part a test passes to
// DocxArchive.
inline std::string DocxRelations(const std::string& Relations) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    s.append(Relations).append("</Relationships>");
    return s;
}

// An archive of the parts, with the package parts other readers need.
inline std::string DocxArchive(const std::map<std::string, std::string>& Parts) {
    TZipBuilder b;
    // Parts get their type from the extension; the main document needs an override, since it would
    // otherwise count as plain XML.
    b.Add("[Content_Types].xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"png\" "
          "ContentType=\"image/png\"/><Override PartName=\"/word/document.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>");
    b.Add("_rels/.rels", DocxRelations("<Relationship Id=\"rId1\" "
                                       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                                       "officeDocument\" Target=\"word/document.xml\"/>"));
    // The caller supplies word/document.xml, which both package parts refer to. The map yields
    // names in sorted order, and they should not repeat the two already added.
    for (const auto& [name, data] : Parts) b.Add(name, data);
    return b.Build();
}

}  // namespace qmt::test
