// A section (rule) of a style sheet: its selectors, its values and their text.
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlcss_internal;

QMT_IMPLEMENT_CLASS(TCSSSection, TObject)

TCSSValue* TCSSSection::ValuebyName(UStringView Name) {
    // Searches from the back, so when a name is declared twice the later declaration is returned.
    // The pointer points into Values, so don't keep it across DeleteValue or an append.
    for (auto it = Values.rbegin(); it != Values.rend(); ++it)
        if (it->Name == Name) return &*it;
    return nullptr;
}

void TCSSSection::BuildSelectors() {
    // Tokens that form no valid selector give nullptr and are skipped, while the other selectors
    // of the list are kept.
    for (const TCSSSelectorSource& src : SelectorSources)
        if (TCSSSelector* s = CSSSelectorFromTokens(src.Tokens)) {
            s->StartPos = src.StartPos;
            s->EndPos = src.EndPos;
            AddSelector(s);
        }
    Selectors->StartPos = SelectorsStartPos;
    Selectors->EndPos = SelectorsEndPos;
}

void TCSSSection::AddSelector(TCSSSelector* S) {
    // The back pointer has to be set, because DistinctAdd reaches the values and conditions of a
    // rule through S->Section.
    S->Section = this;
    Selectors->Add(S);
}

void TCSSSection::DeleteValue(int32_t Index) {
    if (Index < 0 || Index >= Count()) throw EListError(u"List index out of bounds (" + IntToStr(Index) + u")");
    Values.erase(Values.begin() + Index);
}

bool TCSSSection::CheckMedia(TCSSMedia Media, int32_t Width, int32_t DeviceWidth) const {
    // A section whose set is exactly cmAll fits every medium; otherwise the requested one must be
    // in the set.
    if (!(Medias == TCSSMedias{cmAll} || Medias.Contains(Media))) return false;
    // A maximum of 0 means no upper limit. With MinWidth 600 and MaxWidth 0, a Width of 599 fails
    // and 600 passes.
    if (Width < MinWidth || (MaxWidth != 0 && Width > MaxWidth)) return false;
    // A device width of 0 counts as not given, and the layout width stands in for it.
    if (DeviceWidth == 0) DeviceWidth = Width;
    return DeviceWidth >= MinDeviceWidth && (MaxDeviceWidth == 0 || DeviceWidth <= MaxDeviceWidth);
}

// Compares everything that limits where the section applies, but not its selectors or values;
// DistinctAdd folds two rules together only when this holds.
bool TCSSSection::SameCondition(const TCSSSection& O) const {
    return Medias == O.Medias && MinWidth == O.MinWidth && MaxWidth == O.MaxWidth &&
           MinDeviceWidth == O.MinDeviceWidth && MaxDeviceWidth == O.MaxDeviceWidth && AtIndex == O.AtIndex &&
           Custom == O.Custom && FontFace == O.FontFace && KeyFrameName == O.KeyFrameName;
}

UString TCSSSection::AsString() const {
    UString r;
    for (int32_t i = 0; i < Selectors->Count(); ++i) {
        if (i > 0) r += u", ";
        r += Selectors->GetSelector(i)->AsString();
    }
    r += u"\r\n{";
    for (const TCSSValue& v : Values) r += u"  " + CSSValuetoString(v) + u"\r\n";
    r += u"}";
    return r;
}

UString TCSSSection::AsInlineString() const {
    UString r;
    for (const TCSSValue& v : Values) r += u"  " + CSSValuetoString(v);
    return Trim(r);
}

UString CSSValuetoString(const TCSSValue& V) {
    // The tokens go through the token writer, which quotes and escapes each
    // string on its own: "Times New Roman", serif stays two families.
    UString r = V.Prop.Name.empty() ? V.Name : V.Prop.Name;
    r += u":";
    r += CSSTokenstoString(V.Value);
    r += V.Important ? u"!important;" : u";";
    return r;
}

}  // namespace qmt
