// The CSS parser: sections (rules), at-rules and media preludes, and the keywords it decodes while
// reading values.
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlcss_internal;

// Turns style sheet text into sections, one for each call of NextSection: selectors are gathered
// as token runs, the block is read into values, and the at-rule state in force is then copied onto
// the section. Each value goes through PrepareValue, which decodes keywords while parsing and
// picks the procedure that applies it. The Current fields and KeyFrameName outlive a call; they
// hold until a "}" met outside a rule's block resets them. Reading a block therefore stops on its
// own "}", and the next call steps past it.
QMT_IMPLEMENT_CLASS(TCSSParser, TObject)

THAlign DecodeAlign(UStringView s) {
    // Only the first letter decides, in either case; an empty or other word aligns left.
    switch (s.empty() ? 0 : LowerChar(s[0])) {
    case u'c': return thCenter;
    case u'j': return thJustify;
    case u'r': return thRightJustify;
    case u'x': return thXCenter;
    default: return thLeftJustify;
    }
}

namespace {

template <class E>
uint32_t KeywordOrdinal(UStringView Prefix, const TCSSToken& T) {
    // A token that is no identifier, or a word the enum lacks, gives CSSKeywordUnknown, so callers
    // can tell it from ordinal 0.
    int32_t v = 0;
    if (T.CType == ctIdent && IsEnum2(Prefix, T.Name, rtl::EnumInfo<E>(), v)) return uint32_t(v);
    return CSSKeywordUnknown;
}

// Underline is 4 and line-through 8; both together, in either order, give 12. Any other word or
// count of words gives 0, so "underline red" sets nothing.
uint32_t TextDecorationBits(const TCSSTokens& Value) {
    auto word = [&](size_t i, const char16_t* w) { return Value[i].CType == ctIdent && SameText(Value[i].Name, w); };
    if (Value.size() == 1) {
        if (word(0, u"underline")) return 4;
        if (word(0, u"line-through")) return 8;
        return 0;
    }
    if (Value.size() == 2 && ((word(0, u"underline") && word(1, u"line-through")) ||
                              (word(0, u"line-through") && word(1, u"underline"))))
        return 12;
    return 0;
}

// The font name of a family list's first family: its words joined by
// spaces, generic families mapped to fonts.
UString FirstFontFamily(const TCSSTokens& Tokens) {
    // Tokens must not be empty; PrepareValue returns early for an empty value. The first comma
    // ends the name: Times New Roman, serif gives "Times New Roman" before the font mapping.
    UString name = Tokens[0].Name;
    for (size_t i = 1; i < Tokens.size() && Tokens[i].CType != ctComma; ++i) {
        name += u' ';
        name += Tokens[i].Name;
    }
    if (!name.empty() && (name.front() <= u' ' || name.back() <= u' ')) name = Trim(name);
    TBaseElementStyle::FamilytoFont(name);
    return name;
}

}  // namespace

// Runs once for a parsed declaration, so that applying it needs no string compares on the name. A
// decoded keyword is stored as a number in the Color field of the first value token; Proc tells
// which routine applies the value, and cvpNone means that none does.
void PrepareValue(TCSSValue& V) {
    V.Name = LowerAZ(V.Prop.Name);
    if (V.Name.empty() || V.Value.empty()) {
        V.Proc = cvpNone;
        return;
    }
    V.Proc = cvpDoApplyValue;
    const UString& n = V.Name;
    TCSSToken& first = V.Value[0];
    if (n == u"background") {
        V.Proc = cvpDoApplyBackground;
    } else if (n == u"color") {
        V.Proc = cvpDoApplyColor;
    } else if (n == u"display") {
        first.Color = KeywordOrdinal<TDisplayStyle>(u"ds", first);
        // An unknown display word drops the declaration. The other keyword properties keep
        // cvpDoApplyValue and carry CSSKeywordUnknown in Color instead.
        V.Proc = first.Color == CSSKeywordUnknown ? cvpNone : cvpDoApplyDisplay;
    } else if (n == u"direction") {
        first.Color = KeywordOrdinal<TCSSDirection>(u"cd", first);
    } else if (n == u"draggable") {
        first.Color = KeywordOrdinal<TCSSDraggable>(u"dg", first);
    } else if (n == u"font-family") {
        // "inherit" keeps the parent's family, which the style holds already.
        V.Proc = IsWord(&first, u"inherit") ? cvpNone : cvpDoApplyFontFamily;
        V.FontName = FirstFontFamily(V.Value);
    } else if (n == u"font-size") {
        V.Proc = cvpDoApplyFontSize;
    } else if (n.starts_with(u"margin")) {
        // The prefix test sends the shorthand and the single sides, such as margin-left, to the
        // same routine; padding works alike.
        V.Proc = cvpDoApplyMargins;
    } else if (n.starts_with(u"padding")) {
        V.Proc = cvpDoApplyPaddings;
    } else if (n == u"text-align") {
        first.Color = DecodeAlign(first.Name);
    } else if (n == u"text-decoration") {
        first.Color = TextDecorationBits(V.Value);
    } else if (n == u"text-transform") {
        first.Color = KeywordOrdinal<TCSSTextTransform>(u"ctt", first);
    } else if (n == u"text-overflow") {
        first.Color = KeywordOrdinal<TCSSTextOverflow>(u"to", first);
    } else if (n == u"vertical-align") {
        // "center" is taken as another word for middle, and "inherit" gets a code of its own; both
        // are tested before the enum lookup.
        if (first.CType == ctIdent && SameText(first.Name, u"center"))
            first.Color = vaMiddle;
        else if (first.CType == ctIdent && SameText(first.Name, u"inherit"))
            first.Color = CSSKeywordInherit;
        else
            first.Color = KeywordOrdinal<TVAlign>(u"va", first);
    } else if (n == u"white-space") {
        first.Color = KeywordOrdinal<TWhiteSpace>(u"ws", first);
    }
}

TCSSParser::TCSSParser(const UString& s, bool ConvertNumbers) : fConvertNumbers(ConvertNumbers) {
    // An empty text makes no tokenizer, which is why NextSection and ParseValue test for one
    // first.
    if (!s.empty()) Tokenizer = new TCSSTokenizer(s, ConvertNumbers);
    AtSelectors = new TStringList();
    // Takes index 0, the value CurrentAt has outside any at-block, so a section with AtIndex 0
    // belongs to "default".
    AtSelectors->Add(u"default");
}

TCSSParser::~TCSSParser() {
    delete Tokenizer;
    delete AtSelectors;
    delete Section;
}

void TCSSParser::SkipBlanks() {
    while (!AtEnd() && (Tok().CType == ctSpace || Tok().CType == ctComment)) Next();
}

// Steps past the "}" it finds, unlike SkipValue, which leaves the ";" or "}" for its caller.
void TCSSParser::SkipSection() {
    while (!AtEnd() && Tok().CType != ctBlockEnd) Next();
    if (!AtEnd()) Next();
}

void TCSSParser::SkipValue() {
    // Moves at least one token before testing, so a caller standing on a token it cannot use
    // always gets ahead.
    do
        Next();
    while (!AtEnd() && Tok().CType != ctSemicolon && Tok().CType != ctBlockEnd);
}

void TCSSParser::CloseAtBlock() {
    CurrentAt = 0;
    CurrentMedias = {};
    CurrentMinWidth = CurrentMaxWidth = CurrentMinDeviceWidth = CurrentMaxDeviceWidth = 0;
    KeyFrameName.clear();
}

bool TCSSParser::NextSection() {
    if (!Tokenizer || AtEnd()) return false;
    // Leaves the token the last call stopped on, normally the "}" of its block. Without this step
    // the loop below would take that "}" for the end of the at-block and reset the media state too
    // early.
    Next();
    L.clear();
    // The parser owns the section until it is detached: one still held here is freed, so pointers
    // to it do not outlive the next call.
    delete Section;
    Section = new TCSSSection();
    Section->BlockStartPos = Tok().StartPos;
    while (!AtEnd()) {
        const TCSSToken& t = Tok();
        if (t.CType == ctBlockStart) break;
        switch (t.CType) {
        case ctAtKeyword:
            AddAtKeyword();
            break;
        // None of these can begin a selector, so everything through the next "}" is dropped.
        case ctString: case ctURI: case ctSemicolon: case ctOpenPar: case ctClosePar: case ctCloseBr:
        case ctCDO: case ctCDC:
            SkipSection();
            break;
        // A rule's own "}" is not seen here, since ReadBlock stops on it and the next call skips
        // it; this one closes the surrounding at-block.
        case ctBlockEnd:
            CloseAtBlock();
            Next();
            break;
        case ctDelimiter:
            if (IsKind(t, ctDelimiter, u'*') || IsKind(t, ctDelimiter, u'.'))
                AddSelector();
            else
                Next();
            break;
        // Numbers and percentages are let in as selector starts for key frames such as "50%".
        case ctIdent: case ctHash: case ctNumber: case ctPercentage: case ctDimension: case ctFunction:
        case ctColon: case ctOpenBr:
            AddSelector();
            break;
        default:  // comments, commas, white space
            Next();
        }
    }
    if (!Section->SelectorSources.empty()) Section->SelectorsEndPos = Section->SelectorSources.back().EndPos;
    if (!AtEnd() && Tok().CType == ctBlockStart) ReadBlock();
    Section->BlockEndPos = Tok().EndPos;
    Section->AtIndex = CurrentAt;
    // An empty set means that no medium was named, and the section then applies to all.
    Section->Medias = CurrentMedias.Empty() ? TCSSMedias{cmAll} : CurrentMedias;
    Section->MinWidth = CurrentMinWidth;
    Section->MaxWidth = CurrentMaxWidth;
    Section->MinDeviceWidth = CurrentMinDeviceWidth;
    Section->MaxDeviceWidth = CurrentMaxDeviceWidth;
    Section->KeyFrameName = KeyFrameName;
    // A section cut off by the end of the text is still delivered if it has a selector or a value;
    // only an empty one at the end stops the caller's loop.
    return !AtEnd() || !Section->SelectorSources.empty() || !Section->Values.empty();
}

void TCSSParser::ReadBlock() {
    Next();
    while (!AtEnd()) {
        switch (Tok().CType) {
        case ctIdent:
            AddValue();
            break;
        case ctBlockEnd:
            // The "}" stays current: NextSection takes BlockEndPos from it.
            return;
        case ctComment: case ctSemicolon: case ctDelimiter: case ctSpace:
            Next();
            break;
        default:
            // A declaration that does not begin with an identifier is dropped up to its ";" or
            // "}".
            SkipValue();
        }
    }
}

// Gathers the tokens of one selector and leaves the "," or "{" current. NextSection passes over
// the comma and comes back for the next one, so "h1, h2" gives two sources.
void TCSSParser::AddSelector() {
    TCSSSelectorSource sel;
    sel.Tokens.push_back(Tok());
    for (;;) {
        Next();
        if (AtEnd()) break;
        const TCSSTokenType k = Tok().CType;
        if (k == ctBlockStart || k == ctComma) break;
        if (k == ctBlockEnd || k == ctURI || k == ctSemicolon || k == ctCDO || k == ctCDC) {
            // Such a token spoils the rule: the selector is not stored, and reading resumes after
            // the next "}".
            SkipSection();
            return;
        }
        // Comments are left out, but spaces inside are kept, as they separate descendants; only
        // trailing ones are cut below.
        if (k == ctComment) continue;
        sel.Tokens.push_back(Tok());
    }
    while (!sel.Tokens.empty() && sel.Tokens.back().CType == ctSpace) sel.Tokens.pop_back();
    if (sel.Tokens.empty()) return;
    sel.StartPos = sel.Tokens.front().StartPos;
    sel.EndPos = sel.Tokens.back().EndPos;
    if (Section->SelectorSources.empty()) {
        // Moves the start from the token where the search began to the first selector, past
        // leading blanks and comments.
        Section->BlockStartPos = sel.StartPos;
        Section->SelectorsStartPos = sel.StartPos;
    }
    Section->SelectorSources.push_back(std::move(sel));
}

void TCSSParser::AddValue() {
    TCSSToken prop = Tok();
    Next();
    SkipBlanks();
    // Without a colon nothing is stored, and ReadBlock goes on from the token reached here.
    if (AtEnd() || Tok().CType != ctColon) return;
    L.clear();
    bool important = false;
    Next();
    while (!AtEnd()) {
        const TCSSToken& t = Tok();
        switch (t.CType) {
        case ctSemicolon: case ctBlockEnd: case ctCDO:
            goto done;
        case ctAtKeyword: case ctBlockStart: case ctCDC:
            // A block or at-keyword inside a value discards the whole declaration, including the
            // tokens gathered so far.
            SkipValue();
            return;
        case ctSpace: case ctComment:
            Next();
            continue;
        case ctDelimiter:
            if (t.Name == u"!") {
                Next();
                SkipBlanks();
                if (AtEnd()) goto done;
                if (Tok().CType == ctIdent && SameText(Tok().Name, u"important")) {
                    important = true;
                    Next();
                }
                continue;  // any other token is read in place of the "!"
            }
            L.push_back(t);
            Next();
            continue;
        default:
            L.push_back(t);
            Next();
        }
    }
done:
    if (L.empty()) return;
    TCSSValue& v = Section->Values.emplace_back();
    v.Prop = std::move(prop);
    v.Important = important;
    v.Value = std::move(L);
    // A moved-from vector has no specified content, so it is emptied explicitly before it is used
    // again.
    L.clear();
    // Hash colours come before PrepareValue, which may overwrite the first token's Color with a
    // keyword number; in the other order a hash would replace that number.
    for (TCSSToken& t : v.Value)
        if (t.CType == ctHash) t.Color = HashColor(t.Name);
    PrepareValue(v);
}

void TCSSParser::AddAtKeyword() {
    const UString kw = LowerAZ(Tok().Name);
    if (kw == u"@charset") {
        Next();
        while (!AtEnd() && Tok().CType != ctSemicolon) {
            if (Tok().CType == ctIdent || Tok().CType == ctString) Charset = Tok().Name;
            Next();
        }
        Next();
    } else if (kw == u"@font-face" || kw == u"@page") {
        Section->FontFace = kw == u"@font-face";
        // The at-keyword itself becomes the first selector token, so the block that follows is
        // read like that of an ordinary rule.
        AddSelector();
    } else if (kw == u"@import") {
        Next();
        SkipBlanks();
        if (AtEnd()) return;
        // "@import;" adds no entry. Otherwise the first token is the address, and later words,
        // strings and functions are its media.
        if (Tok().CType != ctSemicolon) {
            TCSSImport& imp = Imports.emplace_back();
            imp.URI = Tok();
            Next();
            while (!AtEnd() && Tok().CType != ctSemicolon) {
                const TCSSTokenType k = Tok().CType;
                if (k == ctIdent || k == ctString || k == ctFunction) imp.Media.push_back(Tok());
                Next();
            }
        }
        Next();
    } else if (kw == u"@keyframes") {
        Next();
        while (!AtEnd() && Tok().CType != ctBlockStart) {
            if (Tok().CType == ctIdent || Tok().CType == ctString) KeyFrameName = Tok().Name;
            Next();
        }
        // Steps past the "{", so the key frames inside are read as ordinary sections and each gets
        // KeyFrameName. The "}" that closes the group clears the name through CloseAtBlock.
        Next();
    } else {
        ReadMediaPrelude(kw == u"@media", kw);
    }
}

// The prelude of @media and of any other block at-rule, up to its "{" (or ";").
void TCSSParser::ReadMediaPrelude(bool Media, const UString& Keyword) {
    constexpr TCSSMedias kAllTypes{cmAural, cmBraille, cmHandheld, cmPrint, cmProjection, cmScreen, cmTV};
    // Only @media starts from a clean state; another at-rule leaves the media and widths in force
    // as they are.
    if (Media) {
        CurrentMedias = {};
        CurrentMinWidth = CurrentMaxWidth = CurrentMinDeviceWidth = CurrentMaxDeviceWidth = 0;
    }
    // Other at-rules keep their keyword in the text, while the text of @media starts without it.
    UString prelude = Media ? UString() : Keyword;
    UString piece;
    TCSSMedias query;  // media types named by the current query (up to a ",")
    bool negated = false;
    bool anyType = false;
    auto lookup = [&](const UString& word) {
        int32_t m = 0;
        if (IsEnum2(u"cm", word, rtl::EnumInfo<TCSSMedia>(), m)) {
            query.Include(static_cast<TCSSMedia>(m));
            anyType = true;
        }
    };
    // "not print" applies to every medium but print.
    auto endQuery = [&]() {
        if (negated)
            CurrentMedias += (query.Empty() ? TCSSMedias{} : kAllTypes - query);
        else
            CurrentMedias += query;
        // Types and negation belong to one query, but CurrentMedias is the union of them all:
        // "screen, not print" adds screen first, then each listed type except print.
        query = {};
        negated = false;
    };
    auto storeFeature = [&](const UString& name, int32_t value) {
        if (!Media) return;
        if (name == u"min-width") CurrentMinWidth = value;
        else if (name == u"max-width") CurrentMaxWidth = value;
        else if (name == u"min-device-width") CurrentMinDeviceWidth = value;
        else if (name == u"max-device-width") CurrentMaxDeviceWidth = value;
    };
    // Parts are joined by single spaces whatever the source had between them, so "screen,print"
    // and "screen , print" give the same text and share one index.
    auto addText = [&](const UString& s) {
        if (!prelude.empty()) prelude.push_back(u' ');
        prelude += s;
    };
    Next();
    while (!AtEnd() && Tok().CType != ctBlockStart && Tok().CType != ctSemicolon) {
        const TCSSToken& t = Tok();
        if (t.CType == ctSpace || t.CType == ctComment) {
            Next();
        } else if (Media && t.CType == ctOpenPar) {
            // A feature: "(name)" or "(name: value)"; its parts stay out of the prelude text.
            Next();
            SkipBlanks();
            UString name;
            // Stays 0 when the feature has no numeric value; "(min-width: 600.4px)" is stored as
            // 600.
            int32_t value = 0;
            if (!AtEnd() && Tok().CType != ctClosePar) name = Tok().Name;
            // Stops at "{" and ";" as well, so a feature without its ")" cannot swallow the block.
            while (!AtEnd() && Tok().CType != ctColon && Tok().CType != ctClosePar && Tok().CType != ctBlockStart &&
                   Tok().CType != ctSemicolon)
                Next();
            if (!AtEnd() && Tok().CType == ctColon) {
                Next();
                SkipBlanks();
                if (!AtEnd() && (Tok().CType == ctNumber || Tok().CType == ctDimension)) {
                    value = Round32(Tok().AsFloat);
                    Next();
                }
                while (!AtEnd() && Tok().CType != ctClosePar && Tok().CType != ctBlockStart &&
                       Tok().CType != ctSemicolon)
                    Next();
            }
            storeFeature(name, value);
            if (!AtEnd() && Tok().CType == ctClosePar) Next();
        } else if (Media && t.CType == ctIdent && (SameText(t.Name, u"only") || SameText(t.Name, u"and"))) {
            // Left out of the text too, so "only screen" and "screen" share one index.
            Next();
        } else if (Media && t.CType == ctComma) {
            // The piece is the query's text joined without spaces, tried as one word in addition
            // to its single identifiers. Finding a type twice does no harm, as the types form a
            // set.
            lookup(Trim(piece));
            piece.clear();
            endQuery();
            addText(t.Name);
            Next();
        } else if (Media && t.CType == ctColon) {
            lookup(Trim(piece));
            piece.clear();
            addText(t.Name);
            Next();
        } else {
            if (Media && t.CType == ctIdent) {
                if (SameText(t.Name, u"not"))
                    negated = true;
                else
                    lookup(t.Name);
            }
            UString text = CSSTokentoString(t);
            piece += text;
            addText(text);
            Next();
        }
    }
    if (Media) {
        // The last query has no comma after it and is closed here.
        lookup(Trim(piece));
        endQuery();
    }
    prelude = Trim(prelude);
    if (!AtEnd() && Tok().CType == ctBlockStart) {
        // Equal preludes share one index, so sections of separate blocks with the same condition
        // get the same AtIndex.
        int32_t i = AtSelectors->IndexOf(prelude);
        if (i < 0) i = AtSelectors->Add(prelude);
        CurrentAt = i;
        // Keeps "@media foo" from ending with an empty set, which NextSection would turn into all
        // media. A prelude of features alone has no text, so "(min-width: 600px)" still applies to
        // every medium.
        if (Media && !prelude.empty() && !anyType) CurrentMedias = {cmUnknown};
    } else if (Media) {
        // "@media x;" opens no block: nothing stays in force.
        CloseAtBlock();
    }
    // Steps past the "{" or ";", so NextSection goes on with the first token inside the block or
    // after the rule.
    Next();
}

// Reads the whole text as one flat list of tokens, for a value that stands alone; no sections are
// made and PrepareValue is not called.
TCSSTokens TCSSParser::ParseValue() {
    TCSSTokens r;
    if (!Tokenizer) return r;
    while (!AtEnd()) {
        Tokenizer->NextToken();
        if (!Tokenizer->LastRead()) break;
        r.push_back(Tok());
    }
    return r;
}

}  // namespace qmt
