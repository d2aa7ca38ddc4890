// Assembles a large HTML table with TFastString and reports its length and
// how long building and taking the text took.
#include <chrono>
#include <iostream>
#include "htutils.h"
#include "qmtcore_xe101.h"

int main() {
    qmt::TQmtCorePackage package;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();

    qmt::TFastString fs(65535);
    fs.Add(u"<table>\n");
    for (int32_t row = 0; row < 200000; ++row) {
        fs.Add(u"<tr><td>").Add(qmt::rtl::IntToStr(row)).Add(u"</td><td>");
        fs.AddSpaces(row % 4).Add(u"cell").Add2Char(u'<', u'/').Add(u"td></tr>").AddChar(u'\n');
    }
    fs.Add(u"</table>\n");
    const qmt::rtl::UString text = fs.AsString();

    const std::chrono::duration<double, std::milli> took = Clock::now() - start;
    std::cout << "assembled " << text.size() << " characters (" << fs.TotalLength() << " in the builder) in "
              << took.count() << " ms\n";
    return text.size() == size_t(fs.TotalLength()) ? 0 : 1;
}
