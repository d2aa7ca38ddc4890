// Growth: each document shape and each tree operation at 1x, 2x and 4x its
// size. What matters is the ratio: a cost that grows with the input takes
// about twice and four times as long; the table printed at the end gives
// each shape's times relative to its 1x case. per_item is the time per
// element (or attribute, member, sibling, tag) of the case, peak_MB the
// process's peak resident memory during it.
//
// The slow cases run once. QMT_BENCH_FULL=1 adds an 8x case to each shape.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "bench_data.h"
#include "htmlcss.h"
#include "htmlpars.h"
#include "htxml.h"
#include "qmtcore_xe101.h"

using namespace qmt;
using namespace qmt::bench;

namespace {

// i in decimal with leading zeros to seven digits, so that names sort as numbers.
std::string Padded(int64_t i) {
    std::string s = std::to_string(i);
    return std::string(s.size() < 7 ? 7 - s.size() : 0, '0') + s;
}

std::string Repeat(const std::string& Part, int64_t Count) {
    std::string s;
    s.reserve(Part.size() * size_t(Count));
    for (int64_t i = 0; i < Count; ++i) s += Part;
    return s;
}

void SetPerItem(benchmark::State& State, int64_t Items) {
    State.counters["n"] = double(Items);
    State.counters["per_item"] = benchmark::Counter(
        double(Items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SetPeak(benchmark::State& State) { State.counters["peak_MB"] = PeakMemoryMB(); }

// --- The round trip: generated, read, parsed into styled nodes, styled,
// written back and parsed again.

struct TShape {
    std::string Document;  // UTF-8
    std::string Sheet;     // UTF-8; empty: only the default sheet
};

TShape SiblingSpans(int64_t n) { return {Repeat("<span>x</span>", n), {}}; }
TShape TableRows(int64_t n) { return {"<table>" + Repeat("<tr><td>a</td><td>b</td></tr>", n) + "</table>", {}}; }
TShape NestedDivs(int64_t n) { return {Repeat("<div>", n) + "x" + Repeat("</div>", n), {}}; }
TShape MisnestedFormatting(int64_t n) { return {Repeat("<b><i>x</b></i>", n), {}}; }
TShape RulesAgainstElements(int64_t n) {
    TShape s{Repeat("<div class=\"c1\"><p>x</p></div>", n), {}};
    for (int64_t i = 1; i <= n; ++i)
        s.Sheet += ".c" + std::to_string(i) + " p{margin-left:" + std::to_string(i % 50) + "px}\n";
    return s;
}
// Names as a writer numbers them (a0 a1 ... a10 ...), which is not their sorted order.
TShape AttributesOnOneElement(int64_t n) {
    std::string d = "<div";
    for (int64_t i = 0; i < n; ++i) d += " a" + std::to_string(i) + "=\"v\"";
    return {d + ">x</div>", {}};
}

void RoundTrip(benchmark::State& State, TShape (*Make)(int64_t)) {
    const int64_t n = State.range(0);
    double generate = 0, decode = 0, parse = 0, style = 0, write = 0, reparse = 0, free = 0;
    size_t elements = 0;
    ResetPeakMemory();
    for (auto _ : State) {
        auto t = TClock::now();
        const TShape shape = Make(n);
        generate += MsSince(t);

        t = TClock::now();
        const UString text = rtl::Utf8ToUtf16(shape.Document);
        const UString sheetText = rtl::Utf8ToUtf16(shape.Sheet);
        decode += MsSince(t);

        t = TClock::now();
        auto root = std::make_unique<TStyledHTMLNode>();
        root->Parse(text);
        std::unique_ptr<TCSSStyleSheet> sheet;
        if (!sheetText.empty()) {
            sheet = std::make_unique<TCSSStyleSheet>();
            sheet->Parse(sheetText);
        }
        parse += MsSince(t);

        t = TClock::now();
        elements = StyleEveryElement(*root, sheet.get());
        style += MsSince(t);

        t = TClock::now();
        const UString written = root->GetOuterHTML();
        write += MsSince(t);

        t = TClock::now();
        auto again = std::make_unique<TStyledHTMLNode>();
        again->Parse(written);
        reparse += MsSince(t);
        benchmark::DoNotOptimize(again.get());

        t = TClock::now();
        again.reset();
        root.reset();
        sheet.reset();
        free += MsSince(t);
    }
    SetPeak(State);
    const double its = double(State.iterations());
    for (auto [name, ms] : {std::pair{"generate_ms", generate}, {"decode_ms", decode}, {"parse_ms", parse},
                            {"style_ms", style}, {"write_ms", write}, {"reparse_ms", reparse}, {"free_ms", free}})
        State.counters[name] = ms / its;
    State.counters["elements"] = double(elements);
    SetPerItem(State, n);
}

void BM_RoundTrip_SiblingSpans(benchmark::State& State) { RoundTrip(State, SiblingSpans); }
void BM_RoundTrip_TableRows(benchmark::State& State) { RoundTrip(State, TableRows); }
void BM_RoundTrip_NestedDivs(benchmark::State& State) { RoundTrip(State, NestedDivs); }
void BM_RoundTrip_MisnestedFormatting(benchmark::State& State) { RoundTrip(State, MisnestedFormatting); }
void BM_RoundTrip_RulesAgainstElements(benchmark::State& State) { RoundTrip(State, RulesAgainstElements); }
void BM_RoundTrip_AttributesOnOneElement(benchmark::State& State) { RoundTrip(State, AttributesOnOneElement); }

// --- Readers

// A text parsed into a plain tree, which is then freed; the text is made
// and decoded before timing.
void ParsePlain(benchmark::State& State, const std::string& Document, int64_t Items) {
    const UString text = rtl::Utf8ToUtf16(Document);
    ResetPeakMemory();
    for (auto _ : State) {
        THtmlNode root;
        root.Parse(text);
        benchmark::DoNotOptimize(root.Count());
    }
    SetPeak(State);
    SetPerItem(State, Items);
}

void BM_StartTagWithDescendingAttributes(benchmark::State& State) {
    const int64_t n = State.range(0);
    std::string d = "<div";
    for (int64_t i = n; i > 0; --i) d += " a" + Padded(i) + "=\"v\"";
    ParsePlain(State, d + ">x</div>", n);
}

// Stray end tags below the nesting cap: each one is looked for among the open elements.
void BM_StrayEndTagsAtNestingCap(benchmark::State& State) {
    const int64_t n = State.range(0);
    ParsePlain(State, Repeat("<div>", 600) + Repeat("</em>", n), n);
}

void BM_JSONObjectWithDescendingMembers(benchmark::State& State) {
    const int64_t n = State.range(0);
    UString json = u"{";
    for (int64_t i = n; i > 0; --i) {
        if (i != n) json += u',';
        json += u"\"m" + rtl::Utf8ToUtf16(Padded(i)) + u"\":1";
    }
    json += u'}';
    ResetPeakMemory();
    for (auto _ : State) {
        std::unique_ptr<THtXMLNode> node(THtXMLNode::CreatefromJSON(json));
        benchmark::DoNotOptimize(node.get());
    }
    SetPeak(State);
    SetPerItem(State, n);
}

// --- Walks and edits over many siblings

// An element with Tag and a text child "x", added to Parent.
THtmlNode* AddElement(THtmlNode* Parent, const UString& Tag) {
    THtmlNode* e = Parent->AddChild(&THtmlNode::StaticClass());
    e->SetTag(Tag);
    e->TagType = htIdent;
    THtmlNode* t = e->AddChild(&THtmlNode::StaticClass());
    t->SetContent(u"x");
    return e;
}

// A div holding n span elements, each with a text.
std::unique_ptr<THtmlNode> DivWithSpans(int64_t n, THtmlNode*& Div) {
    auto root = std::make_unique<THtmlNode>();
    Div = root->AddChild(&THtmlNode::StaticClass());
    Div->SetTag(u"div");
    Div->TagType = htIdent;
    for (int64_t i = 0; i < n; ++i) AddElement(Div, u"span");
    return root;
}

void BM_NextNodeOverSiblings(benchmark::State& State) {
    THtmlNode* div = nullptr;
    auto root = DivWithSpans(State.range(0), div);
    for (auto _ : State) {
        int64_t visited = 0;
        for (THtNode* n = root.get(); n; n = n->NextNode()) ++visited;
        benchmark::DoNotOptimize(visited);
    }
    SetPerItem(State, State.range(0));
}

void BM_NextSiblingOverSiblings(benchmark::State& State) {
    THtmlNode* div = nullptr;
    auto root = DivWithSpans(State.range(0), div);
    for (auto _ : State) {
        int64_t visited = 0;
        for (THtNode* n = div->GetNode(0); n; n = n->NextSibling()) ++visited;
        benchmark::DoNotOptimize(visited);
    }
    SetPerItem(State, State.range(0));
}

void BM_InnerTextOverSiblings(benchmark::State& State) {
    THtmlNode* div = nullptr;
    auto root = DivWithSpans(State.range(0), div);
    for (auto _ : State) {
        const UString text = div->GetInnerText();
        benchmark::DoNotOptimize(text.data());
    }
    SetPerItem(State, State.range(0));
}

// List items styled as such: each one's text starts with its marker.
void BM_InnerTextOverStyledListItems(benchmark::State& State) {
    TStyledHTMLNode root;
    root.Parse(rtl::Utf8ToUtf16("<ol>" + Repeat("<li>x</li>", State.range(0)) + "</ol>"));
    StyleEveryElement(root, nullptr);
    THtmlNode* list = root.FindNode(u"ol");
    for (auto _ : State) {
        const UString text = list->GetInnerText();
        benchmark::DoNotOptimize(text.data());
    }
    SetPerItem(State, State.range(0));
}

// Odd and numbered children among texts: each item's place among the
// element children, for every rule that asks.
void BM_NthChildOverListItems(benchmark::State& State) {
    TStyledHTMLNode root;
    root.Parse(rtl::Utf8ToUtf16("<ul>" + Repeat("<li>x</li> ", State.range(0)) + "</ul>"));
    TCSSStyleSheet sheet;
    sheet.Parse(u"li:nth-child(odd){color:red} li:nth-child(even){color:blue} li:nth-child(3){margin:1px}");
    for (auto _ : State) benchmark::DoNotOptimize(StyleEveryElement(root, &sheet));
    SetPerItem(State, State.range(0));
}

// Block start tags deep inside blocks: each asks whether a "p" is open.
void BM_ParseNestedBlocks(benchmark::State& State) {
    const int64_t n = State.range(0);
    // Nested as deep as the parser nests, then that again and again.
    const std::string deep = Repeat("<div>", 500) + "x" + Repeat("</div>", 500);
    const UString text = rtl::Utf8ToUtf16(Repeat(deep, n / 500));
    for (auto _ : State) {
        TStyledHTMLNode root;
        root.Parse(text);
        benchmark::DoNotOptimize(root.Count());
    }
    SetPerItem(State, n);
}

void BM_PackOverList(benchmark::State& State) {
    for (auto _ : State) {
        rtl::TList l;
        for (int64_t i = 0; i < State.range(0); ++i) l.Add(i % 2 ? &l : nullptr);
        const auto t = TClock::now();
        l.Pack();
        State.SetIterationTime(MsSince(t) / 1000.0);
        benchmark::DoNotOptimize(l.Count());
    }
    SetPerItem(State, State.range(0));
}

void BM_XPathIndexOverSiblings(benchmark::State& State) {
    THtmlNode root;
    for (int64_t i = 0; i < State.range(0); ++i) AddElement(&root, u"p");
    for (auto _ : State) {
        IHtNodeListPtr found = root.XPath(u"p[5]");
        benchmark::DoNotOptimize(found->GetCount());
    }
    SetPerItem(State, State.range(0));
}

// The edits change the tree, so each iteration builds its own; only the edit is timed.
void BM_SetInnerTextOverChildren(benchmark::State& State) {
    for (auto _ : State) {
        THtmlNode* div = nullptr;
        auto root = DivWithSpans(State.range(0), div);
        const auto t = TClock::now();
        div->SetInnerText(u"y");
        State.SetIterationTime(MsSince(t) / 1000.0);
        benchmark::DoNotOptimize(div->Count());
    }
    SetPerItem(State, State.range(0));
}

void BM_MoveChildrentoOverChildren(benchmark::State& State) {
    for (auto _ : State) {
        THtmlNode* from = nullptr;
        auto root = DivWithSpans(State.range(0), from);
        THtmlNode* to = root->AddChild(&THtmlNode::StaticClass());
        to->SetTag(u"div");
        to->TagType = htIdent;
        const auto t = TClock::now();
        from->MoveChildrento(to, -1);
        State.SetIterationTime(MsSince(t) / 1000.0);
        benchmark::DoNotOptimize(to->Count());
    }
    SetPerItem(State, State.range(0));
}

// --- The styled book: the walk in document order beside the styling

void BM_StyledBookWalkBesideStyling(benchmark::State& State) {
    TCSSStyleSheet sheet;
    ParseBookStyleSheets(sheet);
    const UString& page = BookDocument();
    double style = 0, walk = 0;
    int64_t nodes = 0;
    ResetPeakMemory();
    for (auto _ : State) {
        auto t = TClock::now();
        TStyledHTMLNode root;
        root.Parse(page);
        StyleEveryElement(root, &sheet);
        const double s = MsSince(t);
        t = TClock::now();
        nodes = 0;
        for (THtNode* n = &root; n; n = n->NextNode()) ++nodes;
        benchmark::DoNotOptimize(nodes);
        const double w = MsSince(t);
        style += s;
        walk += w;
        State.SetIterationTime((s + w) / 1000.0);
    }
    SetPeak(State);
    const double its = double(State.iterations());
    State.counters["style_ms"] = style / its;
    State.counters["walk_ms"] = walk / its;
    State.counters["walk_%"] = style > 0 ? 100.0 * walk / style : 0;
    State.counters["nodes"] = double(nodes);
}

// --- Sizes

bool Full() {
    const char* v = std::getenv("QMT_BENCH_FULL");
    return v && *v && std::strcmp(v, "0") != 0;
}

// 1x, 2x and 4x Base (and 8x with QMT_BENCH_FULL); once each when Slow.
benchmark::internal::Benchmark* Sizes(benchmark::internal::Benchmark* B, int64_t Base, bool Slow = true) {
    for (int64_t f : {1, 2, 4}) B->Arg(Base * f);
    if (Full()) B->Arg(Base * 8);
    B->Unit(benchmark::kMillisecond);
    if (Slow)
        B->Iterations(1);
    else
        B->MinTime(0.2);
    return B;
}

void Register() {
    Sizes(benchmark::RegisterBenchmark("BM_RoundTrip_SiblingSpans", BM_RoundTrip_SiblingSpans), 100000);
    Sizes(benchmark::RegisterBenchmark("BM_RoundTrip_TableRows", BM_RoundTrip_TableRows), 25000);
    Sizes(benchmark::RegisterBenchmark("BM_RoundTrip_NestedDivs", BM_RoundTrip_NestedDivs), 25000);
    Sizes(benchmark::RegisterBenchmark("BM_RoundTrip_MisnestedFormatting", BM_RoundTrip_MisnestedFormatting), 25000);
    Sizes(benchmark::RegisterBenchmark("BM_RoundTrip_RulesAgainstElements", BM_RoundTrip_RulesAgainstElements), 2500);
    Sizes(benchmark::RegisterBenchmark("BM_RoundTrip_AttributesOnOneElement", BM_RoundTrip_AttributesOnOneElement),
          25000);
    Sizes(benchmark::RegisterBenchmark("BM_StartTagWithDescendingAttributes", BM_StartTagWithDescendingAttributes),
          12500);
    Sizes(benchmark::RegisterBenchmark("BM_JSONObjectWithDescendingMembers", BM_JSONObjectWithDescendingMembers),
          12500);
    Sizes(benchmark::RegisterBenchmark("BM_NextNodeOverSiblings", BM_NextNodeOverSiblings), 25000, false);
    Sizes(benchmark::RegisterBenchmark("BM_NextSiblingOverSiblings", BM_NextSiblingOverSiblings), 25000, false);
    Sizes(benchmark::RegisterBenchmark("BM_InnerTextOverSiblings", BM_InnerTextOverSiblings), 25000, false);
    Sizes(benchmark::RegisterBenchmark("BM_InnerTextOverStyledListItems", BM_InnerTextOverStyledListItems), 5000,
          false);
    Sizes(benchmark::RegisterBenchmark("BM_NthChildOverListItems", BM_NthChildOverListItems), 5000, false);
    Sizes(benchmark::RegisterBenchmark("BM_ParseNestedBlocks", BM_ParseNestedBlocks), 25000, false);
    Sizes(benchmark::RegisterBenchmark("BM_PackOverList", BM_PackOverList), 100000, false)->UseManualTime();
    Sizes(benchmark::RegisterBenchmark("BM_XPathIndexOverSiblings", BM_XPathIndexOverSiblings), 10000, false);
    Sizes(benchmark::RegisterBenchmark("BM_SetInnerTextOverChildren", BM_SetInnerTextOverChildren), 25000)
        ->UseManualTime();
    Sizes(benchmark::RegisterBenchmark("BM_MoveChildrentoOverChildren", BM_MoveChildrentoOverChildren), 25000)
        ->UseManualTime();
    Sizes(benchmark::RegisterBenchmark("BM_StrayEndTagsAtNestingCap", BM_StrayEndTagsAtNestingCap), 100000);
    benchmark::RegisterBenchmark("BM_StyledBookWalkBesideStyling", BM_StyledBookWalkBesideStyling)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
}

// The console table, then each shape's times relative to its smallest size.
class TGrowthReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override {
        for (const Run& r : Runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && !r.run_name.args.empty()) {
                auto& sizes = FTimes[r.run_name.function_name];
                if (sizes.empty()) FOrder.push_back(r.run_name.function_name);
                sizes.push_back({r.run_name.args, r.GetAdjustedRealTime()});
            }
        ConsoleReporter::ReportRuns(Runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::FILE* out = stdout;
        std::fputs("\nGrowth: time at each size relative to the smallest (linear: 1 2 4)\n", out);
        for (const std::string& shape : FOrder) {
            const auto& sizes = FTimes[shape];
            if (sizes.size() < 2) continue;
            std::fprintf(out, "  %-40s", shape.c_str());
            for (const auto& [n, t] : sizes)
                std::fprintf(out, "  %8s: %6.2f", n.c_str(), sizes.front().second > 0 ? t / sizes.front().second : 0.0);
            std::fprintf(out, "   (1x %.1f ms)\n", sizes.front().second);
        }
    }

private:
    std::vector<std::string> FOrder;  // shapes in the order they ran
    std::map<std::string, std::vector<std::pair<std::string, double>>> FTimes;
};

}  // namespace

int main(int argc, char** argv) {
    // Another output format than the console's gets the library's own reporter.
    bool console = true;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0 && std::strcmp(argv[i] + 19, "console") != 0)
            console = false;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TQmtCorePackage package;
    Register();
    if (console) {
        TGrowthReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
