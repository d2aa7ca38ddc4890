// Splitting a text into runs for line building.
#include <gtest/gtest.h>
#include <cstdint>
#include <initializer_list>
#include <tuple>
#include <vector>
#include "htcanvas.h"
#include "support/ustring_printer.h"

using namespace qmt;
using rtl::UChar;
using rtl::UString;

namespace {

// --- text runs

struct RunCase {
    const char16_t* text;
    // Start, Count, Flags bits, Bidi per run
    std::vector<std::tuple<int, int, uint64_t, THtTextRunBidi>> runs;
};

// Turns a flag list into its bits, so that a table row can hold all flags of a run as one number
// and compare them at once.
uint64_t F(std::initializer_list<THtTextRunFlag> f) { return THtTextRunFlags(f).Bits(); }

TEST(HtCanvasSplitString, RunsByCharacterClass) {
    const uint64_t blank = F({trfSpace, trfBlank, trfBreakBefore, trfBreakAfter});
    const uint64_t lineBreak = F({trfSpace, trfBlank, trfBreakBefore, trfBreakAfter, trfLineBreak});
    // Starts count from 1. The comma and the point inside "1,000.5" do not split the number, while
    // the comma after "ab" is a run of its own. "\n\r" counts as one line break, so "\n\r\n" gives
    // two. The ideograph loses its break after when an ideographic full stop follows, which keeps
    // the stop off the start of a line. No-break spaces are spaces without any break flag.
    const RunCase cases[] = {
        {u"ab, cd", {{1, 2, 0, bdLTR}, {3, 1, F({trfBreakAfter}), bdNeutral}, {4, 1, blank, bdNeutral}, {5, 2, 0, bdLTR}}},
        {u"1,000.5 kg", {{1, 7, 0, bdWeakLRT}, {8, 1, blank, bdNeutral}, {9, 2, 0, bdLTR}}},
        {u"a\r\nb", {{1, 1, 0, bdLTR}, {2, 2, lineBreak, bdNeutral}, {4, 1, 0, bdLTR}}},
        {u"\n\r\n", {{1, 2, lineBreak, bdNeutral}, {3, 1, lineBreak, bdNeutral}}},
        {u"a \t b", {{1, 1, 0, bdLTR}, {2, 3, blank, bdNeutral}, {5, 1, 0, bdLTR}}},
        {u"\u4E2D\u3002", {{1, 1, F({trfBreakBefore}), bdLTR}, {2, 1, 0, CharBidi(0x3002)}}},
        {u"\u4E2D\u6587", {{1, 1, F({trfBreakBefore, trfBreakAfter}), bdLTR}, {2, 1, F({trfBreakBefore, trfBreakAfter}), bdLTR}}},
        {u"\u00A0\u00A0x", {{1, 2, F({trfSpace}), bdNeutral}, {3, 1, 0, bdLTR}}},
        {u"((x", {{1, 2, 0, bdNeutral}, {3, 1, 0, bdLTR}}},
        {u"a!b", {{1, 1, 0, bdLTR}, {2, 1, F({trfBreakAfter}), bdNeutral}, {3, 1, 0, bdLTR}}},
        {u"", {}},
    };
    for (const RunCase& c : cases) {
        THtTextRuns runs;
        THtCanvas::StaticClass().SplitString(c.text, &runs, nullptr);
        // Has to stop the test on a mismatch: the loop below uses the index of a found run to read
        // the expected list, and a surplus run would read past its end.
        ASSERT_EQ(runs.Count(), static_cast<int>(c.runs.size())) << rtl::Utf16ToUtf8(c.text);
        for (int i = 0; i < runs.Count(); ++i) {
            const THtTextRun* r = runs.Runs(i);
            const auto& [start, count, flags, bidi] = c.runs[i];
            EXPECT_EQ(r->Start, start) << rtl::Utf16ToUtf8(c.text) << " run " << i;
            EXPECT_EQ(r->Count, count) << rtl::Utf16ToUtf8(c.text) << " run " << i;
            EXPECT_EQ(r->Flags.Bits(), flags) << rtl::Utf16ToUtf8(c.text) << " run " << i;
            EXPECT_EQ(r->Bidi, bidi) << rtl::Utf16ToUtf8(c.text) << " run " << i;
        }
    }
}

TEST(HtCanvasSplitString, RunsCoverTheTextAndKeepSurrogatePairs) {
    // Includes a pair alone and between letters, a high surrogate without its partner, a combining
    // mark, right-to-left letters and a final "\r".
    const UString texts[] = {u"x\U0001F600y z", u"\U0001F600", u"12abc,-.3 \u05D0\u05D1 end.", u"a\u0300\u4E00b\r",
                             UString(1, UChar(0xD800)), u"[]{}@x~"};
    for (const UString& s : texts) {
        THtTextRuns runs;
        THtCanvas::StaticClass().SplitString(s, &runs, &THtTextRun::StaticClass());
        // The position where the next run must start. Comparing it with each Start catches both
        // gaps and overlaps.
        int next = 1;
        for (int i = 0; i < runs.Count(); ++i) {
            const THtTextRun* r = runs.Runs(i);
            EXPECT_EQ(r->Start, next) << rtl::Utf16ToUtf8(s);
            EXPECT_GT(r->Count, 0);
            // No run ends between the halves of a pair.
            const size_t end = static_cast<size_t>(r->Start - 1 + r->Count);
            // Start counts from 1, so end is the zero-based index of the first unit after the run:
            // Start 2 and Count 2 give 3. The last run has no unit after it to look at.
            if (end < s.size()) {
                EXPECT_FALSE(rtl::IsLowSurrogate(s[end])) << rtl::Utf16ToUtf8(s);
            }
            next += r->Count;
        }
        // The loop alone would not notice text missing after the last run; only this total does.
        EXPECT_EQ(next, static_cast<int>(s.size()) + 1) << rtl::Utf16ToUtf8(s);
    }
}

}  // namespace
