/*
 * Checks an HTML and XML tokenizer, its sorted attribute list, its encoding detection and its
 * character classes with GoogleTest. Most parser tests build a parser over a text, pull items with
 * NextItem until it returns false, and compare them with expected values, many of them through one
 * helper that flattens the whole run into a single string. Parsing also feeds process-wide tables
 * of tag and attribute names, which outlive each parser, so tests that look into them take the
 * matching lock first. Options such as case sensitivity are set after construction but before the
 * first NextItem call.
 */
#include <gtest/gtest.h>
#include <random>
#include <vector>
#include "htmlpars.h"
#include "rtl/codepages.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

void Leaf(UString& r, UStringView Kind, const UString& Value) {
    r += Kind;
    r += u'(';
    r += Value;
    r += u')';
}

// Every item of a text in a compact form: <tag attrs/> </tag> text(..) script(..) ...
UString Items(const UString& s, bool XML = false) {
    THtmlParser hp(s, XML);
    UString r;
    // The limit of 1000 items turns a parser that stops advancing into a failed comparison instead
    // of a hang. Texts passed here must therefore yield fewer items than that.
    for (int guard = 0; guard < 1000 && hp.NextItem(); ++guard) {
        if (!r.empty()) r += u" ";
        switch (hp.TagType) {
            case htIdent:
                r += hp.IsCloseTag ? u"</" : u"<";
                r += hp.Tag;
                // Attributes is tested for null before Count is asked. A tag without attributes
                // prints no trailing space, so "<a b=>", whose attribute is dropped, comes out as
                // "<a>".
                if (hp.Attributes && hp.Attributes->Count()) {
                    r += u' ';
                    r += hp.Attributes->AsString();
                }
                r += hp.TagClosed ? u"/>" : u">";
                break;
            case htString: Leaf(r, u"text", hp.Value); break;
            case htScript: Leaf(r, u"script", hp.Value); break;
            case htStyle: Leaf(r, u"style", hp.Value); break;
            case htComment: Leaf(r, u"comment", hp.Value); break;
            case htCustom: Leaf(r, u"custom", hp.Value); break;
            case htDirective: Leaf(r, u"directive", hp.Value); break;
            case htCData: Leaf(r, u"cdata", hp.Value); break;
            // An item kind not listed above shows up as "?" in the result, so it breaks the
            // comparison rather than vanishing.
            default: r += u"?"; break;
        }
    }
    return r;
}

// The rows fix how loose markup is read. For a repeated name the first value stays, yet a later
// repeat without a value empties it. A lone "/" after "=" closes the tag, while "/x/y" is a value.
// A new "<" ends an open tag, and a tag still open at the end of the text yields no item. The
// script row drops src, since only the body is reported. "&#65" without its semicolon stays
// literal, so serialising it escapes the ampersand.
TEST(HtmlParserItems, HtmlMode) {
    const struct {
        UString In, Out;
    } cases[] = {
        {u"<a href=\"x\" HREF=\"y\" title=t>", u"<a href=\"x\" title=\"t\">"},
        {u"<b z=\"1\" a=\"2\">", u"<b a=\"2\" z=\"1\">"},
        {u"<input value=\"a\" value>", u"<input value=\"\">"},
        {u"<input checked>", u"<input checked=\"\">"},
        {u"<a href=/>", u"<a/>"},
        {u"<a href=/x/y>", u"<a href=\"/x/y\">"},
        {u"<a href = 'x'>", u"<a href=\"x\">"},
        {u"<a b=c\"d\">", u"<a b=\"cd\">"},
        {u"<a b=c=d>", u"<a b=\"c=d\">"},
        {u"<a b=>", u"<a>"},
        {u"<P CLASS=X>", u"<p class=\"X\">"},
        {u"<br/>x", u"<br/> text(x)"},
        {u"</p>", u"</p>"},
        {u"</p class=x>", u"</p>"},
        {u"<p <b>", u"<p> <b>"},
        {u"<a x=y<b>", u"<a x=\"y\"> <b>"},
        {u"<style>p{}</style>x", u"style(p{}) text(x)"},
        {u"<script>if(a<b)x()</script><p>", u"script(if(a<b)x()) <p>"},
        {u"<script src=a.js></script>", u"script()"},
        {u"<script/>", u"<script/>"},
        {u"</style>x", u"</style> text(x)"},
        {u"<a b=\"&#65\" c=\";\">", u"<a b=\"&amp;#65\" c=\";\">"},
        {u"<!DOCTYPE html><html>", u"custom(DOCTYPE html) <html>"},
        {u"<!-- c --><?pi?><![CDATA[d]]>", u"comment( c ) directive(pi) cdata(d)"},
        {u"a &lt; b", u"text(a < b)"},
        {u"a < b", u"text(a ) text(< b)"},
        {u"</ >x", u"text(x)"},
        {u"<a", u""},
        {u"<a href=\"x", u""},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(Items(c.In), c.Out) << rtl::Utf16ToUtf8(c.In);
}

TEST(HtmlParserItems, XmlModeKeepsCaseWhenAskedAndReadsNoBodies) {
    THtmlParser hp(u"<Root A=\"1\"><script>a<b/></script>", true);
    // Must be set before the first NextItem, because that call already reads "Root" and "A". HTML
    // mode gives lower-case names instead, as "<P CLASS=X>" shows.
    hp.CaseSensitive = true;
    ASSERT_TRUE(hp.NextItem());
    EXPECT_EQ(hp.Tag, u"Root");
    EXPECT_EQ(hp.Attributes->AsString(), u"A=\"1\"");
    // In XML mode a script element is ordinary markup, so its content splits into a text and a
    // tag. HTML mode hands over the body as one script item.
    EXPECT_EQ(Items(u"<script>a<b/></script>", true), u"<script> text(a) <b/> </script>");
}

// Lines count from zero, and the position runs on across line breaks. In the first two rows the
// offending character has index 5 and both report position 7, although the second row has a
// newline before it.
TEST(HtmlParserItems, XmlErrorsCarryLineAndPosition) {
    const struct {
        UString In;
        const char* Message;
    } cases[] = {
        {u"<a b=c>", "Attribute b value expected but c found. Line 0 position 7"},
        {u"<a\nb=>", "Attribute b value expected but > found. Line 1 position 7"},
        {u"a < b", "Invalid tag name  . Line 0 position 3"},
    };
    for (const auto& c : cases) {
        try {
            Items(c.In, true);
            // Reached only when parsing succeeds. Without it, a parser that accepted the bad text
            // would pass, since the only comparison sits in the handler.
            ADD_FAILURE() << "no exception for " << rtl::Utf16ToUtf8(c.In);
        } catch (const EHtmlParserException& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
}

TEST(HtmlParserItems, RepeatCurrentGivesTheSameItemAgain) {
    THtmlParser hp(u"<p>x", false);
    ASSERT_TRUE(hp.NextItem());
    // The flag works for one call: the next NextItem returns "<p>" again, and the one after it
    // moves on to the text without the caller resetting anything.
    hp.RepeatCurrent = true;
    ASSERT_TRUE(hp.NextItem());
    EXPECT_EQ(hp.Tag, u"p");
    ASSERT_TRUE(hp.NextItem());
    EXPECT_EQ(hp.Value, u"x");
    // StartPos is a zero-based index into the source: "<p>" fills 0 to 2, so the text begins at 3.
    EXPECT_EQ(hp.StartPos, 3);
    EXPECT_FALSE(hp.NextItem());
}

TEST(HtmlParserItems, AttributeNamesAreInternedWithinLimits) {
    const UString longName(40, u'q');
    // The result is discarded, as only the side effect on the global name list matters. The three
    // names are 15, 16 and 40 characters long, so the first two sit on either side of the limit.
    Items(u"<p data-interned-x=1 data-interned-xy=1 " + longName + u"=2>");
    std::lock_guard<rtl::TCriticalSection> g(*GlobalAttrListSection);
    EXPECT_TRUE(GlobalAttrList->ContainsKey(u"data-interned-x"));
    EXPECT_FALSE(GlobalAttrList->ContainsKey(u"data-interned-xy"));  // 16 characters and more stay plain
    EXPECT_FALSE(GlobalAttrList->ContainsKey(longName));
}

TEST(HtmlParserItems, GlobalTagTrieDoesNotGrowWithoutBound) {
    // Far more distinct names than the budget allows; parsing stays correct.
    UString doc;
    auto name = [](int i) { return UString(u"t").append(rtl::IntToStr(i)).append(u"x"); };
    for (int i = 0; i < 3000; ++i) doc.append(u"<").append(name(i)).append(u">");
    doc.append(u"<").append(100, u'z').append(u">");
    THtmlParser hp(doc, false);
    int n = 0;
    while (hp.NextItem()) {
        // Names that no longer fit in the table must still arrive whole in Tag. The last tag, 100
        // times "z", is only counted here, which makes the total 3001.
        if (n < 3000) {
            ASSERT_EQ(hp.Tag, name(n));
        }
        ++n;
    }
    EXPECT_EQ(n, 3001);
    std::lock_guard<rtl::TCriticalSection> g(*HtGlobalTagListSection);
    // Entries such as "*" and "style" must survive the flood, while a name as late as "t2999x"
    // finds the budget spent.
    EXPECT_TRUE(HtGlobalTagList->ContainsKey(u"*"));
    EXPECT_TRUE(HtGlobalTagList->ContainsKey(u"style"));
    EXPECT_FALSE(HtGlobalTagList->ContainsKey(u"t2999x"));
    EXPECT_FALSE(HtGlobalTagList->ContainsKey(UString(100, u'z')));
}

TEST(HtAttributesList, SortedByFirstCharacterThenFoldedName) {
    THtAttributes a;
    // The names are added out of order and come back sorted and in lower case. "_x" comes first
    // although "_" follows "a" inside a name, which fits a first character compared in lower case:
    // "_" is 5F, below "a" at 61 but above "A" at 41.
    for (const UString n : {u"b", u"A_b", u"aab", u"Z", u"_x", u"a"}) a.Add(n, u"v" + n);
    UString names;
    for (const auto& at : a.List) names += at.Name + u" ";
    // "a_b" follows "aab": letters fold to upper case, and "_" lies above "A".
    EXPECT_EQ(names, u"_x a aab a_b b z ");
    int32_t i = -1;
    EXPECT_TRUE(a.Find(u"AAB", i));
    EXPECT_EQ(i, 2);
    // On a miss, Find still sets the index to where the name would be inserted. "c" belongs
    // between "b" at 4 and "z" at 5, so it gives 5; the empty name sorts before everything and
    // gives 0.
    EXPECT_FALSE(a.Find(u"c", i));
    EXPECT_EQ(i, 5);
    EXPECT_FALSE(a.Find(u"", i));
    EXPECT_EQ(i, 0);
    // Only the name is folded to lower case; the value "vZ" keeps its capital.
    EXPECT_EQ(a.GetAttribute(u"Z"), u"vZ");
    EXPECT_EQ(a.Indexof(u"none"), -1);
    a.ClearAttr(u"aab");
    EXPECT_EQ(a.Count(), 5);
    a.SetAttribute(u"B", u"new");
    EXPECT_EQ(a.GetAttribute(u"b"), u"new");
    a.SetAttribute(u"New", u"n");
    EXPECT_EQ(a.GetName(a.Indexof(u"new")), u"new");
    EXPECT_THROW(a.GetName(-1), rtl::ERangeError);
    EXPECT_THROW(a.GetValue(a.Count()), rtl::ERangeError);
    THtAttributes empty;
    EXPECT_FALSE(empty.Find(u"a", i));
    EXPECT_EQ(i, 0);

    // With the flag set, names keep their case and sort by character code, so both capitals come
    // before the small letters.
    THtAttributes cs(true);
    for (const UString n : {u"a", u"B", u"b", u"A"}) cs.Add(n, u"");
    UString csNames;
    for (const auto& at : cs.List) csNames += at.Name;
    EXPECT_EQ(csNames, u"ABab");
}

// AddList gives the list that the calls one at a time give, in any order of
// names, with names repeated (also among the entries there before) and
// with either kind of call, below and above the size where it sorts.
TEST(HtAttributesList, AddListMatchesCallsOneAtATime) {
    // The fixed seed repeats the same generator output on every run. The generator is not
    // restarted between combinations, so each one draws fresh names.
    std::mt19937 rng(7);
    for (const bool caseSensitive : {false, true})
        for (const int32_t before : {0, 3, 20})
            for (const int32_t items : {1, 5, 13, 40, 200}) {
                THtAttributes one(caseSensitive), many(caseSensitive);
                // Add keeps equal names side by side: the list there before may hold some.
                for (int32_t k = 0; k < before; ++k) {
                    // Only ten different names exist here, so the starting list of 20 entries is
                    // certain to contain duplicates.
                    const UString name = u"n" + IntToStr(int32_t(rng() % 10));
                    one.Add(name, u"old");
                    many.Add(name, u"old");
                }
                std::vector<THtAttribute> list;
                std::vector<bool> replace;
                for (int32_t k = 0; k < items; ++k) {
                    // "N5" and "n5" are one name when case is ignored and two when it matters, so
                    // both kinds of list meet repeats. With 200 items over at most 120 names,
                    // repeats are certain.
                    const UString name = (rng() % 2 ? u"N" : u"n") + IntToStr(int32_t(rng() % 60));
                    const UString value = IntToStr(k);
                    const bool r = rng() % 3 == 0;
                    // This is the reference behaviour. A set flag means overwrite or insert, a
                    // clear one means insert only if the name is absent. replace[k] carries the
                    // flag for list[k], so both vectors must grow together.
                    if (r)
                        one.SetAttribute(name, value);
                    else if (one.Indexof(name) < 0)
                        one.Add(name, value);
                    list.push_back({name, value});
                    replace.push_back(r);
                }
                many.AddList(list, replace);
                EXPECT_EQ(many.AsString(), one.AsString())
                    << "case " << caseSensitive << " before " << before << " items " << items;
                // AddList empties the vector it is given, so a caller can't read the entries from
                // it afterwards.
                EXPECT_TRUE(list.empty());
            }
}

// A start tag's attributes in any order and number: the first value of a
// name stays, one written without a value empties it.
TEST(HtmlParserItems, ManyAttributesInAnyOrder) {
    UString tag = u"<p", expected;
    for (int32_t i = 39; i >= 0; --i) {
        // The zero padding makes text order equal number order: "a02" sorts before "a10", whereas
        // "a2" would not. The expected string can then be built by counting upwards.
        const UString name = u"a" + UString(i < 10 ? u"0" : u"") + IntToStr(i);
        // Names are written from 39 down to 0, the reverse of the sorted order, and each appears
        // twice. For i = 30 the tag holds a30="v30" a30="w" a30, so the first value beats "w" and
        // the bare repeat then empties it.
        tag += u" " + name + u"=\"v" + IntToStr(i) + u"\" " + name + u"=\"w\"";
        if (i % 10 == 0) tag += u" " + name;
    }
    for (int32_t i = 0; i < 40; ++i)
        expected += UString(u" a") + (i < 10 ? u"0" : u"") + IntToStr(i) + u"=\"" +
                    (i % 10 == 0 ? UString() : u"v" + IntToStr(i)) + u"\"";
    EXPECT_EQ(Items(tag + u">"), u"<p" + expected + u">");
    EXPECT_EQ(Items(u"<p b=1 a=2 B=3 a>"), u"<p a=\"\" b=\"1\">");
}

TEST(HtAttributesList, Serialisation) {
    THtAttributes a;
    a.Add(u"title", u"a\"b&c<\u00A0");
    a.Add(u"href", u"x");
    EXPECT_EQ(a.AsString(), u"href=\"x\" title=\"a&quot;b&amp;c&lt;&nbsp;\"");
    TFastString fs(64);
    a.FastAsString(fs);
    // FastAsString puts a space before each attribute, the first included, whereas AsString only
    // separates them. Its output can directly follow a tag name.
    EXPECT_EQ(fs.AsString(), u" href=\"x\" title=\"a&quot;b&amp;c&lt;&nbsp;\"");
    TFastRawString raw(64);
    THtAttributes u;
    u.Add(u"alt", u"\u00E9");
    u.FastAsUTF8String(raw);
    EXPECT_EQ(raw.AsString(), " alt=\"\xC3\xA9\"");
}

// True needs at least one multi-byte sequence and no malformed one, so empty and plain ASCII texts
// give false. The false rows cover overlong forms, a truncated sequence, a stray continuation
// byte, a surrogate (ED A0 80) and values above 10FFFF (F4 90 80 80).
TEST(HtmlParserEncoding, IsUTF8) {
    const struct {
        std::string In;
        bool Out;
    } cases[] = {
        {"", false},
        {"abc", false},
        {"a\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xC0\x80", false},
        {"\xC3", false},
        {"\xC3(", false},
        {"\xE0\x80\x80", false},
        {"\xED\xA0\x80", false},
        {"\xF0\x80\x80\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xF5\x80\x80\x80", false},
        {"\x80", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsUTF8Bytes(c.In), c.Out) << c.In;
        // The same bytes arrive here as characters of code page 1252. In the row E2 82 AC the byte
        // 82 has become U+201A, so the function has to map characters back to bytes; taking their
        // low halves would give 1A.
        EXPECT_EQ(IsUTF8(rtl::AnsiToUnicode(c.In, 1252)), c.Out) << c.In;
    }
}

TEST(HtmlParserEncoding, ByteOrderMarkReadThrough1251) {
    ASSERT_TRUE(rtl::IsCodePageSupported(1251));
    const std::string utf8 = "\xEF\xBB\xBF<p>\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80</p>";
    THtmlParser hp(rtl::AnsiToUnicode(utf8, 1251), false);
    // The encoding is known right after construction, before any NextItem call.
    EXPECT_EQ(hp.Encoding, heUTF8);
    // The byte order mark leaves no text item in front of "<p>", and the four bytes F0 9F 98 80
    // become one surrogate pair.
    EXPECT_EQ(Items(rtl::AnsiToUnicode(utf8, 1251)), u"<p> text(\u043F\u0440\u0438\u0432\u0435\u0442 \xD83D\xDE00) </p>");
    // ASCII only: the characters stay, the encoding is still known.
    THtmlParser ascii(u"\u043F\u00BB\u0457<b>x", false);
    EXPECT_EQ(ascii.Encoding, heUTF8);
    ASSERT_TRUE(ascii.NextItem());
    EXPECT_EQ(ascii.Tag, u"b");
}

TEST(HtmlParserEncoding, MetaCharsetRedecodesTheRest) {
    // "привет" in code page 1251, read through the ANSI page 1252.
    const UString mis = rtl::AnsiToUnicode("\xEF\xF0\xE8\xE2\xE5\xF2", 1252);
    // The first declaration applies to everything after it, so both texts decode as 1251. The
    // later koi8-r tag changes nothing, as the code page checked below is still 1251.
    THtmlParser hp(u"<meta charset=\"windows-1251\"><p>" + mis + u"<meta charset=koi8-r>" + mis, false);
    UString texts;
    while (hp.NextItem())
        if (hp.TagType == htString) texts += hp.Value + u"|";
    EXPECT_EQ(texts, u"\u043F\u0440\u0438\u0432\u0435\u0442|\u043F\u0440\u0438\u0432\u0435\u0442|");
    EXPECT_EQ(hp.Encoding, heANSI);
    EXPECT_EQ(hp.Codepage, 1251u);

    // Text decoded right already does not come back from ANSI bytes: it stays.
    const UString real = u"\u043F\u0440\u0438";
    THtmlParser ok(u"<meta http-equiv=Content-Type content=\"text/html; charset=windows-1251\">" + real, false);
    ASSERT_TRUE(ok.NextItem());
    ASSERT_TRUE(ok.NextItem());
    EXPECT_EQ(ok.Value, real);
    EXPECT_EQ(ok.Encoding, heDefault);
    // The declaration counts as dealt with even though the text was left alone and Encoding keeps
    // its default.
    EXPECT_TRUE(ok.FEncodingProcessed);

    // Labels beyond the short list go through the code pages' own names.
    const UString mis5 = rtl::AnsiToUnicode("\xDF\xE0", 1252);
    // Here content stands before http-equiv and the type is in lower case; neither may stop the
    // label from being found.
    THtmlParser other(u"<meta content='text/html; charset=ISO-8859-5' http-equiv=content-type>" + mis5, false);
    ASSERT_TRUE(other.NextItem());
    ASSERT_TRUE(other.NextItem());
    EXPECT_EQ(other.Value, rtl::AnsiToUnicode("\xDF\xE0", 28595));
    EXPECT_EQ(other.Codepage, 28595u);

    THtmlParser ignored(u"<meta charset=windows-1251>" + mis, false);
    // Has to be set before the first NextItem, since that call reads the meta tag and would
    // redecode the rest.
    ignored.IgnoreMetaEncoding = true;
    ASSERT_TRUE(ignored.NextItem());
    ASSERT_TRUE(ignored.NextItem());
    EXPECT_EQ(ignored.Value, mis);
}

TEST(HtmlParserEncoding, MetaUtf8RedecodesUtf8Bytes) {
    // Each "é" is two bytes and so two characters here: five characters go in and three come out.
    const UString mis = rtl::AnsiToUnicode("\xC3\xA9t\xC3\xA9", 1252);
    THtmlParser hp(u"<meta charset=UTF-8>" + mis, false);
    ASSERT_TRUE(hp.NextItem());
    ASSERT_TRUE(hp.NextItem());
    EXPECT_EQ(hp.Value, u"\u00E9t\u00E9");
    EXPECT_EQ(hp.Encoding, heUTF8);
}

// Long texts are judged by a prefix first; the answer must be the one the
// whole text gives, wherever its first non-ASCII bytes lie.
TEST(HtmlParserEncoding, MetaUtf8VerdictOnLongTexts) {
    const UString mis = rtl::AnsiToUnicode("\xC3\xA9", 1252);
    const UString pad(20000, u'a');
    const struct {
        UString Text;
        UString Want;
    } cases[] = {
        {pad + mis, pad + u"\u00E9"},                         // decided after the prefix
        {mis + pad + mis, u"\u00E9" + pad + u"\u00E9"},       // decided inside the prefix
        {u"\u00E9" + pad + mis, u"\u00E9" + pad + mis},       // correct text stays as it is
        {UString(16383, u'a') + mis, UString(16383, u'a') + u"\u00E9"},  // a sequence cut by the prefix end
    };
    // In the third row the leading U+00E9 followed by "a" is no UTF-8 sequence, so the valid pair
    // at the far end must not trigger decoding. In the last row the two bytes of "é" have indexes
    // 16383 and 16384 after the tag, one on each side of the prefix end.
    for (const auto& c : cases) {
        THtmlParser hp(u"<meta charset=UTF-8>" + c.Text, false);
        ASSERT_TRUE(hp.NextItem());
        ASSERT_TRUE(hp.NextItem());
        EXPECT_EQ(hp.Value, c.Want) << c.Text.size();
    }
}

TEST(HtmlTextClasses, CharBidiAndModifiers) {
    // The character is held in 32 bits because 0x10E60 does not fit in one UTF-16 unit.
    const struct {
        uint32_t Ch;
        THtTextRunBidi Out;
    } cases[] = {{u'5', bdWeakLRT}, {u'a', bdLTR}, {u'Z', bdLTR}, {u' ', bdNeutral}, {u'!', bdNeutral},
                 {127, bdLTR},      {0x05D0, bdRTL}, {0xFB1D, bdRTL}, {0x0627, bdRTL}, {0x0750, bdRTL},
                 {0x08A0, bdRTL},   {0xFDFF, bdRTL}, {0xFE70, bdRTL}, {0x10E60, bdRTL}, {0x4E2D, bdLTR},
                 {0x00E9, bdLTR}};
    for (const auto& c : cases) EXPECT_EQ(CharBidi(c.Ch), c.Out) << c.Ch;
    // The four checks pin both ends of a range of marks: 064B and 0653 are inside, their outer
    // neighbours 064A and 0654 are not.
    EXPECT_FALSE(IsCharModifier(0x064A));
    EXPECT_TRUE(IsCharModifier(0x064B));
    EXPECT_TRUE(IsCharModifier(0x0653));
    EXPECT_FALSE(IsCharModifier(0x0654));
}

// Random markup through the item parser: ends, never crashes.
TEST(HtmlParserItems, RandomMarkupEnds) {
    std::mt19937 rng(777);
    // The letters can spell "meta", "script", "style" and "charset", so random texts can also
    // reach the raw body and encoding paths.
    const UString alphabet = u"<>/=\"'&;#!-?abmetascriptyle \n=charset";
    for (int round = 0; round < 3000; ++round) {
        UString s;
        // Lengths run from 0 to 59, so the empty text is covered too.
        const int len = int(rng() % 60);
        for (int i = 0; i < len; ++i) s.push_back(alphabet[rng() % alphabet.size()]);
        for (bool xml : {false, true}) {
            try {
                THtmlParser hp(s, xml);
                int n = 0;
                while (hp.NextItem()) ASSERT_LT(++n, 1000);
            } catch (const EHtmlParserException&) {
                // Only XML mode may reject a text. An EHtmlParserException in HTML mode fails
                // here, and an exception of another type is not caught and fails the test as well.
                EXPECT_TRUE(xml);
            }
        }
    }
}

}  // namespace
