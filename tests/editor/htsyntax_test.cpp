// The syntax highlighters: Pascal tokens by kind, HTML markup by role,
// Markdown through the converter, and the virtual constructor.
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include "htsyntax.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// These tests run source text through the highlighters and compare the HTML they return with
// literals. One helper creates a highlighter from a class reference, renders it once and frees it,
// so callers pick the class at run time; the Pascal tests call the concrete class directly.
// Another helper undoes the markup, which lets the HTML tests check that the source text survives.
// A highlighter is used up by rendering, so each piece of code needs a new object.
UString Highlight(const THtSyntaxHighlightClass& Cls, const UString& Code) {
    std::unique_ptr<THtSyntaxHighlight> h(Cls.Create(Code));
    return h->Render();
}

// The result without its markup, references decoded (the highlighters
// write only these).
UString VisibleText(const UString& Html) {
    // Tags go before references are decoded. A tag from the source still reads &lt;b&gt; at this
    // point and survives, while the highlighter's own <b> is removed.
    std::string s = std::regex_replace(Utf16ToUtf8(Html), std::regex("</?(pre|b|i|span)( color=\"[a-z]+\")?>"), "");
    for (const auto& [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}})
        s = std::regex_replace(s, std::regex(from), to);
    // The &amp; pair stands last in the list because source text &lt; is written as &amp;lt;.
    // Decoding & first would turn it into &lt; and then into <, one level too far.
    return Utf8ToUtf16(s);
}

}  // namespace

TEST(PascalHighlight, TokensAreColouredByKind) {
    struct TCase {
        const char16_t* Code;
        const char16_t* Html;
    };
    // Pascal output is not a letter-for-letter copy: BEGIN comes back as begin and Integer as
    // integer. Type names get navy without bold, keywords get both, and 1.5 is coloured where 42
    // is not.
    const TCase cases[] = {
        {u"", u"<pre></pre>"},
        {u"s := 'a<b';", u"<pre>s := <span color=\"blue\">'a&lt;b'</span>;</pre>"},
        {u"BEGIN x := 1.5 END", u"<pre><span color=\"navy\"><b>begin</b></span> x := <span color=\"blue\">1.5</span> "
                                u"<span color=\"navy\"><b>end</b></span></pre>"},
        {u"if a AND b then", u"<pre><span color=\"navy\"><b>if</b></span> a <span color=\"navy\"><b>and</b></span> b "
                             u"<span color=\"navy\"><b>then</b></span></pre>"},
        {u"var i: Integer; // n\r\n{ c }", u"<pre><span color=\"navy\"><b>var</b></span> i: <span color=\"navy\">integer</span>; "
                                           u"<span color=\"green\"><i>// n</i></span>\r\n"
                                           u"<span color=\"green\"><i>{ c }</i></span></pre>"},
        // Integers stay uncoloured.
        {u"x := 42", u"<pre>x := 42</pre>"},
        // What the tokenizer cannot read comes back whole, uncoloured.
        {u"s := 'open", u"<pre>s := 'open</pre>"},
        {u"a ? b < c", u"<pre>a ? b &lt; c</pre>"},
        {u"x := #70000", u"<pre>x := #70000</pre>"},
    };
    for (const TCase& c : cases) EXPECT_EQ(THtPascalHighlight::Convert(c.Code), c.Html) << Utf16ToUtf8(c.Code);
}

TEST(PascalHighlight, ASecondRenderFindsTheTokenizerAtTheEnd) {
    // Rendering moves the tokenizer through the code held by the object, so the second call has
    // nothing left to read and gives the empty wrapper.
    THtPascalHighlight h(u"begin end;");
    EXPECT_NE(h.Render(), u"<pre></pre>");
    EXPECT_EQ(h.Render(), u"<pre></pre>");
}

TEST(HTMLHighlight, MarkupIsColouredByRole) {
    struct TCase {
        const char16_t* Code;
        const char16_t* Html;
    };
    // An attribute value is blue with or without quotes. In text between tags, & is escaped again
    // while quotes stay as they are.
    const TCase cases[] = {
        {u"", u"<pre></pre>"},
        {u"<p class=\"x\">",
         u"<pre>&lt;<span color=\"maroon\"><b>p</b></span> <b>class</b>=<span color=\"blue\">\"x\"</span>&gt;</pre>"},
        {u"<!-- c -->", u"<pre><span color=\"green\">&lt;!-- c --&gt;</span></pre>"},
        {u"<a href=u>t &lt; \"q\"</a>",
         u"<pre>&lt;<span color=\"maroon\"><b>a</b></span> <b>href</b>=<span color=\"blue\">u</span>&gt;t &amp;lt; "
         u"\"q\"&lt;/<span color=\"maroon\"><b>a</b></span>&gt;</pre>"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Highlight(THtHTMLHighlight::StaticClass(), c.Code), c.Html) << Utf16ToUtf8(c.Code);
}

TEST(HTMLHighlight, NoSourceIsLost) {
    // Without the markup around it, the text of the result is the source.
    for (const UString code : {u"  <b>x</b>  ", u"<p  a = 'v' b>\n<br/>", u"<div", u"<script>if (a<b) x();</script>",
                               u"<p a=", u"x & y <"}) {
        // Several inputs stop inside a tag or after an equals sign, so the unfinished tail has to
        // be written out too.
        const UString html = Highlight(THtHTMLHighlight::StaticClass(), code);
        EXPECT_EQ(VisibleText(html), code) << Utf16ToUtf8(html);
    }
}

TEST(SyntaxHighlight, TheClassReferenceConstructsTheChosenHighlighter) {
    const THtSyntaxHighlightClass* classes[] = {&THtPascalHighlight::StaticClass(),
                                                &THtHTMLHighlight::StaticClass(),
                                                &THtMarkdownHighlight::StaticClass()};
    const char16_t* names[] = {u"THtPascalHighlight", u"THtHTMLHighlight", u"THtMarkdownHighlight"};
    for (size_t i = 0; i < 3; ++i) {
        std::unique_ptr<THtSyntaxHighlight> h(classes[i]->Create(u"x"));
        // Class references are compared by address, which relies on StaticClass returning the same
        // object each time.
        EXPECT_EQ(h->ClassType(), classes[i]);
        EXPECT_EQ(h->ClassName(), names[i]);
        EXPECT_TRUE(h->InheritsFrom(&THtSyntaxHighlight::StaticClass()));
    }
    // Markdown is converted, not displayed as source: there is no <pre>, the asterisks are gone
    // and the paragraph ends with CR LF.
    EXPECT_EQ(Highlight(THtMarkdownHighlight::StaticClass(), u"**w**"), u"<p><strong>w</strong>\r\n");
    EXPECT_THROW(THtSyntaxHighlight::StaticClass().Create(u"x"), EAbstractError);
}
