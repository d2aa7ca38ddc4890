// The font cache: the fonts of one canvas class, shared by every thread.
#include <algorithm>
#include <cstring>
#include "htcanvas/internal.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htcanvas_internal;

// --- THtFontCache

QMT_IMPLEMENT_CLASS(THtFontCache, THtObjectDictionary)

THtFontCache::THtFontCache(const THtCanvasClass* ACanvasClass)
    : THtObjectDictionary(4, true, HtClassFieldOffset<&THtFont::fFontKey>(), nullptr), CanvasClass(ACanvasClass) {}

UString THtFontCache::FontKey(const UString& FontName, int32_t Size, THtFontStyles Style) {
    // Every text asks for its font: ASCII names, the usual ones, are lowered
    // in place into one allocation.
    const bool ascii = std::all_of(FontName.begin(), FontName.end(), [](UChar c) { return c < 0x80; });
    UString key;
    if (ascii) {
        key.reserve(FontName.size() + 16);
        key = FontName;
        for (UChar& c : key)
            if (c >= u'A' && c <= u'Z') c = UChar(c + 32);
    } else {
        key = AnsiLowerCase(FontName);
        key.reserve(key.size() + 16);
    }
    key += u'|';
    key += IntToStr(Size);
    key += u'|';
    key += static_cast<UChar>(Style.Bits() & 63);
    return key;
}

namespace {

// Whether two names hold the same units: memcmp takes them many at a time,
// where the string's own comparison takes them one by one.
bool SameUnits(const UString& A, const UString& B) {
    return A.size() == B.size() && std::memcmp(A.data(), B.data(), A.size() * sizeof(UChar)) == 0;
}

}  // namespace

THtFont* THtFontCache::GetFont(const UString& FontName, int32_t Size, THtFontStyles Style, float ScaleFactor) {
    std::lock_guard<TCriticalSection> lock(fSection);
    for (const TRecentFont& r : fRecent)
        if (r.Font && r.Size == Size && r.Style == Style && SameUnits(r.Name, FontName)) return r.Font;
    const UString key = FontKey(FontName, Size, Style);
    TObject* found = nullptr;
    if (Find(key, found)) return Remembered(FontName, Size, Style, static_cast<THtFont*>(found));
    const THtCanvasClass* cls = CanvasClass ? CanvasClass : &THtCanvas::StaticClass();
    std::unique_ptr<THtFont> font(cls->FontClass()->Create(CanvasClass));
    font->SetFont(FontName, static_cast<float>(Size), Style, ScaleFactor);
    font->fFontKey = key;
    AddObject(font.get());
    return Remembered(FontName, Size, Style, font.release());
}

THtFont* THtFontCache::Remembered(const UString& FontName, int32_t Size, THtFontStyles Style, THtFont* Font) {
    TRecentFont& r = fRecent[fNextRecent];
    fNextRecent = (fNextRecent + 1) % kRecentFonts;
    r.Name = FontName;
    r.Size = Size;
    r.Style = Style;
    r.Font = Font;
    return Font;
}

bool THtFontCache::HasFont(const UString& FontName) {
    std::lock_guard<TCriticalSection> lock(fSection);
    bool found = false;
    Traverse(nullptr, [&](TObject*, TObject* Value) {
        if (!found && AnsiSameText(static_cast<const THtFont*>(Value)->Family(), FontName)) found = true;
    });
    return found;
}

}  // namespace qmt
