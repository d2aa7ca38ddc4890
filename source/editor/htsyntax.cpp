/*
 * Turns source text into HTML for display, with one highlighter each for Pascal, Markdown and
 * HTML. The Pascal and HTML ones read tokens in a loop, put colour tags around them by type and
 * encode the source text inside a pre element. The Markdown one hands the text to a Markdown
 * parser and returns what that writes. Each type also has a class object, which carries its name
 * and parent and can create a highlighter for a given text; Convert goes through it to do the
 * whole job in one call.
 */
#include "htsyntax.h"
#include <algorithm>

using namespace qmt::rtl;

namespace qmt {

// The base class object has no highlighter to create, so it throws; the class objects made by the
// macro below are for the concrete types.
THtSyntaxHighlight* THtSyntaxHighlightClass::Create(const UString&) const {
    throw EAbstractError("Abstract Error");
}

const THtSyntaxHighlightClass& THtSyntaxHighlight::StaticClass() {
    // Built on the first call, so a derived class object can ask for its parent at any time,
    // whatever the order in which statics are set up.
    static const THtSyntaxHighlightClass cls("THtSyntaxHighlight", &TObject::StaticClass());
    return cls;
}
const THtSyntaxHighlightClass* THtSyntaxHighlight::ClassType() const { return &StaticClass(); }

// Defines the class object of a concrete highlighter, with the type's name as its text and the
// base highlighter as parent. ClassType returns the same object, so classes can be compared by
// address.
#define QMT_IMPLEMENT_HIGHLIGHT_CLASS(T)                                                            \
    const THtSyntaxHighlightClass& T::StaticClass() {                                               \
        static const THtSyntaxHighlightClassOf<T> cls(#T, &THtSyntaxHighlight::StaticClass());      \
        return cls;                                                                                 \
    }                                                                                               \
    const THtSyntaxHighlightClass* T::ClassType() const { return &StaticClass(); }

QMT_IMPLEMENT_HIGHLIGHT_CLASS(THtPascalHighlight)
QMT_IMPLEMENT_HIGHLIGHT_CLASS(THtMarkdownHighlight)
QMT_IMPLEMENT_HIGHLIGHT_CLASS(THtHTMLHighlight)

// --- Pascal

THtPascalHighlight::THtPascalHighlight(const UString& ACode)
    : ST(std::make_unique<TScriptTokenizer>(ACode)), Code(ACode) {}

// Writes the tokens in source order. Reserved words and type names come from the token's name, the
// rest from the source itself, so literals and comments appear just as typed.
UString THtPascalHighlight::Render() {
    TFastString out(1024);
    out.Add(u"<pre>");
    const UStringView code = Code;
    // Positions are 1-based, the last character included.
    const auto slice = [&](const TScriptToken& T) {
        // Positions 3 to 5 give start 2 and end 5, that is three characters. Positions outside the
        // text are clamped, and a range that ends up empty gives an empty view.
        const size_t start = static_cast<size_t>(std::max(T.StartPos, 1)) - 1;
        const size_t end = std::min(static_cast<size_t>(std::max(T.EndPos, 0)), code.size());
        return start < end ? code.substr(start, end - start) : UStringView();
    };
    try {
        while (ST->NextToken()) {
            const TScriptToken& T = ST->Token;
            switch (T.TokenType) {
                case ttReserved:
                case ttBoolOp:
                    out.Add(u"<span color=\"navy\"><b>");
                    HtmlEncodeTo(out, T.Name);
                    out.Add(u"</b></span>");
                    break;
                case ttVarType:
                    out.Add(u"<span color=\"navy\">");
                    HtmlEncodeTo(out, T.Name);
                    out.Add(u"</span>");
                    break;
                case ttStr:
                case ttNum:
                    out.Add(u"<span color=\"blue\">");
                    HtmlEncodeTo(out, slice(T));
                    out.Add(u"</span>");
                    break;
                case ttComment:
                    out.Add(u"<span color=\"green\"><i>");
                    HtmlEncodeTo(out, slice(T));
                    out.Add(u"</i></span>");
                    break;
                default:
                    HtmlEncodeTo(out, slice(T));
            }
        }
    } catch (const EHtScriptException&) {
        // The selection is not lost: the rest from the token that failed, uncoloured.
        const size_t start = std::min(static_cast<size_t>(std::max(ST->Token.StartPos, 1)) - 1, code.size());
        HtmlEncodeTo(out, code.substr(start));
    }
    out.Add(u"</pre>");
    return out.AsString();
}

// The object from Create belongs to the caller, so it is held here until its text has been
// returned.
UString THtPascalHighlight::Convert(const UString& ACode) {
    std::unique_ptr<THtSyntaxHighlight> h(StaticClass().Create(ACode));
    return h->Render();
}

// --- Markdown

THtMarkdownHighlight::THtMarkdownHighlight(const UString& ACode)
    : MD(std::make_unique<TMDParser>(ACode)), Code(ACode) {}

// The result is the parser's own output: no colours and no pre element are added here.
UString THtMarkdownHighlight::Render() {
    MD->Render();
    return MD->OutStream->AsString();
}

// --- HTML

THtHTMLHighlight::THtHTMLHighlight(const UString& ACode)
    : HP(std::make_unique<THTMLTokenizer>(ACode)), TagList(std::make_unique<THtStringTrie>(true)), Code(ACode) {
    // The tokenizer gets a bare pointer; the trie stays owned by this object and has to live
    // longer than the tokenizer.
    HP->TagList = TagList.get();
}

// The tokenizer may still point at the trie while it goes.
THtHTMLHighlight::~THtHTMLHighlight() { HP.reset(); }

// Copies the source piece by piece and adds only markup around it. The type of the previous token
// and whether a tag is open decide what an identifier is.
UString THtHTMLHighlight::Render() {
    TFastString out(1024);
    out.Add(u"<pre>");
    const UStringView code = Code;
    THTMLTokenType prev = htUnknown;
    bool inTag = false;
    size_t written = 0;  // source before this has been written
    while (HP->NextToken(true)) {
        const THTMLToken& T = HP->Token;
        // Positions count from 0 here and the end is exclusive, unlike those of the Pascal tokens.
        const size_t start = std::min(static_cast<size_t>(std::max(T.StartPos, 0)), code.size());
        // The lower bound of the clamp is start, so the length below cannot wrap around to a huge
        // number.
        const size_t end = std::clamp(static_cast<size_t>(std::max(T.EndPos, 0)), start, code.size());
        // Blanks the tokenizer passes over are kept.
        if (start > written) HtmlEncodeTo(out, code.substr(written, start - written));
        const UStringView text = code.substr(start, end - start);
        switch (T.CType) {
            case htIdent:
                // In <a href=x> the a follows the tag start and is coloured as the element name,
                // href is bold as an attribute name, and x follows the equals sign and is blue as
                // a value.
                if (prev == htTagStart || prev == htTagClose) {
                    out.Add(u"<span color=\"maroon\"><b>");
                    HtmlEncodeTo(out, text);
                    out.Add(u"</b></span>");
                } else if (prev == htEq) {
                    out.Add(u"<span color=\"blue\">");
                    HtmlEncodeTo(out, text);
                    out.Add(u"</span>");
                } else if (inTag) {
                    out.Add(u"<b>");
                    HtmlEncodeTo(out, text);
                    out.Add(u"</b>");
                } else {
                    HtmlEncodeTo(out, text);
                }
                break;
            case htString:
                // Outside a tag a quoted string is ordinary text and gets no colour.
                if (inTag) out.Add(u"<span color=\"blue\">");
                HtmlEncodeTo(out, text);
                if (inTag) out.Add(u"</span>");
                break;
            case htComment:
                out.Add(u"<span color=\"green\">");
                HtmlEncodeTo(out, text);
                out.Add(u"</span>");
                break;
            default:
                HtmlEncodeTo(out, text);
        }
        // Does not go back if a token ends before text already written, so that text is not taken
        // for skipped blanks and repeated.
        written = std::max(written, end);
        // Updated after the token is written, so that the switch above sees the token before it.
        prev = T.CType;
        if (T.CType == htTagStart) inTag = true;
        if (T.CType == htTagEnd) inTag = false;
    }
    // Blanks after the last token too (a second Render reads no token and writes nothing).
    if (written > 0 && written < code.size()) HtmlEncodeTo(out, code.substr(written));
    out.Add(u"</pre>");
    return out.AsString();
}

}  // namespace qmt
