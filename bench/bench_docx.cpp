// DOCX to HTML: a generated document of about 10 MB (some 20 MB of
// document.xml with styled runs, lists and tables, and 7 MB of pictures),
// timed in its three stages: inflating the parts, reading the document's XML,
// and the whole conversion. Counter: peak resident memory of a process doing
// one conversion.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include "editor/docx_builder.h"
#include "htrtf.h"
#include "rtl/codepages.h"
#include "qmteditcore_xe101.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// Builds one Word archive in memory and feeds the same bytes to three benchmarks. Paragraph and
// Table produce body XML, which DocxBytes joins with styles, numbering, relationships and noise
// pictures, then packs once and keeps in a static. The pieces refer to each other by name: style
// ids Body and Grid, numbering id 1, and picture ids img0 to img69 must match between the body and
// the other parts. Each benchmark calls DocxBytes before its timing loop, so generating the
// document is never measured.
constexpr int kPictures = 70;
constexpr size_t kPictureSize = 100 * 1024;

// Words in an order that does not repeat, so that the XML compresses as real text does.
std::string Words(uint32_t& Seed, int Count) {
    // The seed is advanced in place with wrapping 32-bit arithmetic, so the sequence is the same
    // in each run. Words are picked from bits 16 and up because the low bits of such a generator
    // repeat after short periods. About one word in eleven is followed by a number below 10000.
    static const char* const kWords[] = {"report", "annual", "growth", "market", "share", "revenue", "quarter",
                                         "customer", "product", "service", "team", "result", "plan", "budget",
                                         "forecast", "region", "north", "south", "increase", "decline", "stable",
                                         "strong", "weak", "new", "old", "first", "second", "third", "final"};
    std::string s;
    for (int i = 0; i < Count; ++i) {
        Seed = Seed * 1103515245u + 12345u;
        s.append(kWords[(Seed >> 16) % std::size(kWords)]).append(" ");
        if ((Seed >> 8) % 11 == 0) s.append(std::to_string(Seed % 10000)).append(" ");
    }
    return s;
}

std::string Paragraph(int n) {
    // The seed lives across calls, so each paragraph continues the sequence instead of repeating
    // the previous text. The text therefore depends on the order of calls, not on n alone.
    static uint32_t seed = 7;
    std::string p = "<w:p>";
    // Three of each seven paragraphs are list items, the third one level deeper: n = 7 and 8 give
    // level 0, n = 9 gives level 1, and n = 10 to 13 are justified Body paragraphs.
    if (n % 7 < 3)
        p.append("<w:pPr><w:numPr><w:ilvl w:val=\"").append(std::to_string(n % 7 == 2)).append(
            "\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>");
    else
        p.append("<w:pPr><w:pStyle w:val=\"Body\"/><w:jc w:val=\"both\"/></w:pPr>");
    p.append("<w:r><w:t xml:space=\"preserve\">Paragraph ").append(std::to_string(n)).append(" ").append(Words(seed, 8));
    p.append("</w:t></w:r><w:r><w:rPr><w:b/><w:color w:val=\"C00000\"/></w:rPr><w:t>").append(Words(seed, 4));
    p.append("</w:t></w:r><w:r><w:rPr><w:i/><w:sz w:val=\"20\"/></w:rPr><w:t xml:space=\"preserve\">");
    p.append(Words(seed, 12)).append("</w:t></w:r>");
    // Paragraph 0, 400, 800 and so on carry pictures img0, img1, img2. The second condition stops
    // at img69, the last id that has a relationship.
    if (n % 400 == 0 && n / 400 < kPictures)
        p.append("<w:r><w:drawing><wp:inline><wp:extent cx=\"1828800\" cy=\"914400\"/><a:graphic><a:graphicData>"
                 "<pic:pic><pic:blipFill><a:blip r:embed=\"img")
            .append(std::to_string(n / 400))
            .append("\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>");
    return p.append("</w:p>");
}

std::string Table(int n) {
    const auto cell = [](const std::string& text, const char* props) {
        std::string c = "<w:tc><w:tcPr>";
        c.append(props).append("<w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>").append(text);
        return c.append("</w:t></w:r></w:p></w:tc>");
    };
    std::string t = "<w:tbl><w:tblPr><w:tblStyle w:val=\"Grid\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/>"
                    "<w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid>";
    // The first column is one cell merged over four rows: row 0 restarts the merge and holds the
    // text, rows 1 to 3 continue it with empty paragraphs. For n = 49 the third column reads 0,
    // 49, 98, 147.
    for (int r = 0; r < 4; ++r) {
        t += "<w:tr>";
        t += cell(r == 0 ? std::string("Merged ").append(std::to_string(n)) : std::string(),
                  r == 0 ? "<w:vMerge w:val=\"restart\"/>" : "<w:vMerge/>");
        t += cell(std::string("Cell ").append(std::to_string(r)), "");
        t += cell(std::to_string(n * r), "");
        t += "</w:tr>";
    }
    return t.append("</w:tbl>");
}

const std::string& DocxBytes() {
    static const std::string archive = [] {
        std::string body;
        // The size is tested before each round, so the body passes 20 MiB by at most one paragraph
        // and one table. Tables follow paragraphs 49, 99, 149 and so on.
        for (int n = 0; body.size() < (size_t(20) << 20); ++n) {
            body += Paragraph(n);
            if (n % 50 == 49) body += Table(n);
        }
        std::map<std::string, std::string> parts;
        parts["word/document.xml"] = qmt::test::DocxDocument(body);
        parts["word/styles.xml"] =
            "<w:styles xmlns:w=\"w\"><w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault>"
            "</w:docDefaults><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
            "w:val=\"Normal\"/></w:style><w:style w:type=\"paragraph\" w:styleId=\"Body\"><w:basedOn w:val=\"Normal\"/>"
            "<w:pPr><w:ind w:firstLine=\"360\"/></w:pPr></w:style><w:style w:type=\"table\" w:styleId=\"Grid\">"
            "<w:tblPr><w:tblBorders><w:top w:val=\"single\" w:sz=\"4\" w:color=\"auto\"/></w:tblBorders></w:tblPr>"
            "</w:style></w:styles>";
        parts["word/numbering.xml"] =
            "<w:numbering xmlns:w=\"w\"><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt "
            "w:val=\"decimal\"/></w:lvl><w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"lowerLetter\"/></w:lvl></w:abstractNum>"
            "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";
        std::string rels;
        for (int i = 0; i < kPictures; ++i) {
            rels.append("<Relationship Id=\"img").append(std::to_string(i)).append("\" Target=\"media/image")
                .append(std::to_string(i)).append(".png\"/>");
            std::string picture(kPictureSize, '\0');
            // Each picture starts from its own nonzero state. The xorshift steps below never turn
            // a nonzero state into zero, which would otherwise fill the rest of the picture with
            // zeros.
            uint32_t x = 2463534242u + uint32_t(i);
            for (char& c : picture) {  // incompressible, as picture data is
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                c = char(x);
            }
            parts[std::string("word/media/image").append(std::to_string(i)).append(".png")] = picture;
        }
        parts["word/_rels/document.xml.rels"] = qmt::test::DocxRelations(rels);
        return qmt::test::DocxArchive(parts);
    }();
    return archive;
}

void BM_DocxInflate(benchmark::State& state) {
    const TBytes bytes(DocxBytes().begin(), DocxBytes().end());
    for (auto _ : state) {
        // Stream and archive are made anew in each iteration, so opening the archive is timed
        // together with inflating. The stream is declared first and so outlives the archive that
        // reads from it.
        TBytesStream stream(bytes);
        TZipFile zip;
        zip.Open(&stream);
        TBytes part;
        for (const TZipHeader& h : zip.Files) {
            zip.Read(AnsiToUnicode(std::string_view(reinterpret_cast<const char*>(h.FileName.data()), h.FileName.size())), part);
            benchmark::DoNotOptimize(part.data());
        }
    }
    // Throughput here counts compressed archive bytes, while the XML benchmark counts the inflated
    // part, so the two rates are not directly comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_DocxInflate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DocxReadXml(benchmark::State& state) {
    TQmtEditCorePackage package;
    TBytesStream stream(TBytes(DocxBytes().begin(), DocxBytes().end()));
    TZipFile zip;
    zip.Open(&stream);
    TBytes part;
    zip.Read(u"word/document.xml", part);
    // Inflating and decoding to UTF-16 happen once, ahead of the loop, which leaves only the XML
    // reader to be timed.
    const UString text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(part.data()), part.size()));
    for (auto _ : state) {
        // The tree goes out of scope within the iteration, so freeing it is part of the measured
        // time.
        THtXMLNode doc(text);
        benchmark::DoNotOptimize(doc.Count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(part.size()));
}
BENCHMARK(BM_DocxReadXml)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t ConvertOnce() {
    // Copying the archive into a fresh byte array is part of each conversion's time. Only the
    // length of the HTML is kept; the text itself is freed at the end of this statement.
    const size_t size = DocXtoHTML(TBytes(DocxBytes().begin(), DocxBytes().end())).size();
    benchmark::DoNotOptimize(size);
    return size;
}

void BM_DocxToHtml(benchmark::State& state) {
    TQmtEditCorePackage package;
    // Builds the archive ahead of the loop and of the fork, so the child inherits it and does not
    // spend memory on generating it.
    DocxBytes();
    size_t html = 0;
    for (auto _ : state) html = ConvertOnce();
    state.counters["html_mchars"] = double(html) / (1 << 20);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DocxBytes().size()));
    // Peak memory of a process that converts once.
    const pid_t pid = fork();
    if (pid == 0) {
        TQmtEditCorePackage child;
        ConvertOnce();
        // Leaves without running exit handlers or flushing stdio buffers inherited from the
        // parent, which could otherwise print pending output twice.
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    // The check on pid matters because wait4 with -1 would wait for any child. If the fork fails,
    // the counter is simply left out. On Linux ru_maxrss is in kilobytes, and it includes resident
    // pages inherited from the parent.
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) state.counters["peak_rss_kb"] = double(usage.ru_maxrss);
    state.counters["docx_mb"] = double(DocxBytes().size()) / (1 << 20);
}
BENCHMARK(BM_DocxToHtml)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
