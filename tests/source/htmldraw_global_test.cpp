/*
 * Exercises the state that the library shares between documents: the global object with its style
 * lines and resource images, the registry of element classes, and the cache of style sheets. The
 * global object and the registry outlive a single test, so the tests put back what they change,
 * and a new test here has to do the same. The cache test works on a cache of its own.
 */
#include "htmldraw.h"
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "rtl/resources.h"
#include "support/test_canvas.h"
#include "support/test_objects.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

using rtl::UString;

TEST(HtGlobalObject, IsOneObjectAndRefusesASecond) {
    IHtGlobalPtr a = HtGlobal();
    IHtGlobalPtr b = HtGlobal();
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(test::MessageOf<rtl::Exception>([] { new THtGlobal(); }),
              u"Only single instance of THtGlobal is allowed");
}

TEST(HtGlobalObject, InstalledObjectIsSharedAndCanBeRestored) {
    IHtGlobalPtr own = HtGlobal();
    // Empties the slot, so the next HtGlobal call has to supply another object. The local
    // reference keeps the first one alive until it is installed again.
    InstallHtGlobal(nullptr);
    IHtGlobalPtr other = HtGlobal();  // another module's object
    EXPECT_NE(other.get(), own.get());
    InstallHtGlobal(own);
    EXPECT_EQ(HtGlobal().get(), own.get());
}

TEST(HtGlobalObject, AppendedStyleLinesParseAloneAndAssignmentRebuilds) {
    IHtGlobalPtr g = HtGlobal();
    rtl::TStringList lines;
    lines.Add(u".g1 {margin-left: 1px;}");
    g->SetStyles(&lines);
    TCSSStyleSheet* s = g->StyleSheet();
    ASSERT_EQ(s->Sections()->Count(), 1);
    // Adding to the list itself, without SetStyles, extends the existing sheet: the pointer stays
    // the same and gets a second section.
    g->GetStyles()->Add(u".g2 {margin-left: 2px;}");
    EXPECT_EQ(g->StyleSheet(), s);
    EXPECT_EQ(s->Sections()->Count(), 2);
    {
        std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
        EXPECT_EQ(d->Styles->Sections()->Count(), 0);  // rules are shared, sections stay the global sheet's
        EXPECT_NE(d->Styles->AsInlineString().find(u"2px"), UString::npos);
    }
    rtl::TStringList other;
    other.Add(u".g3 {margin-left: 3px;}");
    g->SetStyles(&other);
    // Assigning lines builds the sheet from them alone, so the .g2 rule is gone. The sheet is
    // fetched again instead of relying on s.
    TCSSStyleSheet* rebuilt = g->StyleSheet();
    EXPECT_EQ(rebuilt->Sections()->Count(), 1);
    EXPECT_EQ(rebuilt->AsInlineString().find(u"2px"), UString::npos);
    // New documents take over the global rules, so they are cleared for the tests that follow.
    g->SetStyles(nullptr);
}

TEST(HtGlobalObject, ResourceImagesComeFromTheLibrarysModule) {
    // The module is found by the address of one of the library's own functions.
    const rtl::HMODULE lib = rtl::ModuleOf(reinterpret_cast<const void*>(&HtGlobal));
    const uint8_t png[] = {0x89, 'P', 'N', 'G'};
    rtl::RegisterResource(lib, u"LOGO", rtl::TResourceType(u"PNG"), png);
    IHtGlobalPtr g = HtGlobal();
    std::vector<uint8_t> data;
    EXPECT_TRUE(g->IsVirtualImage(u"_RESOURCE/LOGO:PNG"));
    EXPECT_TRUE(g->GetImage(u"_resource/LOGO:PNG", data));
    // The bytes come back as registered; nothing decodes them, so four are enough.
    EXPECT_EQ(data, std::vector<uint8_t>(std::begin(png), std::end(png)));
    // In turn: no type, unknown name, empty name, empty type, wrong prefix, and the prefix alone.
    for (const char16_t* bad : {u"_resource/LOGO", u"_resource/NONE:PNG", u"_resource/:PNG", u"_resource/LOGO:",
                                u"nosource/LOGO:PNG", u"_resource"}) {
        EXPECT_FALSE(g->GetImage(bad, data)) << rtl::Utf16ToUtf8(bad);
    }
    rtl::UnregisterResource(lib, u"LOGO", rtl::TResourceType(u"PNG"));
}

TEST(HtElementRegistry, TagsRegisterInLowerCaseAndTheAsteriskTakesUnknownTags) {
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
    EXPECT_EQ(HtGetElementClass(u""), &TTextElement::StaticClass());
    EXPECT_EQ(HtGetElementClass(u"br"), &TTextElement::StaticClass());
    EXPECT_EQ(HtGetElementClass(u"unknown-tag"), &TElement::StaticClass());
    HtRegisterElementClass(u"TD", &TTextElement::StaticClass());
    EXPECT_EQ(HtGetElementClass(u"td"), &TTextElement::StaticClass());
    // The asterisk entry is the fallback for tags without an entry of their own, and Parse below
    // uses it for the custom tag.
    HtRegisterElementClass(u"*", &TTextElement::StaticClass());
    EXPECT_EQ(HtGetElementClass(u"unknown-tag"), &TTextElement::StaticClass());
    d->Parse(u"<custom>x</custom>", heUTF16, 0);
    EXPECT_TRUE(dynamic_cast<TTextElement*>(d->GetNode(0)));
    // Brings the fallback back to TElement; td is then set by hand.
    RegisterStandartElementClasses();
    HtRegisterElementClass(u"td", &TElement::StaticClass());
    EXPECT_EQ(HtGetElementClass(u"unknown-tag"), &TElement::StaticClass());
    std::unique_ptr<TElement> div(d->CreateElement(u"DIV"));
    EXPECT_EQ(div->ClassType(), &TElement::StaticClass());
    EXPECT_EQ(div->Tag(), u"div");
}

TEST(HtSheetCache, StaysBoundedAndKeepsHeldSheets) {
    TSelfStyles cache;
    auto* held = new TCSSStyleSheet();
    cache.AddSS(u"held", held);
    TSelfStyles::Hold(held);
    // With the held sheet this adds 11 more than the limit, so some must be dropped. The held one
    // is the oldest and must still be found.
    for (int i = 0; i < HtMaxCachedSheets + 10; ++i) cache.AddSS(u"k" + rtl::IntToStr(i), new TCSSStyleSheet());
    EXPECT_LE(cache.Count(), HtMaxCachedSheets);
    TCSSStyleSheet* found = nullptr;
    EXPECT_TRUE(cache.FindSS(u"held", found));
    EXPECT_EQ(found, held);
    auto* dup = new TCSSStyleSheet();
    EXPECT_EQ(cache.AddSS(u"held", dup), held);  // the duplicate is freed (ASan watches)
    TSelfStyles::Release(held);
    // Releasing only lowers the counter; the sheet stays in the cache and can still be read.
    EXPECT_EQ(held->RefCounter, 0);
}

}  // namespace
}  // namespace qmt
