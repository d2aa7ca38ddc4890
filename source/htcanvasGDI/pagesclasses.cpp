// Placeholders until the paged canvas, its pages and its bitmap exist: the
// base classes, and no printing.
#include "htcanvasGDI/internal.h"

namespace qmt {

const THtPageClass* THtCanvasGDIClass::PageClass() const { return &THtPage::StaticClass(); }
const THtCanvasClass* THtCanvasGDIClass::PrintCanvasClass() const { return this; }
// Any 32-bit bitmap with a VCL canvas serves as the double buffer meanwhile.
const THtBitmapClass* THtCanvasGDIClass::BitmapClass() const { return &THtBitmapGP::StaticClass(); }

void THtCanvasGDI::EndPaging() {}
bool THtCanvasGDI::Print(rtl::TObject*, const rtl::UString&) { return false; }

}  // namespace qmt
