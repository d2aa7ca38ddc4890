// The character scanner: a sequence of reader calls, chosen by the first
// bytes of the input, over the rest of the input as text. The first byte is
// the number of calls, the next ones are the calls; the sequence repeats
// until the text is used up.
#include <vector>
#include "fuzz_support.h"
#include "htmlpars.h"
#include "rtl/exceptions.h"

using namespace qmt;
using namespace qmt::rtl;
using qmt::fuzz::FuzzCheck;

namespace {

const UChar kStops[] = {u' ', u'"', u'\'', u'<', u'>', u'=', u';', u',', u'\n', u')', 0, 0x4E2D};

void CheckCursor(const TStringParser& P) {
    const UChar* start = P.s.empty() ? &P.fNull : P.s.data();
    FuzzCheck(P.p >= start && P.p <= P.pend, "cursor left the text");
    FuzzCheck(P.pend == start + P.s.size(), "end moved");
    FuzzCheck(*P.pend == 0, "text not followed by a 0");
}

void Step(TStringParser& P, uint8_t op) {
    const uint8_t arg = op >> 5;  // the top three bits choose a variant
    UString res;
    switch (op % 26) {
        case 0: P.ReadWord(res, arg & 1); break;
        case 1: P.ReadParam(res); break;
        case 2: P.ReadtoChar(kStops[arg], res, arg & 1); break;
        case 3: P.ReadtoWordBreak(res); break;
        case 4: P.ReadtoChars(TSysCharSet{u' ', u',', u';', static_cast<UChar>(u'a' + arg)}, res); break;
        case 5: P.Skip(static_cast<int32_t>(arg) - 2); break;
        case 6: P.Skipto(kStops[arg]); break;
        case 7: P.ReadLn(res); break;
        case 8: P.ReadInt(); break;
        case 9: P.ReadHex(); break;
        case 10: P.ReadNum(); break;
        case 11: P.ReadNumEx(); break;
        case 12: P.ReadBin(); break;
        case 13: {
            int64_t i = 0;
            long double e = 0;
            P.ReadIntOrFloat(i, e);
            break;
        }
        case 14: P.SkipBlanks(); break;
        case 15: P.SkipEndBlanks(); break;
        case 16: FuzzCheck(P.Tail().size() == size_t(P.pend - P.p), "Tail is not the rest"); break;
        case 17: {
            const int32_t at = P.CharPos(kStops[arg]);
            FuzzCheck(at >= 0 && at <= P.pend - P.p, "CharPos out of range");
            break;
        }
        case 18: P.Next(); break;
        case 19: FuzzCheck(P.Line() >= 0, "negative line"); break;
        case 20: P.StartsWith(UStringView(P.s).substr(0, arg)); break;
        case 21: P.First(); break;
        case 22: P.RaiseException = !P.RaiseException; break;
        case 23: FuzzCheck(P.Pos() == int32_t(P.p - (P.s.empty() ? &P.fNull : P.s.data())) + 1, "Pos"); break;
        case 24: P.GetCurrent(); break;
        case 25: {
            // A tokenizer that scanned ahead on its own sets the cursor back in.
            const UChar* t = P.PTail();
            while (t < P.pend && *t > u' ') ++t;
            P.p = t;
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    qmt::fuzz::TFuzzInput in(Data, Size);
    std::vector<uint8_t> ops(in.Byte() % 32);
    for (auto& op : ops) op = in.Byte();
    TStringParser P(qmt::fuzz::FuzzText(in.Rest()));
    if (ops.empty()) ops.push_back(0);
    // Every call reads at least nothing; the bound keeps calls that do not
    // move from repeating forever.
    const size_t bound = 4 * P.s.size() + 2 * ops.size() + 8;
    for (size_t i = 0; i < bound && !P.Empty(); ++i) {
        try {
            Step(P, ops[i % ops.size()]);
        } catch (const EConvertError&) {
            // the strict number readers reject malformed numbers
        }
        CheckCursor(P);
    }
    // Init again over the same object, as tokenizers reuse one scanner.
    P.Init(P.Tail());
    CheckCursor(P);
    return 0;
}
