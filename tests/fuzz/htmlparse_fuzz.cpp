// The HTML tree builder: the input parsed into a tree, which is then written,
// read for its text, searched and edited. The first byte chooses a path
// for the search; the rest is the document.
#include "fuzz_support.h"
#include "htmlpars.h"
#include "rtl/exceptions.h"

using namespace qmt;
using namespace qmt::rtl;
using qmt::fuzz::FuzzCheck;

namespace {

const char16_t* const kPaths[] = {u"//p", u"div/p", u"*[last()]", u"//*[@id]", u"..", u"//b/..//i", u"text()",
                                  u"item[price>10]", u"//a[@href='x' or not @name]", u"/html/body//td[0]"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    qmt::fuzz::TFuzzInput in(Data, Size);
    const uint8_t choice = in.Byte();
    const UString html = qmt::fuzz::FuzzText(in.Rest());
    THtmlNode doc;
    doc.Parse(html);
    // Writing and reading again settles within a few rounds: names that
    // the reader cannot read back ("tbody/", control characters) are
    // dropped on the way, but nothing grows or keeps changing.
    UString text = doc.GetOuterHTML();
    bool settled = false;
    for (int round = 0; round < 4 && !settled; ++round) {
        THtmlNode again;
        again.Parse(text);
        UString next = again.GetOuterHTML();
        settled = next == text;
        text = std::move(next);
    }
    FuzzCheck(settled, "writing and reading again does not settle");
    (void)doc.GetInnerText();
    (void)doc.GetRawInnerText();
    IHtNodeListPtr found = doc.XPath(kPaths[choice % std::size(kPaths)], (choice & 0x80) != 0);
    for (THtNode* n : *found) FuzzCheck(n != nullptr, "a query gave a nil node");
    (void)doc.XPathValue(kPaths[(choice >> 3) % std::size(kPaths)]);
    if (THtNode* n = doc.FindNode(u"div")) static_cast<THtmlNode*>(n)->SetInnerHTML(html.substr(0, 256));
    if (doc.Count() > 0) static_cast<THtmlNode*>(doc.GetNode(0))->MoveChildrentoParent(true);
    return 0;
}
