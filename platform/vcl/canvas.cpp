#include "canvas.h"

namespace qmt::vcl {

QMT_IMPLEMENT_CLASS(TCanvas, rtl::TObject)

}  // namespace qmt::vcl
