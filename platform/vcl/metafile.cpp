/*
 * Holds finished metafile records and makes new ones. Records arrive by recording, where a
 * TMetafileCanvas hands them over in its destructor, or by loading from a stream; both end in
 * SetHandle, which frees the old records and takes the sizes from the new header. The metafile
 * must outlive a canvas that records into it.
 */
#include "metafile.h"
#include <vector>
#include "bitmap.h"
#include "rtl/rtlmath.h"

namespace qmt::vcl {

QMT_IMPLEMENT_CLASS(TMetafile, TGraphic)
QMT_IMPLEMENT_CLASS(TMetafileCanvas, TCanvas)

TMetafile::~TMetafile() { gdi::DeleteEnhMetaFile(FHandle); }

// 0 means not set; 96 pixels then give 2540, which is 25.4 mm.
int32_t TMetafile::MMWidth() const { return FMMWidth ? FMMWidth : rtl::Round32(FWidth * 2540.0 / 96); }
int32_t TMetafile::MMHeight() const { return FMMHeight ? FMMHeight : rtl::Round32(FHeight * 2540.0 / 96); }

void TMetafile::SetHandle(gdi::HENHMETAFILE Value) {
    // Without this, setting the same handle again would delete the records being kept.
    if (Value == FHandle) return;
    gdi::DeleteEnhMetaFile(FHandle);
    FHandle = Value;
    gdi::ENHMETAHEADER h;
    if (FHandle && gdi::GetEnhMetaFileHeader(FHandle, sizeof h, &h)) {
        // The bounds include their last pixel, hence the 1: 0 to 99 is 100 wide. Without a
        // readable header the earlier sizes stay.
        FWidth = h.rclBounds.right - h.rclBounds.left + 1;
        FHeight = h.rclBounds.bottom - h.rclBounds.top + 1;
        FMMWidth = h.rclFrame.right - h.rclFrame.left;
        FMMHeight = h.rclFrame.bottom - h.rclFrame.top;
    }
}

void TMetafile::SaveToStream(rtl::TStream* Stream) const {
    if (!Stream || !FHandle) return;
    Stream->WriteBuffer(FHandle->Bytes.data(), int32_t(FHandle->Bytes.size()));
}

void TMetafile::LoadFromStream(rtl::TStream* Stream) {
    if (!Stream) return;
    // EMF sizes are 32-bit; a stream beyond that is no metafile.
    const std::vector<uint8_t> bytes = ReadRest(Stream, u"Invalid metafile");
    if (bytes.empty()) throw EInvalidGraphic(u"Invalid metafile");
    gdi::HENHMETAFILE m = gdi::SetEnhMetaFileBits(gdi::UINT(bytes.size()), bytes.data());
    // Thrown before SetHandle, so a failed load keeps the previous records.
    if (!m) throw EInvalidGraphic(u"Invalid metafile");
    SetHandle(m);
}

TMetafileCanvas::TMetafileCanvas(TMetafile* AMetafile, gdi::HDC ReferenceDevice) : FMetafile(AMetafile) {
    const gdi::RECT frame{0, 0, AMetafile->MMWidth(), AMetafile->MMHeight()};
    // The reference device is used only when the metafile lacks a pixel width or height.
    FHandle.reset(AMetafile->Width() > 0 && AMetafile->Height() > 0
                      ? gdi::CreateEnhMetaFileSized(frame, AMetafile->Width(), AMetafile->Height())
                      : gdi::CreateEnhMetaFileW(ReferenceDevice, nullptr, &frame, nullptr));
}

TMetafileCanvas::~TMetafileCanvas() {
    // Closing uses up the recording context, so it is released first and not freed a second time
    // by the base canvas.
    if (FHandle && FMetafile) FMetafile->SetHandle(gdi::CloseEnhMetaFile(FHandle.release()));
}

void DrawMetafile(TCanvas* Canvas, const gdi::RECT& R, const TMetafile* Metafile) {
    if (Canvas && Metafile && Metafile->Handle()) gdi::PlayEnhMetaFile(Canvas->Handle(), Metafile->Handle(), &R);
}

}  // namespace qmt::vcl
