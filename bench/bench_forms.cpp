// Forms in a hosted document, on the default canvas with a headless form as
// the host. A form of 500 fields (200 text inputs, 100 check boxes, 100
// selects of 20 options, 100 text areas): its first layout, which makes
// every control (target: under 100 ms), and a repaint of the first 800 x 600
// viewport that moves nothing (target: under 5 ms). A list-box select of
// 1,000 options with inline markup, each item measured as a small document
// of its own: made and measured (target: under 150 ms). The argument scales
// the form (1: 500 fields, 1,000 options), so the rows at 2x and 4x show the
// cost growing with the document and no faster.
#include <benchmark/benchmark.h>
#include <memory>
#include "bench_main.h"
#include "bench_data.h"
#include "htclasses.h"
#include "htmldraw.h"
#include "qmtview_xe101.h"
#include "vcl/bitmap.h"
#include "vcl/forms.h"

using namespace qmt;
using namespace qmt::bench;

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;

UString Fields(int32_t Times) {
    UString s = u"<body style=\"margin:0\"><form>";
    for (int32_t t = 0; t < Times; ++t)
        for (int32_t i = 0; i < 100; ++i) {
            const UString n = rtl::IntToStr(t * 100 + i);
            s += u"<p><label>Name " + n + u" <input name=t" + n + u" value=\"v" + n + u"\"></label> <input name=u" +
                 n + u" placeholder=\"e-mail\"> <input type=checkbox name=c" + n + (i % 2 ? u" checked" : u"") +
                 u"> <select name=s" + n + u">";
            for (int32_t o = 0; o < 20; ++o)
                s += u"<option value=" + rtl::IntToStr(o) + (o == i % 20 ? u" selected>" : u">") + u"Option " +
                     rtl::IntToStr(o) + u"</option>";
            s += u"</select> <textarea name=a" + n + u" cols=30 rows=2>Text " + n + u"</textarea></p>";
        }
    return s + u"</form></body>";
}

UString ListBox(int32_t Options) {
    UString s = u"<body style=\"margin:0\"><select size=10 multiple>";
    for (int32_t o = 0; o < Options; ++o)
        s += u"<option value=" + rtl::IntToStr(o) + u"><b>Item " + rtl::IntToStr(o) + u"</b> <i>with</i> <span " +
             u"style=\"color:red\">markup</span></option>";
    return s + u"</select></body>";
}

// A document whose host is a control of a headless form.
struct THostedDocument {
    explicit THostedDocument(const UString& Html) {
        Form->SetBounds(0, 0, kWidth + 100, kHeight + 100);
        Host->SetParent(Form.get());
        Host->SetBounds(0, 0, kWidth, kHeight);
        D.reset(THtDocument::StaticClass().Create(HtDefaultCanvasClass));
        D->DefaultBackgroundColor = 0xFFFFFFFF;
        D->Control = Host;
        D->Parse(Html, heUTF16, 0);
    }
    void Paint() { D->Draw(Bitmap->Canvas(), rtl::TRect{0, 0, kWidth, kHeight}); }
    // The document goes before the form, which frees the controls' host.
    ~THostedDocument() { D.reset(); }
    std::unique_ptr<vcl::TForm> Form = std::make_unique<vcl::TForm>(nullptr);
    vcl::TWinControl* Host = new vcl::TWinControl(Form.get());
    std::unique_ptr<vcl::TBitmap> Bitmap{CreateEmptyBitmap(kWidth, kHeight, 0xFFFFFFFF)};
    std::unique_ptr<THtDocument> D;
};

// Parsed apart; timed: the first layout, which makes every control.
void BM_Forms_FirstLayout(benchmark::State& State) {
    const UString html = Fields(int32_t(State.range(0)));
    int32_t controls = 0, runs = 0;
    double firstPaint = 0;
    for (auto _ : State) {
        State.PauseTiming();
        auto d = std::make_unique<THostedDocument>(html);
        State.ResumeTiming();
        d->D->CalcSize(kWidth, 0);
        State.PauseTiming();
        controls = d->Host->ControlCount();
        // The first paint places and shows the controls of the viewport.
        const auto t = TClock::now();
        d->Paint();
        firstPaint += MsSince(t);
        ++runs;
        d.reset();
        State.ResumeTiming();
    }
    State.counters["fields"] = double(State.range(0) * 500);
    State.counters["controls"] = double(controls);
    State.counters["first_paint_ms"] = runs > 0 ? firstPaint / runs : 0;
}

// The first viewport painted again: every control is where it was.
void BM_Forms_Repaint(benchmark::State& State) {
    THostedDocument d(Fields(int32_t(State.range(0))));
    d.D->CalcSize(kWidth, 0);
    d.Paint();
    for (auto _ : State) d.Paint();
    State.counters["fields"] = double(State.range(0) * 500);
}

// Parsed apart; timed: the layout that makes the list box, and the item
// rectangle that measures every item.
void BM_Forms_ListBox(benchmark::State& State) {
    const int32_t options = int32_t(State.range(0)) * 1000;
    const UString html = ListBox(options);
    for (auto _ : State) {
        State.PauseTiming();
        auto d = std::make_unique<THostedDocument>(html);
        State.ResumeTiming();
        d->D->CalcSize(kWidth, 0);
        auto* list = dynamic_cast<TInternalListBox*>(d->Host->Controls(0));
        if (!list) {
            State.SkipWithError("no list box");
            break;
        }
        benchmark::DoNotOptimize(list->ItemRect(0));
        State.PauseTiming();
        d.reset();
        State.ResumeTiming();
    }
    State.counters["options"] = double(options);
    State.counters["items_per_s"] = benchmark::Counter(double(options), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_Forms_FirstLayout)->ArgName("x")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Forms_Repaint)->ArgName("x")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Forms_ListBox)->ArgName("x")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

QMT_BENCHMARK_MAIN_WITH(TQmtViewPackage)
