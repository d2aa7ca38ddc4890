// Unit start-up: the tables and global dictionaries the parser shares.

#include "htmlpars.h"
#include "htmlpars/internal.h"
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include "htgutils.h"
#include "rtl/codepages.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/syscolors.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlpars_internal;

// --- Unit start-up

void htmlpars_Initialization() {
    // Has to run before the first THTMLTokenizer is created: its constructor refuses to work
    // without the entity dictionary, and reading depends on the tables filled here.
    InitJSONTokenTypeTable();
    RegisterNodeTypes();
    // Cleared first so that a second start does not double the entries.
    HTMLColors.clear();
    for (const TColorSource& c : kColors) HTMLColors.push_back({c.Name, c.Value});
    HTMLSysColors.clear();
    for (const TColorSource& c : kSysColors) HTMLSysColors.push_back({c.Name, c.Value});

    std::fill(std::begin(HtmlEncodeTable), std::end(HtmlEncodeTable), 0);
    HtmlEncodeTable[u'&'] = 4;
    HtmlEncodeTable[u'<'] = 3;
    HtmlEncodeTable[u'>'] = 3;
    HtmlEncodeTable[0xA0] = 5;
    // The copy must follow the shared entries; the quotation mark is added afterwards and so
    // counts for attributes only.
    std::copy(std::begin(HtmlEncodeTable), std::end(HtmlEncodeTable), std::begin(HtmlEncodeAttrTable));
    HtmlEncodeAttrTable[u'"'] = 5;

    std::fill(std::begin(TokenTypeTable), std::end(TokenTypeTable), uint8_t(htUnknown));
    for (UChar c : UStringView(u"\t\n\r ")) TokenTypeTable[c] = htSpace;
    TokenTypeTable[u'"'] = TokenTypeTable[u'\''] = htString;
    for (UChar c : UStringView(u"#%-.:@_")) TokenTypeTable[c] = htIdent;
    for (UChar c = u'0'; c <= u'9'; ++c) TokenTypeTable[c] = htIdent;
    for (UChar c = u'A'; c <= u'Z'; ++c) TokenTypeTable[c] = TokenTypeTable[c + 32] = htIdent;
    TokenTypeTable[u'/'] = htTagClose;
    TokenTypeTable[u'<'] = htTagStart;
    TokenTypeTable[u'='] = htEq;
    TokenTypeTable[u'>'] = htTagEnd;
    // The upper half serves text outside tags. Only "<" has a meaning there; the rest stays
    // htUnknown and is read as text.
    TokenTypeTable[256 + u'<'] = htTagStart;

    HtEntities.clear();
    HtEntities.reserve(HtEntityCount);
    for (int32_t i = 0; i < HtEntityCount; ++i) HtEntities.push_back({kEntities[i].Name, kEntities[i].Value});
    GlobalEntityDictionary = new THtEntityDictionary();

    GlobalColorDictionary = new THtPointerDictionary(HTMLColorCount, HtClassFieldOffset<&TColorPair::Name>(), RSHash);
    // The dictionary is given the addresses of the elements, so HTMLColors must not grow or shrink
    // from here on.
    for (TColorPair& c : HTMLColors) GlobalColorDictionary->AddPointer(&c);

    HtGlobalTagList = new THtStringTrie(true);
    // The counter starts again with the new trie, as it measures what the trie holds.
    gTagInterned = 0;
    for (UStringView n : {sAsterisk, sStyle}) {
        HtGlobalTagList->Add(n, new THtStringRec(UString(n)));
        gTagInterned += int32_t(n.size());
    }
    GlobalAttrList = new THtStringTrie(true);
    gAttrInterned = 0;
    HtGlobalTagListSection = new TCriticalSection();
    GlobalAttrListSection = new TCriticalSection();
}

// The dictionaries go before the lists, since the colour dictionary was given addresses inside
// HTMLColors. Pointers set to null make InternGlobal return at once and the tokenizer's
// constructor raise.
void htmlpars_Finalization() {
    FreeAndNil(GlobalEntityDictionary);
    FreeAndNil(GlobalColorDictionary);
    FreeAndNil(HtGlobalTagListSection);
    FreeAndNil(GlobalAttrListSection);
    FreeAndNil(HtGlobalTagList);
    FreeAndNil(GlobalAttrList);
    HtEntities = {};
    HTMLColors = {};
    HTMLSysColors = {};
}

}  // namespace qmt
