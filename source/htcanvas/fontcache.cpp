// The font cache: the fonts of one canvas class, shared by every thread.
#include "htcanvas/internal.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htcanvas_internal;

// --- THtFontCache

QMT_IMPLEMENT_CLASS(THtFontCache, THtObjectDictionary)

THtFontCache::THtFontCache(const THtCanvasClass* ACanvasClass)
    : THtObjectDictionary(4, true, HtClassFieldOffset<&THtFont::fFontKey>(), nullptr), CanvasClass(ACanvasClass) {}

UString THtFontCache::FontKey(const UString& FontName, int32_t Size, THtFontStyles Style) {
    UString key = AnsiLowerCase(FontName);
    key.reserve(key.size() + 16);  // the size and the style: one allocation for the key
    key += u'|';
    key += IntToStr(Size);
    key += u'|';
    key += static_cast<UChar>(Style.Bits() & 63);
    return key;
}

THtFont* THtFontCache::GetFont(const UString& FontName, int32_t Size, THtFontStyles Style, float ScaleFactor) {
    const UString key = FontKey(FontName, Size, Style);
    std::lock_guard<TCriticalSection> lock(fSection);
    TObject* found = nullptr;
    if (Find(key, found)) return static_cast<THtFont*>(found);
    const THtCanvasClass* cls = CanvasClass ? CanvasClass : &THtCanvas::StaticClass();
    std::unique_ptr<THtFont> font(cls->FontClass()->Create(CanvasClass));
    font->SetFont(FontName, static_cast<float>(Size), Style, ScaleFactor);
    font->fFontKey = key;
    AddObject(font.get());
    return font.release();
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
