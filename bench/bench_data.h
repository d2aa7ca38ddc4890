// The sample data the benchmarks read (QMT_BENCH_DATA), the node the
// styling benchmarks match against, the styling of a whole tree, timing and
// the peak memory figure.
#pragma once
#include <malloc.h>
#include <sys/resource.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <memory>
#include <vector>
#include "htmlcss.h"
#include "qmtcore_xe101.h"

namespace qmt::bench {

// The bytes of a file, empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

// Peak resident memory in MB: since the last ResetPeakMemory() where the
// kernel can reset the figure, else since the process started.
inline void ResetPeakMemory() {
    malloc_trim(0);  // hand freed heap back, so the next peak is the next case's own
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}
inline double PeakMemoryMB() {
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        long kb = -1;
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
        std::fclose(f);
        if (kb >= 0) return double(kb) / 1024.0;
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

using TClock = std::chrono::steady_clock;

inline double MsSince(TClock::time_point Start) {
    return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

inline std::string BookDir() { return std::string(QMT_BENCH_DATA) + "/book/"; }

// print.html of the book sample: its UTF-8 bytes, and as UTF-16 text.
inline const std::string& BookDocumentBytes() {
    static const std::string bytes = ReadFile(BookDir() + "print.html");
    return bytes;
}
inline const UString& BookDocument() {
    static const UString doc = rtl::Utf8ToUtf16(BookDocumentBytes());
    return doc;
}

// A file of the book sample by its URL relative to BookDir(), as text; read once.
inline const UString& BookLinkedFile(const UString& Url) {
    static std::map<UString, UString> cache;
    auto it = cache.find(Url);
    if (it == cache.end()) {
        const std::string bytes = ReadFile(BookDir() + rtl::Utf16ToUtf8(Url));
        it = cache.emplace(Url, rtl::Utf8ToUtf16(bytes)).first;
    }
    return it->second;
}

// print.html with its body's content Times times over.
inline const UString& BookRepeated(int Times) {
    static std::map<int, UString> books;
    auto it = books.find(Times);
    if (it != books.end()) return it->second;
    const UString& text = BookDocument();
    UString r = text;
    const size_t open = text.find(u"<body");
    const size_t start = open == UString::npos ? UString::npos : text.find(u'>', open);
    const size_t end = text.rfind(u"</body>");
    if (start != UString::npos && end != UString::npos && end > start) {
        const UString body = text.substr(start + 1, end - start - 1);
        r = text.substr(0, start + 1);
        for (int i = 0; i < Times; ++i) r += body;
        r += text.substr(end);
    }
    return books.emplace(Times, std::move(r)).first->second;
}

// The style sheets of the book sample, relative to BookDir().
inline constexpr const char* kBookStyleSheets[] = {
    "css/variables-8adf115d.css", "css/general-2459343d.css", "css/chrome-ae938929.css",
    "css/print-9e4910d8.css",     "ayu-highlight-3fdfc3ac.css", "ferris-d33b75bf.css",
    "highlight-493f70e1.css",     "tomorrow-night-4c0ae647.css"};

// The book's style sheets, parsed into Sheet.
inline void ParseBookStyleSheets(TCSSStyleSheet& Sheet) {
    for (const char* n : kBookStyleSheets) Sheet.Parse(rtl::Utf8ToUtf16(ReadFile(BookDir() + n)));
}

// Every element's style from the default sheet, the document's sheet (if
// any) and the element's own sheet, walking in document order.
inline size_t StyleEveryElement(TStyledHTMLNode& Root, const TCSSStyleSheet* Sheet) {
    const TCSSStyleSheet* defaults = HTML4StyleSheet();
    TCSSWeightList wl(64);
    // One filter for the whole walk, as a document's styling keeps it.
    TCSSAncestorFilter ancestors;
    size_t elements = 0;
    for (THtNode* n = &Root; n; n = n->NextNode()) {
        auto* e = dynamic_cast<TStyledHTMLNode*>(n);
        if (!e || e->Tag().empty() || e->Tag()[0] == u'!') continue;
        wl.Clear();
        defaults->GetElementSelectors(e, &wl, {}, cmScreen, 1024, 0, &ancestors);
        if (Sheet) Sheet->GetElementSelectors(e, &wl, {}, cmScreen, 1024, 0, &ancestors);
        if (e->SelfStyleSheet) e->SelfStyleSheet->GetElementSelectors(e, &wl, {}, cmScreen, 1024, 0, &ancestors);
        e->CreateStyle();
        e->BaseStyle()->ApplyValue(wl);
        ++elements;
    }
    return elements;
}

// Keeps its classes as the styled node will: read once from the attribute.
class TBenchNode : public TCSSMatchNode {
public:
    static const THtmlNodeClass& StaticClass() {
        static const THtmlNodeClassOf<TBenchNode> cls("TBenchNode", &THtmlNode::StaticClass());
        return cls;
    }
    const THtNodeClass* ClassType() const override { return &StaticClass(); }
    const TClassesArray& CSSClasses() const override { return FClasses; }
    bool MultiClass() const override { return FClasses.size() > 1; }
    TCSSPseudo CurrentPC() const override { return {}; }
    void Prepare() { FClasses = CSSClassesOf(StyleClass()); }

    TBaseElementStyle Style;

private:
    TClassesArray FClasses;
};

// print.html parsed into bench nodes, with the book's style sheets; the
// package is started first (the default sheet and the parser need it).
struct TBookDocument {
    TQmtCorePackage Package;
    std::unique_ptr<TBenchNode> Root = std::make_unique<TBenchNode>();
    TCSSStyleSheet Sheet;
    std::vector<TBenchNode*> Elements;  // the nodes with a tag, comments left out

    TBookDocument() {
        ParseBookStyleSheets(Sheet);
        Root->Parse(BookDocument());
        for (THtNode* n = Root.get(); n; n = n->NextNode())
            if (auto* b = dynamic_cast<TBenchNode*>(n)) {
                b->Prepare();
                if (!b->Tag().empty() && b->Tag()[0] != u'!') Elements.push_back(b);
            }
    }
};

}  // namespace qmt::bench
