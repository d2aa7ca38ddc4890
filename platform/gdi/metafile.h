// Enhanced metafiles: a device context that records standard EMF records
// (written with libuemf), the finished metafile as a reference-counted handle
// over its bytes, enumeration of the records, and our own player onto a
// raster-engine context for the records this layer writes.
//
// Coordinates reach the recorder in device pixels with the caller's world
// transform. The records keep them in sixteenths of a pixel (the world
// transform scales them back), since EMF points are integers.
#pragma once
#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>
#include "gdi.h"
#include "gfx/context.h"
#include "gfx/path.h"
#include "gfx/text.h"

namespace qmt::gdi {

// Record types this layer writes or reads.
constexpr DWORD EMR_HEADER = 1;
constexpr DWORD EMR_POLYBEZIERTO = 5;
constexpr DWORD EMR_POLYLINETO = 6;
constexpr DWORD EMR_EOF = 14;
constexpr DWORD EMR_SETBKMODE = 18;
constexpr DWORD EMR_SETPOLYFILLMODE = 19;
constexpr DWORD EMR_SETTEXTALIGN = 22;
constexpr DWORD EMR_SETTEXTCOLOR = 24;
constexpr DWORD EMR_MOVETOEX = 27;
constexpr DWORD EMR_SAVEDC = 33;
constexpr DWORD EMR_RESTOREDC = 34;
constexpr DWORD EMR_SETWORLDTRANSFORM = 35;
constexpr DWORD EMR_SELECTOBJECT = 37;
constexpr DWORD EMR_CREATEBRUSHINDIRECT = 39;
constexpr DWORD EMR_DELETEOBJECT = 40;
constexpr DWORD EMR_LINETO = 54;
constexpr DWORD EMR_SETMITERLIMIT = 58;
constexpr DWORD EMR_BEGINPATH = 59;
constexpr DWORD EMR_ENDPATH = 60;
constexpr DWORD EMR_CLOSEFIGURE = 61;
constexpr DWORD EMR_FILLPATH = 62;
constexpr DWORD EMR_STROKEPATH = 64;
constexpr DWORD EMR_SELECTCLIPPATH = 67;
constexpr DWORD EMR_GDICOMMENT = 70;
constexpr DWORD EMR_EXTSELECTCLIPRGN = 75;
constexpr DWORD EMR_EXTCREATEFONTINDIRECTW = 82;
constexpr DWORD EMR_EXTTEXTOUTA = 83;
constexpr DWORD EMR_EXTTEXTOUTW = 84;
constexpr DWORD EMR_EXTCREATEPEN = 95;
constexpr DWORD EMR_ALPHABLEND = 114;

// One record as the enumeration hands it out: the whole record, type and
// size included. The callback may change the bytes after the first eight.
struct ENHMETARECORD {
    DWORD iType = 0;
    DWORD nSize = 0;
    DWORD dParm[1] = {};
};

// A finished metafile: its bytes, shared by every holder of a reference.
class TEnhMetaFile {
public:
    explicit TEnhMetaFile(std::vector<uint8_t> ABytes) : Bytes(std::move(ABytes)) {}
    std::vector<uint8_t> Bytes;
    std::atomic<int32_t> RefCount = 1;
};
using HENHMETAFILE = TEnhMetaFile*;

// Writes the records of one metafile; the metafile context owns it.
class TEmfRecorder {
public:
    // Page size in device pixels and the frame in 0.01 mm.
    TEmfRecorder(int32_t AWidthPx, int32_t AHeightPx, const RECT& AFrame);
    ~TEmfRecorder();
    TEmfRecorder(const TEmfRecorder&) = delete;
    TEmfRecorder& operator=(const TEmfRecorder&) = delete;

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }

    void Save();
    // Back Levels saved states (1 = the last).
    void Restore(int32_t Levels);
    // Intersects the clip with the path under the matrix; ResetClip clears it.
    void ClipPath(const gfx::TPath& Path, const gfx::TMatrix& M);
    void ResetClip();
    // An opaque solid fill (the caller rasterises anything else).
    void FillPath(const gfx::TPath& Path, const gfx::TMatrix& M, uint32_t Argb);
    void StrokePath(const gfx::TPath& Path, const gfx::TMatrix& M, uint32_t Argb, const gfx::TStrokeStyle& Style);
    // One EMR_EXTTEXTOUTW: the whole string with the run's advances per character.
    void TextOut(const gfx::TMatrix& M, const gfx::TFontRef& Face, double X, double Baseline, rtl::UStringView Text,
                 const gfx::TGlyphRun& Run, uint32_t Argb);
    // A premultiplied image at device position (X, Y), blended with its alpha.
    void AlphaBlend(int32_t X, int32_t Y, const gfx::TImageSurface& Image);
    // Opaque device pixels drawn by the device-context calls; boxes of one
    // colour in a row go to the records as one fill.
    void FillPixels(const RECT& R, uint32_t Pixel);
    // A link area (device rectangle) as a private comment other readers skip.
    void Link(const gfx::TRectD& R, std::string_view Uri);
    // Ends the records; the recorder is done afterwards.
    std::vector<uint8_t> Finish();

private:
    void Append(char* Record);
    // Writes the boxes FillPixels collected.
    void Flush();
    gfx::TPath FPending;
    uint32_t FPendingColor = 0;
    void SetMatrix(const gfx::TMatrix& M);
    void Path(const gfx::TPath& Path, const gfx::TMatrix& M);
    void FillMode(gfx::TFillMode Mode);
    std::vector<uint8_t> FBytes;
    uint32_t FRecords = 0;
    int32_t FWidth = 0, FHeight = 0;
    bool FMatrixKnown = false;
    gfx::TMatrix FMatrix;
    int32_t FFillMode = -1;
    uint32_t FTextColor = 0xFFFFFFFF;
    // The brush, pen and font handles: what each holds, and whether it is
    // selected (a restored state may have selected another).
    struct TSlot {
        std::string Key;
        bool Live = false, Selected = false;
    };
    std::array<TSlot, 4> FSlots;
    void Use(uint32_t Slot, uint32_t Stock, const std::string& Key, const std::function<char*()>& Make);
};

// The private comment identifier of link records.
constexpr DWORD kLinkCommentId = 0x4B4E4C51;  // "QLNK"

// A metafile context: drawing through TGPGraphics and the recorder goes to
// the records. Frame: the page in 0.01 mm (nil: the reference context's
// image size); the width and height in pixels follow from it at 96 dpi.
HDC CreateEnhMetaFileW(HDC Ref, const WCHAR* FileName, const RECT* Frame, const WCHAR* Description);
// The same with a page of the given size in device pixels over the frame
// (a page laid out at another resolution).
HDC CreateEnhMetaFileSized(const RECT& Frame, int32_t WidthPx, int32_t HeightPx);
// Finishes the records and frees the context.
HENHMETAFILE CloseEnhMetaFile(HDC DC);
// The recorder of a metafile context; nil for other contexts.
TEmfRecorder* MetaRecorder(HDC DC);
// Another reference to the same metafile (FileName must be nil).
HENHMETAFILE CopyEnhMetaFileW(HENHMETAFILE Meta, const WCHAR* FileName);
BOOL DeleteEnhMetaFile(HENHMETAFILE Meta);

// Copies the bytes into Buffer (when not nil and large enough) and answers
// their size; 0 for a nil handle or a too small buffer.
UINT GetEnhMetaFileBits(HENHMETAFILE Meta, UINT Size, BYTE* Buffer);
// A metafile over a copy of bytes from anywhere; nil unless they start with
// a header record of the right signature. Records are checked when played.
HENHMETAFILE SetEnhMetaFileBits(UINT Size, const BYTE* Data);

// A context drawing onto a raster-engine context (a PDF page) the caller
// keeps alive; freed with DeleteDC.
HDC CreateContextDC(gfx::TContext* Target);

struct XFORM {
    float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
};
constexpr int32_t GM_COMPATIBLE = 1;
constexpr int32_t GM_ADVANCED = 2;
// Every context is in the advanced mode here; the call answers the old mode.
int32_t SetGraphicsMode(HDC DC, int32_t Mode);
BOOL SetWorldTransform(HDC DC, const XFORM* Transform);
BOOL GetWorldTransform(HDC DC, XFORM* Transform);

// The header fields callers need: the frame in 0.01 mm and the bounds in pixels.
struct ENHMETAHEADER {
    RECT rclBounds;
    RECT rclFrame;
    DWORD nBytes = 0;
    DWORD nRecords = 0;
};
UINT GetEnhMetaFileHeader(HENHMETAFILE Meta, UINT Size, ENHMETAHEADER* Header);

using ENHMFENUMPROC = int32_t (*)(HDC DC, void* HandleTable, ENHMETARECORD* Record, int32_t Objects, LPARAM Data);
// Calls Proc for every record in order (stopping when it answers 0); Proc
// may rewrite a record's bytes in place. False for a damaged metafile.
BOOL EnumEnhMetaFile(HDC DC, HENHMETAFILE Meta, ENHMFENUMPROC Proc, LPARAM Data, const RECT* Rect);

// Plays the records onto a raster-engine context, the metafile's bounds
// mapped onto Dest (user space of the context). Unknown records are skipped;
// a damaged record (size 0 or unaligned, past the end, counts beyond the
// record) ends playback with false.
bool PlayEnhMetaFileOn(gfx::TContext& Context, HENHMETAFILE Meta, const gfx::TRectD& Dest);
// The same onto a context's pixels (device pixels).
BOOL PlayEnhMetaFile(HDC DC, HENHMETAFILE Meta, const RECT* Dest);
// Plays raw bytes (what the fuzz target feeds).
bool PlayEnhMetaFileBytes(gfx::TContext& Context, std::span<const uint8_t> Bytes, const gfx::TRectD& Dest);

}  // namespace qmt::gdi
