/*
 * Runs the CSS parser over short texts and a fixture sheet and compares the sections it yields:
 * selectors, declarations, media limits and at-rule index. A test either steps with NextSection
 * and reads p.Section, or lets the Sections helpers loop and take ownership of each finished
 * section. Charset, Imports and AtSelectors collect on the parser itself, so tests that need them
 * keep their own parser and read it after the loop. Declarations arrive with their applier already
 * chosen, which is why most value cases are wrapped in a whole rule. The closing tests feed in
 * random and damaged text, where bounds on the section and token counts replace exact results.
 */
#include "htmlcss.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <memory>
#include "support/ustring_printer.h"

using namespace qmt;

namespace {

// Every section of a text, taken from the parser.
std::vector<std::unique_ptr<TCSSSection>> Sections(TCSSParser& p) {
    std::vector<std::unique_ptr<TCSSSection>> r;
    // TakeSection hands the finished section over to the unique_ptr. The guard turns a parser that
    // stops advancing into a failed count instead of an endless loop.
    for (int guard = 0; guard < 10000 && p.NextSection(); ++guard) r.emplace_back(p.TakeSection());
    return r;
}

// The parser is gone when this returns, while the sections live on in the result. Use the other
// overload when Imports, Charset or AtSelectors are needed too.
std::vector<std::unique_ptr<TCSSSection>> Sections(const UString& s) {
    TCSSParser p(s, true);
    return Sections(p);
}

// Each name is followed by a semicolon, so a section without declarations gives an empty string
// and "a:1;;b:2;" gives "a;b;".
UString Names(const TCSSSection& s) {
    UString r;
    for (const TCSSValue& v : s.Values) r += v.Name + u";";
    return r;
}

}  // namespace

// --- Parser

TEST(CSSParser, OneRuleGivesOneSection) {
    TCSSParser p(u"a{color:red}", true);
    ASSERT_TRUE(p.NextSection());
    ASSERT_EQ(p.Section->SelectorSources.size(), 1u);
    EXPECT_EQ(p.Section->SelectorSources[0].Text(), u"a");
    ASSERT_EQ(p.Section->Values.size(), 1u);
    const TCSSValue& v = p.Section->Values[0];
    EXPECT_EQ(v.Name, u"color");
    ASSERT_EQ(v.Value.size(), 1u);
    EXPECT_EQ(v.Value[0].CType, ctIdent);
    EXPECT_EQ(v.Value[0].Name, u"red");
    EXPECT_EQ(v.Proc, cvpDoApplyColor);
    EXPECT_TRUE(p.Section->Medias.Contains(cmAll));
    // Positions count from 1: in "a{color:red}" the closing brace is the twelfth character.
    EXPECT_EQ(p.Section->BlockEndPos, 12);
    EXPECT_FALSE(p.NextSection());
}

TEST(CSSParser, SelectorListGivesOneSectionWithEachSelector) {
    TCSSParser p(u"h1, h2 {}", true);
    ASSERT_TRUE(p.NextSection());
    ASSERT_EQ(p.Section->SelectorSources.size(), 2u);
    EXPECT_EQ(p.Section->SelectorSources[0].Text(), u"h1");
    EXPECT_EQ(p.Section->SelectorSources[1].Text(), u"h2");
    EXPECT_EQ(p.Section->Values.size(), 0u);
    // Also counted from 1: the selector list runs from the h at 1 to the last character of "h2" at
    // 6, leaving out the space before the brace.
    EXPECT_EQ(p.Section->SelectorsStartPos, 1);
    EXPECT_EQ(p.Section->SelectorsEndPos, 6);
}

TEST(CSSParser, SelectorKeepsInnerSpaceAndDropsComments) {
    // Runs of spaces shrink to one, and those beside the comma, the comment or the brace go. The
    // space in "* [type" must stay, because it is the descendant combinator; without it the
    // attribute test would apply to the same element.
    auto s = Sections(u"div  > p.a:hover /*x*/ , * [type=\"cite\"] {x:1}");
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0]->SelectorSources.size(), 2u);
    EXPECT_EQ(s[0]->SelectorSources[0].Text(), u"div > p.a:hover");
    EXPECT_EQ(s[0]->SelectorSources[1].Text(), u"* [type=\"cite\"]");
}

// A bad declaration is skipped up to its semicolon, but a block inside a value takes the following
// declaration with it, so z is lost in the third case. A bad selector is skipped together with the
// next block: in "a; b{c:1} d{e:2}" the rule for b goes too and only e remains. At the end of the
// text a complete declaration is kept and one without a value is dropped.
TEST(CSSParser, RecoversFromMalformedRules) {
    struct Case {
        const char16_t* Text;
        const char16_t* Declarations;  // of every section, "|" between sections
    } cases[] = {
        {u"p { color red; margin: 0 }", u"margin;"},
        {u"p { x: @y; z: 1 }", u"z;"},
        {u"p { x: {a:b}; z: 1 } q{w:2}", u"|w;"},
        {u"p { :x; y:1 }", u"y;"},
        {u"\"str\" {a:1} p{b:2}", u"b;"},
        {u"a; b{c:1} d{e:2}", u"e;"},
        {u"a url(x) {c:1} d{e:2}", u"e;"},
        {u"p{a:1", u"a;"},
        {u"p{a:", u""},
        {u"p{a:1;;b:2;}", u"a;b;"},
        {u"} p{a:1}", u"a;"},
        {u"p{a:1}   ", u"a;"},
        {u"p{a:1}} q{b:2}", u"a;|b;"},
        {u"p{a:1} /* end */", u"a;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Text));
        // Sections without declarations show as empty fields.
        UString got;
        // A flag is needed because got may still be empty after the first section: "|w;" means an
        // empty section followed by one with w. Testing got for emptiness would lose that
        // separator.
        bool first = true;
        for (auto& s : Sections(c.Text)) {
            if (!first) got += u"|";
            first = false;
            got += Names(*s);
        }
        EXPECT_EQ(got, c.Declarations);
    }
}

// The bang may be followed by spaces and the word is matched without regard to case. A recognised
// !important is removed from the tokens and kept as a flag; for any other word, such as ie, the
// word stays behind as a second token.
TEST(CSSParser, ImportantAndBang) {
    auto s = Sections(u"p{color: red !important; b: red ! ie; c: x ! IMPORTANT}");
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0]->Values.size(), 3u);
    EXPECT_TRUE(s[0]->Values[0].Important);
    ASSERT_EQ(s[0]->Values[0].Value.size(), 1u);
    EXPECT_FALSE(s[0]->Values[1].Important);
    ASSERT_EQ(s[0]->Values[1].Value.size(), 2u);
    EXPECT_EQ(s[0]->Values[1].Value[1].Name, u"ie");
    EXPECT_TRUE(s[0]->Values[2].Important);
}

TEST(CSSParser, ValueWithoutRule) {
    TCSSParser p(u"color: red !important", true);
    TCSSTokens t = p.ParseValue();
    // Spaces and punctuation count as tokens here: color, colon, space, red, space, bang,
    // important. Unlike a declaration inside a rule, nothing is split off or stripped, so the last
    // token is still there.
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[6].Name, u"important");
    TCSSParser e(u"", true);
    EXPECT_TRUE(e.ParseValue().empty());
    EXPECT_FALSE(e.NextSection());
}

// A limit of 0 means that none was given, and 480.5px is cut to 480. A query with no medium counts
// as cmAll and an unknown medium as cmUnknown. "not print" expands to every other medium by name,
// without cmAll, so the sets are compared bit for bit.
TEST(CSSParser, MediaRules) {
    struct Case {
        const char16_t* Text;
        TCSSMedias Medias;
        int32_t MinWidth, MaxWidth, MinDevice, MaxDevice;
    } cases[] = {
        {u"@media screen and (max-width: 600px) { p {a:1} }", {cmScreen}, 0, 600, 0, 0},
        {u"@media (min-width:100px) { p {a:1} }", {cmAll}, 100, 0, 0, 0},
        {u"@media foo { p {a:1} }", {cmUnknown}, 0, 0, 0, 0},
        {u"@media print { p {a:1} }", {cmPrint}, 0, 0, 0, 0},
        {u"@MEDIA only screen and (min-device-width: 320px) and (max-device-width: 480.5px) { p{a:1} }",
         {cmScreen}, 0, 0, 320, 480},
        {u"@media screen, print { p {a:1} }", {cmScreen, cmPrint}, 0, 0, 0, 0},
        {u"@media not print { p {a:1} }", {cmAural, cmBraille, cmHandheld, cmProjection, cmScreen, cmTV}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Text));
        auto s = Sections(c.Text);
        ASSERT_GE(s.size(), 1u);
        EXPECT_EQ(s[0]->Medias.Bits(), c.Medias.Bits());
        EXPECT_EQ(s[0]->MinWidth, c.MinWidth);
        EXPECT_EQ(s[0]->MaxWidth, c.MaxWidth);
        EXPECT_EQ(s[0]->MinDeviceWidth, c.MinDevice);
        EXPECT_EQ(s[0]->MaxDeviceWidth, c.MaxDevice);
        EXPECT_GT(s[0]->AtIndex, 0);
    }
}

TEST(CSSParser, AtRuleBlockEndsAtItsBrace) {
    TCSSParser p(u"@media print { a{x:1} b{y:2} } c{z:3} @media print { d{w:4} }", true);
    auto s = Sections(p);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0]->Medias.Bits(), TCSSMedias{cmPrint}.Bits());
    EXPECT_EQ(s[1]->Medias.Bits(), TCSSMedias{cmPrint}.Bits());
    EXPECT_EQ(s[2]->Medias.Bits(), TCSSMedias{cmAll}.Bits());
    EXPECT_EQ(s[2]->AtIndex, 0);
    // Both blocks have the same query text, so they share one entry in AtSelectors. Entry 0,
    // "default", is for rules outside any block.
    EXPECT_EQ(s[3]->AtIndex, s[0]->AtIndex);
    EXPECT_EQ(p.AtSelectors->Strings(s[0]->AtIndex), u"print");
    EXPECT_EQ(p.AtSelectors->Strings(0), u"default");
}

TEST(CSSParser, OtherAtRulesOpenTheirOwnBlock) {
    TCSSParser p(u"@supports (display: grid) { .g{a:1} } @media print; q{b:2} @-webkit-keyframes k { from{c:0} }", true);
    auto s = Sections(p);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_GT(s[0]->AtIndex, 0);
    EXPECT_EQ(s[0]->Medias.Bits(), TCSSMedias{cmAll}.Bits());
    // The text is rebuilt from tokens with single spaces between them, so it differs from the
    // spacing in the source.
    EXPECT_EQ(p.AtSelectors->Strings(s[0]->AtIndex), u"@supports ( display : grid )");
    // "@media print;" opens no block, so the next rule is for every medium.
    EXPECT_EQ(s[1]->Medias.Bits(), TCSSMedias{cmAll}.Bits());
    EXPECT_EQ(s[1]->AtIndex, 0);
    EXPECT_GT(s[2]->AtIndex, s[0]->AtIndex);
    EXPECT_EQ(s[2]->SelectorSources[0].Text(), u"from");
}

TEST(CSSParser, CharsetImportFontFaceKeyframes) {
    TCSSParser p(
        u"@charset \"utf-8\"; @import url(a.css) screen, print; @import 'b.css';"
        u"@font-face { font-family: X; src: url(x.woff) } @page :first { margin: 1cm }"
        u"@keyframes spin { from {a:0} 50% {a:1} to {a:2} } p{b:1}",
        true);
    auto s = Sections(p);
    EXPECT_EQ(p.Charset, u"utf-8");
    ASSERT_EQ(p.Imports.size(), 2u);
    EXPECT_EQ(p.Imports[0].URI.CType, ctURI);
    EXPECT_EQ(p.Imports[0].URI.Name, u"a.css");
    ASSERT_EQ(p.Imports[0].Media.size(), 2u);
    EXPECT_EQ(p.Imports[0].Media[1].Name, u"print");
    EXPECT_EQ(p.Imports[1].URI.Name, u"b.css");
    // One section comes from @font-face, one from @page, three from the key frames and one from p.
    // @charset and @import give none; they only fill Charset and Imports.
    ASSERT_EQ(s.size(), 6u);
    EXPECT_TRUE(s[0]->FontFace);
    EXPECT_EQ(s[0]->SelectorSources[0].Text(), u"@font-face");
    EXPECT_FALSE(s[1]->FontFace);
    EXPECT_EQ(s[1]->SelectorSources[0].Text(), u"@page :first");
    const char16_t* frames[] = {u"from", u"50%", u"to"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s[2 + i]->KeyFrameName, u"spin");
        EXPECT_EQ(s[2 + i]->SelectorSources[0].Text(), frames[i]);
    }
    // The key frame name must be cleared when its block closes, or the rule for p would be taken
    // as a frame of spin.
    EXPECT_EQ(s[5]->KeyFrameName, u"");
}

TEST(CSSParser, DeclarationPointersSurviveGrowth) {
    TCSSParser p(u"p{a:1}", true);
    ASSERT_TRUE(p.NextSection());
    // Weight lists hold addresses of declarations, so appending must not move those already there.
    // A plain std::vector would move them when it grows.
    TCSSValue* first = &p.Section->Values[0];
    for (int i = 0; i < 1000; ++i) p.Section->Values.emplace_back();
    EXPECT_EQ(first, &p.Section->Values[0]);
    EXPECT_EQ(first->Name, u"a");
}

// --- PrepareValue

TEST(CSSPrepareValue, ChoosesApplierAndKeyword) {
    // Keyword results land in the Color field of the first token. An unrecognised word gives 999
    // and inherit gives 888. Decorations are bits that add up: underline is 4 and line-through 8,
    // so both together make 12. One word that is no decoration voids the whole value, so
    // "underline red" gives 0.
    struct Case {
        const char16_t* Decl;
        TCSSValueProc Proc;
        int64_t Keyword;  // -1: not checked
    } cases[] = {
        {u"display: inline-block", cvpDoApplyDisplay, dsInlineBlock},
        {u"DISPLAY: Table-Cell", cvpDoApplyDisplay, dsTableCell},
        {u"display: table-footer-group", cvpNone, 999},
        {u"vertical-align: inherit", cvpDoApplyValue, 888},
        {u"vertical-align: center", cvpDoApplyValue, vaMiddle},
        {u"vertical-align: text-top", cvpDoApplyValue, vaTextTop},
        {u"vertical-align: 3px", cvpDoApplyValue, 999},
        {u"direction: rtl", cvpDoApplyValue, cdRTL},
        {u"draggable: maybe", cvpDoApplyValue, 999},
        {u"text-align: right", cvpDoApplyValue, thRightJustify},
        {u"text-align: center", cvpDoApplyValue, thCenter},
        {u"text-decoration: none", cvpDoApplyValue, 0},
        {u"text-decoration: underline", cvpDoApplyValue, 4},
        {u"text-decoration: line-through underline", cvpDoApplyValue, 12},
        {u"text-decoration: underline red", cvpDoApplyValue, 0},
        {u"text-transform: uppercase", cvpDoApplyValue, cttUpperCase},
        {u"text-overflow: ellipsis", cvpDoApplyValue, toEllipsis},
        {u"white-space: pre-wrap", cvpDoApplyValue, wsPreWrap},
        {u"white-space: bogus", cvpDoApplyValue, 999},
        {u"background: red", cvpDoApplyBackground, -1},
        {u"font-family: x", cvpDoApplyFontFamily, -1},
        {u"font-size: 1em", cvpDoApplyFontSize, -1},
        {u"margin-left: 0", cvpDoApplyMargins, -1},
        {u"padding: 0", cvpDoApplyPaddings, -1},
        {u"width: 5px", cvpDoApplyValue, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Decl));
        auto s = Sections(u"p{" + UString(c.Decl) + u"}");
        ASSERT_EQ(s.size(), 1u);
        ASSERT_EQ(s[0]->Values.size(), 1u);
        const TCSSValue& v = s[0]->Values[0];
        EXPECT_EQ(v.Proc, c.Proc);
        // Keyword is a signed 64-bit number so that -1 can mean "not checked" and still differ
        // from every uint32_t value.
        if (c.Keyword >= 0) {
            EXPECT_EQ(v.Value[0].Color, uint32_t(c.Keyword));
        }
    }
}

TEST(CSSPrepareValue, EmptyNameOrValueIsIgnored) {
    TCSSValue v;
    // Value has no tokens here, so the function must return before it looks at the first one.
    PrepareValue(v);
    EXPECT_EQ(v.Proc, cvpNone);
}

TEST(CSSDecodeAlign, ByFirstCharacter) {
    EXPECT_EQ(DecodeAlign(u"Right"), thRightJustify);
    EXPECT_EQ(DecodeAlign(u""), thLeftJustify);
    EXPECT_EQ(DecodeAlign(u"left"), thLeftJustify);
    EXPECT_EQ(DecodeAlign(u"xcenter"), thXCenter);
    EXPECT_EQ(DecodeAlign(u"justify"), thJustify);
}

// --- Untrusted input

namespace {

// A fixture that can't be opened comes back as an empty string. Callers must check for that first,
// or they would be testing empty input.
UString ReadFixture(const char* name) {
    std::string path = std::string(QMT_SOURCE_DIR) + "/tests/fixtures/css/" + name;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return UString();
    std::string bytes;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    return rtl::Utf8ToUtf16(bytes);
}

// Parses the whole text as a sheet and as a value; every section must have
// consumed input, so the number of sections is bounded by the length.
void ParseAll(const UString& s) {
    TCSSParser p(s, true);
    size_t sections = 0;
    while (p.NextSection()) {
        ++sections;
        // A fatal failure only leaves this function, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_LE(sections, s.size() + 1) << "no progress";
        // The strings are thrown away; the conversions run only to put them through the same
        // damaged input.
        for (const TCSSSelectorSource& sel : p.Section->SelectorSources) (void)sel.Text();
        for (const TCSSValue& v : p.Section->Values) (void)CSSTokenstoString(v.Value);
    }
    TCSSParser v(s, false);
    TCSSTokens t = v.ParseValue();
    // Each token must use up at least one character, so there can't be more tokens than
    // characters.
    ASSERT_LE(t.size(), s.size());
}

}  // namespace

TEST(CSSFuzz, FixtureParsesIntoItsRules) {
    UString css = ReadFixture("mixed.css");
    ASSERT_FALSE(css.empty());
    TCSSParser p(css, true);
    auto s = Sections(p);
    ASSERT_EQ(s.size(), 18u);  // the rule with a string for a selector is dropped
    // In CSS, \31 followed by a space is the escape for the digit 1, so this is the class "10",
    // whose name can't start with a bare digit. Text gives back the escaped form.
    EXPECT_EQ(s[4]->SelectorSources[0].Text(), u".\\31 0");
    EXPECT_EQ(s[4]->Values[0].Value[0].Name, u"\u201C\"quoted\"\u201D");
    EXPECT_EQ(CSSTokenstoString(s[4]->Values[1].Value), u"url(\"img/a b.png\") no-repeat 50% 50%");
    EXPECT_EQ(CSSTokenstoString(s[1]->ValuebyName(u"font-family")->Value),
              u"\"Open Sans\", \"Times New Roman\", serif");
    // Taking cmAll away leaves six media by name, with cmTV as the absent one.
    EXPECT_EQ(s[8]->Medias.Bits(), (TCSSMedias{cmPrint, cmAll, cmAural, cmBraille, cmHandheld, cmProjection,
                                               cmScreen} - TCSSMedias{cmAll}).Bits());
    EXPECT_EQ(s[8]->MinDeviceWidth, 320);
    EXPECT_EQ(s[17]->ValuebyName(u"t")->Value[0].MUnit, muS);
    EXPECT_EQ(p.Imports.size(), 2u);
    EXPECT_EQ(p.Charset, u"utf-8");
}

TEST(CSSFuzz, RandomAndMutatedInputNeverFails) {
    const UString css = ReadFixture("mixed.css");
    ASSERT_FALSE(css.empty());
    uint64_t state = 0x9E3779B97F4A7C15ull;  // fixed seed: failures repeat
    auto rnd = [&](uint32_t n) {
        // The unsigned product wraps modulo 2^64, which is well defined. The low bits of such a
        // generator repeat after short periods, so the high ones are used. n must not be 0.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>((state >> 33) % n);
    };
    // Mostly characters that mean something to the tokenizer, with letters that can form url, px
    // or em. The two surrogates are drawn one at a time, so they usually end up unpaired.
    const UString alphabet = u"{}()[];:,.#@!*>+~\"'\\/ \t\r\n-_%0123456789aZeEmxpurl\u00e9\uFFFD\xD800\xDC00";
    auto randomChar = [&]() -> UChar {
        // One draw in four may be any 16-bit unit, including zero.
        return rnd(4) == 0 ? UChar(rnd(0x10000)) : alphabet[rnd(uint32_t(alphabet.size()))];
    };
    for (int i = 0; i < 1500; ++i) {
        UString s;
        // Lengths run from 0 to 199, so the empty text can come up as well.
        for (uint32_t n = rnd(200); n > 0; --n) s.push_back(randomChar());
        ASSERT_NO_FATAL_FAILURE(ParseAll(s));
    }
    for (int i = 0; i < 150; ++i) {
        UString s = css;
        for (uint32_t n = 1 + rnd(20); n > 0; --n) {
            // The added 1 lets an insertion land at the very end and keeps the divisor above 0
            // when the text has been emptied. Erasing and overwriting need an existing character,
            // hence their own checks; erase cuts its count off at the end of the string.
            const uint32_t at = rnd(uint32_t(s.size()) + 1);
            switch (rnd(3)) {
            case 0: s.insert(s.begin() + at, randomChar()); break;
            case 1: if (at < s.size()) s.erase(at, 1 + rnd(8)); break;
            default: if (at < s.size()) s[at] = randomChar();
            }
        }
        // Cut at a random place too: open strings, comments and blocks at the end.
        if (rnd(2)) s.resize(rnd(uint32_t(s.size()) + 1));
        ASSERT_NO_FATAL_FAILURE(ParseAll(s));
    }
}
