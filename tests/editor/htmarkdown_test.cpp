// The Markdown converter: line classes, block rendering, the inline
// converter, link definitions, and hostile input.
#include <gtest/gtest.h>
#include "htmarkdown.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// Pins down the HTML that TMDParser writes. Md parses and renders a text in one go, and
// ExpectRendered runs tables of Markdown and expected HTML through it. The tables record the
// converter's own dialect, in which paragraphs are not closed and lines end in CR LF whatever the
// input used. Other tests look at the parsed lines before rendering, or bound the size of the
// output for large input.
UString Md(const UString& Text) {
    TMDParser p(Text);
    p.Render();
    return p.OutStream->AsString();
}

struct TCase {
    const char16_t* Markdown;
    const char16_t* Html;
};

// Prints the Markdown of a failing case, as all cases share one source line.
void ExpectRendered(const TCase* Begin, const TCase* End) {
    for (const TCase* c = Begin; c != End; ++c) EXPECT_EQ(Md(c->Markdown), c->Html) << Utf16ToUtf8(c->Markdown);
}

}  // namespace

TEST(Markdown, BlocksRender) {
    // Input lines may end in LF, CR LF or a lone CR. Dashes right under text turn it into a
    // heading, while after a blank line they are a rule. A tab or four spaces make one level of
    // indentation, and up to a tab stop blanks do not add to it: two spaces and a tab are still
    // one level.
    const TCase cases[] = {
        {u"Title\n=====", u"<h1>Title</h1>\r\n"},
        {u"Title\r\n---", u"<h2>Title</h2>\r\n"},
        {u"## Sub ##", u"<h2> Sub </h2>\r\n"},
        {u"###x", u"<h3>x</h3>\r\n"},
        {u"a\n\n---", u"<p>a\r\n\r\n<hr/>\r\n"},
        {u"***\r___", u"<hr/>\r\n<hr/>\r\n"},
        {u"a  \nb", u"<p>a  \r\n<br/>b\r\n"},
        {u"a\n\nb", u"<p>a\r\n<p>b\r\n"},
        {u"* a\n* b", u"<ul>\r\n<li> a</li>\r\n<li> b</li>\r\n</ul>\r\n"},
        {u"1. a\n2. b\nc", u"<ol>\r\n<li> a</li>\r\n<li> b</li>\r\n</ol>\r\nc\r\n"},
        // A deeper item opens a list inside the item; a shallower one closes it.
        {u"* a\n    * b\n* c", u"<ul>\r\n<li> a<ul>\r\n<li> b</ul>\r\n<li> c</li>\r\n</ul>\r\n"},
        // A line at the margin closes every open list and item.
        {u"* a\n\t* b\n\t\t1. c\nd",
         u"<ul>\r\n<li> a<ul>\r\n<li> b<ol>\r\n<li> c</li>\r\n</ol>\r\n</li>\r\n</ul>\r\n</li>\r\n</ul>\r\nd\r\n"},
        // An item deeper than the list is code.
        {u"* a\n\t\t* b", u"<ul>\r\n<li> a<pre><code>\r\n\t* b\r\n</li>\r\n</ul>\r\n"},
        {u"\tcode <b>\n    more", u"<p><pre><code>\r\ncode &lt;b&gt;\r\nmore\r\n"},
        {u"  \tx", u"<p><pre><code>\r\nx\r\n"},
        {u"a\n\n    code\nb", u"<p>a\r\n<p><pre><code>\r\ncode\r\n</code></pre>\r\nb\r\n"},
        {u"\n<div>\nx *y*\n</div>\n\ny", u"\r\n<div>\r\nx *y*\r\n</div>\r\n<p>y\r\n"},
    };
    ExpectRendered(std::begin(cases), std::end(cases));
}

TEST(Markdown, QuotesContinueUntilABlankLineOrARule) {
    // A line without a mark still belongs to the quote above it. Bare dashes under a quoted line
    // come out as text and end the quote; with their own mark they make the line above a heading
    // inside it.
    const TCase cases[] = {
        {u"> a\nb\n\nc", u"<p><blockquote>\r\na\r\nb\r\n<p></blockquote>\r\nc\r\n"},
        {u"> a\n---\nb", u"<p><blockquote>\r\na\r\n---\r\n</blockquote>\r\nb\r\n"},
        {u"> a\n> ---", u"<blockquote>\r\n<h2>a</h2>\r\n</blockquote>\r\n"},
        {u">> a\n>   b", u"<p><blockquote>\r\n<blockquote>\r\na\r\n</blockquote>\r\nb\r\n</blockquote>\r\n"},
        // A "-" line under a list item is no heading outside a quote.
        {u"* a\n---", u"<ul>\r\n<li> a</li>\r\n</ul>\r\n---\r\n"},
    };
    ExpectRendered(std::begin(cases), std::end(cases));
}

TEST(Markdown, InlineConversion) {
    // A code span closes only at a run of as many backticks as opened it, so the double run keeps
    // the single backtick inside, and a double run met by a single one stays as written. A
    // backslash stops the mark after it from working but is itself kept in the output.
    const TCase cases[] = {
        {u"a & b", u"<p>a &amp; b\r\n"},
        {u"&copy; x &toolongname; y", u"<p>&copy; x &amp;toolongname; y\r\n"},
        {u"a < b > c <i>d</i>", u"<p>a &lt; b &gt; c <i>d</i>\r\n"},
        {u"**w** *w* _w_ __w__", u"<p><strong>w</strong> <em>w</em> <em>w</em> <strong>w</strong>\r\n"},
        {u"***w***", u"<p><strong><em>w</strong></em>\r\n"},
        {u"\\*w\\* \\[x\\] \\`y\\`", u"<p>\\*w\\* \\[x\\] \\`y\\`\r\n"},
        {u"~~s~~ a~b", u"<p><s>s</s> a~b\r\n"},
        {u"`a<b` ``x`y``", u"<p>a&lt;b x`y\r\n"},
        // Emphasis left open continues on the next line.
        {u"*a\nb*", u"<p><em>a\r\nb</em>\r\n"},
        {u"[t](http://u)", u"<p><a href=\"http://u\">t</a>\r\n"},
        {u"[t](http://u \"T\")", u"<p><a href=\"http://u \" title=\"T\">t</a>\r\n"},
        {u"[a *b*](u)", u"<p><a href=\"u\">a <em>b</em></a>\r\n"},
        {u"![alt](i.png \"T\")", u"<p><img src=\"i.png \" alt=\"alt\" title=\"T\"/>\r\n"},
        {u"![a\"b](i.png)", u"<p><img src=\"i.png\" alt=\"a&quot;b\"/>\r\n"},
        {u"x ! y", u"<p>x ! y\r\n"},
        // Bracketed text that is no link, and unknown references, stay as written.
        {u"[x] y", u"<p>[x] y\r\n"},
        {u"[t][nope]", u"<p>[t][nope]\r\n"},
        {u"[t] (u", u"<p>[t] (u\r\n"},
        {u"a [b", u"<p>a [b\r\n"},
        {u"a `b", u"<p>a `b\r\n"},
        {u"a ``b`", u"<p>a ``b`\r\n"},
    };
    ExpectRendered(std::begin(cases), std::end(cases));
}

TEST(Markdown, LinkDefinitionsLeaveTheLinesAndTheFirstOneWins) {
    TMDParser p(u"[id]: http://x.com \"Title\"\n[ID]: http://other\n[img]: <i.png> 'Pic'\nsee [text][id], [Id][] "
                u"and ![a][img]");
    // The three definitions are taken out while parsing, so one line is left before Render runs.
    EXPECT_EQ(p.Count(), 1);
    p.Render();
    // Names match without regard to case, so [ID] repeats [id] and loses to it. The empty brackets
    // in [Id][] make the text itself the name.
    EXPECT_EQ(p.OutStream->AsString(),
              u"<p>see <a href=\"http://x.com\" title=\"Title\">text</a>, <a href=\"http://x.com\" "
              u"title=\"Title\">Id</a> and <img src=\"i.png\" title=\"Pic\" alt=\"a\"/>\r\n");
    // The underline's previous line is the kept one, not the definition.
    EXPECT_EQ(Md(u"Title\n[x]: u\n==="), u"<h1>Title</h1>\r\n");
}

TEST(Markdown, LevelsSaturate) {
    // 70000 is more than the 65535 at which levels stop. A 16-bit count that wrapped would give
    // 70000 - 65536 = 4464 instead.
    const UString deep = UString(70000, u'>') + u"x";
    TMDParser quotes(deep);
    ASSERT_EQ(quotes.Count(), 1);
    EXPECT_EQ(quotes.Lines[0].QuoteLevel, 65535);
    // Marks past the limit are still consumed, so none of them ends up in the text.
    EXPECT_EQ(quotes.Lines[0].s, u"x");
    TMDParser tabs(UString(70000, u'\t') + u"x");
    EXPECT_EQ(tabs.Lines[0].Ident, 65535);
    TMDParser heading(UString(70000, u'#') + u"x");
    EXPECT_EQ(heading.Lines[0].Param, 65535);
}

TEST(Markdown, HostileInputGivesBoundedOutput) {
    const UString mb(1 << 20, u'a');
    // Long runs of marks that nest or never close, where a reader could repeat its search from
    // each mark or write out far more than it read.
    const UString inputs[] = {
        UString(100000, u'>') + u"q",
        UString(10000, u'\t') + u"code\n" + UString(10000, u'\t') + u"- item\nx",
        mb,
        mb + u"[",
        mb + u"(",
        mb + u"`",
        UString(200000, u'['),
        UString(100000, u'[') + u"]" + UString(100000, u' ') + u"(",
        UString(100000, u'[') + u"x][" + UString(100000, u'i') + u"]",
        UString(100000, u'`') + u"a",
        UString(100000, u'&'),
        [] {
            UString s;
            // Switches between list items, deep indentation and double quotes on successive lines,
            // 20000 times over.
            for (int i = 0; i < 20000; ++i) s += u"* a\n\t\t\t* b\n>> q\n";
            return s;
        }(),
    };
    for (const UString& in : inputs) {
        const UString out = Md(in);
        // Keeps the output linear in the input. A quote mark may cost an opening line of 14
        // characters and a closing one of 15, 29 in all and so under 32; the 64 leaves room for
        // fixed parts.
        EXPECT_LE(out.size(), 32 * in.size() + 64) << in.size();
    }
}
