// Enhanced metafiles of the control framework: the metafile (a handle to
// finished records, its size) and the canvas that records into it.
#pragma once
#include <cstdint>
#include "canvas.h"
#include "graphic.h"
#include "gdi/metafile.h"
#include "rtl/streams.h"

namespace qmt::vcl {

class TMetafile : public TGraphic {
    QMT_DECLARE_CLASS(TMetafile)
public:
    TMetafile() = default;
    ~TMetafile() override;
    TMetafile(const TMetafile&) = delete;
    TMetafile& operator=(const TMetafile&) = delete;

    // Size in device pixels (96 dpi); a metafile canvas records a page of it.
    int32_t Width() const override { return FWidth; }
    int32_t Height() const override { return FHeight; }
    void SetWidth(int32_t Value) { FWidth = Value; }
    void SetHeight(int32_t Value) { FHeight = Value; }
    // Size in 0.01 mm; by default the pixel size at 96 dpi.
    int32_t MMWidth() const;
    int32_t MMHeight() const;
    void SetMMWidth(int32_t Value) { FMMWidth = Value; }
    void SetMMHeight(int32_t Value) { FMMHeight = Value; }
    bool Enhanced() const { return true; }
    bool Empty() const override { return FHandle == nullptr; }

    // The records; nil while none are finished. The metafile owns its reference.
    gdi::HENHMETAFILE Handle() const { return FHandle; }
    // Takes over the reference.
    void SetHandle(gdi::HENHMETAFILE Value);
    // EMF file bytes.
    void SaveToStream(rtl::TStream* Stream) const override;
    // Raises EInvalidGraphic "Invalid metafile" for what is no metafile; a
    // damaged record shows when played.
    void LoadFromStream(rtl::TStream* Stream) override;

private:
    gdi::HENHMETAFILE FHandle = nullptr;
    int32_t FWidth = 0, FHeight = 0, FMMWidth = 0, FMMHeight = 0;
};

// Records into a metafile of its size until it is freed, which finishes the
// records and hands them to the metafile.
class TMetafileCanvas : public TCanvas {
    QMT_DECLARE_CLASS(TMetafileCanvas)
public:
    TMetafileCanvas(TMetafile* AMetafile, gdi::HDC ReferenceDevice);
    ~TMetafileCanvas() override;

private:
    TMetafile* FMetafile = nullptr;
};

// Plays the metafile into R of the canvas's pixels.
void DrawMetafile(TCanvas* Canvas, const gdi::RECT& R, const TMetafile* Metafile);

}  // namespace qmt::vcl
