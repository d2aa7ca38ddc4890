// What the section files of htcanvasdx share and nothing outside them needs.
#pragma once
#include <map>
#include <memory>
#include "htcanvasdx.h"
#include "vcl/controls.h"

namespace qmt::htcanvasdx_internal {

// The unit's process-wide objects, made on first use, freed by the finalization.
struct TUnitObjects {
    bool IsDirectXSupported = false;
    rtl::RefPtr<d2d::IDWriteFactory> DWriteFactory;
    rtl::RefPtr<d2d::ID2D1StrokeStyle> DefaultStrokeStyle;
    bool Windows8 = false;
    rtl::RefPtr<d2d::IDWriteTypography> Typography;
    rtl::RefPtr<d2d::IDWriteTextLayout> Layout;
    rtl::RefPtr<d2d::IDWriteFontCollection> SystemFonts;
    rtl::RefPtr<d2d::IWICImagingFactory> WICFactory;
    std::unique_ptr<THtFontCache> FontCache;
    std::unique_ptr<TDXCustomFonts> CustomFonts;
    d2d::HWND LastWindow = 0;
    // The windowed controls swap chains were made for, by window.
    std::map<d2d::HWND, vcl::TWinControl*> Windows;
    TRect LastRect;
};
TUnitObjects& UnitObjects();

d2d::IDWriteFactory* Factory();
d2d::IDWriteFontCollection* SystemFontCollection();
d2d::IWICImagingFactory* WICFactory();
// One kern feature at 0: kerning off.
void CreateGlobalTypography();
// The path of any back-end as a device geometry (another back-end's path
// through its recorded copy, in Temp).
d2d::ID2D1Geometry* GeometryOf(const THtPath* Path, std::unique_ptr<THtPathDX>& Temp);
// Text as it is measured and drawn: carriage returns, line feeds and tabs are
// spaces, as the layout sizes them (Buffer holds the copy when there are any).
rtl::UStringView TextAsMeasured(rtl::UStringView Text, rtl::UString& Buffer);

}  // namespace qmt::htcanvasdx_internal
