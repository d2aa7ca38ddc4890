// Enhanced metafiles: the recorder (records made with libuemf), handles,
// enumeration and the bits of a metafile.
#include "metafile.h"
#include <uemf.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "rtl/rtlmath.h"

namespace qmt::gdi {

namespace {

// Records drawing calls as enhanced metafile records in one byte buffer and serves the finished
// bytes through shared handles. CreateEnhMetaFileW makes a context with a recorder, the drawing
// methods append to it, and CloseEnhMetaFile finishes the bytes and frees the context. The
// recorder remembers the transform, fill mode, text colour and the object in each slot, so that
// unchanged state is not written again. Plain boxes are collected first; the other drawing and
// state calls flush them before adding their own records, which keeps the drawing order.
constexpr double kSub = 16;  // logical units per device pixel
// Handle numbers inside the metafile, one per kind of object. Index 0 is reserved by the format,
// so they start at 1 and the handle count is kFontSlot + 1 = 4.
constexpr uint32_t kBrushSlot = 1, kPenSlot = 2, kFontSlot = 3;
constexpr uint32_t kSignature = 0x464D4520;  // " EMF"

// Pixels to logical units: 1.5 becomes 24. Coordinates written this way need the matching scale
// that SetMatrix puts into the world transform.
int32_t Logical(double v) { return rtl::MathRound(v * kSub); }
U_POINTL PointOf(const gfx::TPointD& p) { return point32_set(Logical(p.X), Logical(p.Y)); }
U_COLORREF ColorRefOf(uint32_t argb) { return colorref_set(gfx::ColorR(argb), gfx::ColorG(argb), gfx::ColorB(argb)); }

// Copying the bytes avoids a misaligned read, since the data may start at any address.
uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

// --- the recorder

TEmfRecorder::TEmfRecorder(int32_t AWidthPx, int32_t AHeightPx, const RECT& AFrame)
    : FWidth(std::max(1, AWidthPx)), FHeight(std::max(1, AHeightPx)) {
    // The bounds are inclusive device pixels, hence the -1; the frame is in hundredths of a
    // millimetre.
    const U_RECTL bounds = rectl_set(point32_set(0, 0), point32_set(FWidth - 1, FHeight - 1));
    const U_RECTL frame = rectl_set(point32_set(AFrame.left, AFrame.top), point32_set(AFrame.right, AFrame.bottom));
    // The reference device: the page itself, so that other readers map the frame onto the bounds.
    const U_SIZEL device = sizel_set(FWidth, FHeight);
    // Hundredths to whole millimetres, rounded and at least 1: a frame 21000 wide gives 210.
    const U_SIZEL mm = sizel_set(std::max(1, (AFrame.right - AFrame.left + 50) / 100),
                                 std::max(1, (AFrame.bottom - AFrame.top + 50) / 100));
    // The header has to be the first record, because Finish writes the totals at fixed offsets
    // from the start of the buffer.
    Append(U_EMRHEADER_set(bounds, frame, nullptr, 0, nullptr, device, mm, 0));
    // TextOut relies on these two settings: it passes baseline positions and expects no background
    // behind the characters.
    Append(U_EMRSETBKMODE_set(U_TRANSPARENT));
    Append(U_EMRSETTEXTALIGN_set(U_TA_BASELINE));
}

TEmfRecorder::~TEmfRecorder() = default;

// Takes ownership of a malloc'ed record: its bytes are copied and the block is freed. The size is
// the second 32-bit field of each record. A null record is skipped and not counted.
void TEmfRecorder::Append(char* Record) {
    if (!Record) return;
    const uint32_t size = Read32(reinterpret_cast<const uint8_t*>(Record) + 4);
    FBytes.insert(FBytes.end(), Record, Record + size);
    std::free(Record);
    ++FRecords;
}

// The 1/16 scale comes first, then M: with M moving by 10 pixels, logical x = 24 becomes 1.5 and
// then 11.5. The record is left out when the same transform is already in force.
void TEmfRecorder::SetMatrix(const gfx::TMatrix& M) {
    const gfx::TMatrix world = gfx::TMatrix::Scaling(1 / kSub, 1 / kSub).Then(M);
    if (FMatrixKnown && world == FMatrix) return;
    FMatrix = world, FMatrixKnown = true;
    Append(U_EMRSETWORLDTRANSFORM_set(xform_set(float(world.M11), float(world.M12), float(world.M21),
                                                float(world.M22), float(world.Dx), float(world.Dy))));
}

// Makes the object described by Key current in Slot. An equal key reuses the live object and at
// most selects it again, as after Restore. Otherwise Stock is selected first, so that the old
// object is no longer in use when it is deleted, and Make supplies the creation record. The key
// must therefore cover everything that Make writes.
void TEmfRecorder::Use(uint32_t Slot, uint32_t Stock, const std::string& Key, const std::function<char*()>& Make) {
    TSlot& slot = FSlots[Slot];
    if (slot.Live && slot.Key == Key) {
        if (!slot.Selected) Append(U_EMRSELECTOBJECT_set(Slot));
        slot.Selected = true;
        return;
    }
    // A handle holds one object: the old one goes before the new one comes.
    if (slot.Live) {
        Append(U_EMRSELECTOBJECT_set(Stock));
        Append(U_EMRDELETEOBJECT_set(Slot));
    }
    Append(Make());
    Append(U_EMRSELECTOBJECT_set(Slot));
    slot = {Key, true, true};
}

// Boxes still waiting were drawn before the save, so their records must precede it.
void TEmfRecorder::Save() {
    Flush();
    Append(U_EMRSAVEDC_set());
}

// Boxes of one colour gather in a single path and become one fill; a new colour writes out the
// earlier ones first.
void TEmfRecorder::FillPixels(const RECT& R, uint32_t Pixel) {
    if (!FPending.IsEmpty() && Pixel != FPendingColor) Flush();
    FPendingColor = Pixel;
    FPending.AddRect({double(R.left), double(R.top), double(R.right), double(R.bottom)});
}

void TEmfRecorder::Flush() {
    if (FPending.IsEmpty()) return;
    // The pending path must be empty before FillPath is called, since FillPath calls Flush itself
    // and would otherwise recurse without end.
    gfx::TPath boxes = std::move(FPending);
    FPending = gfx::TPath();
    // Boxes of one call may overlap (the squares of a wide line): all count.
    boxes.SetFillMode(gfx::fmWinding);
    FillPath(boxes, gfx::TMatrix{}, FPendingColor);
}

// Waiting boxes belong to the state being left, with its clip, so they are written before it goes.
void TEmfRecorder::Restore(int32_t Levels) {
    Flush();
    if (Levels <= 0) return;
    // A negative number counts back from the current state: -1 is the latest save.
    Append(U_EMRRESTOREDC_set(-Levels));
    // The restored state has a transform and objects this side no longer knows.
    FMatrixKnown = false, FFillMode = -1, FTextColor = 0xFFFFFFFF;
    // The objects still exist after a restore, so their slots stay live and Use only has to select
    // them again.
    for (TSlot& slot : FSlots) slot.Selected = false;
}

void TEmfRecorder::FillMode(gfx::TFillMode Mode) {
    const int32_t m = Mode == gfx::fmWinding ? U_WINDING : U_ALTERNATE;
    if (m == FFillMode) return;
    FFillMode = m;
    Append(U_EMRSETPOLYFILLMODE_set(uint32_t(m)));
}

// Writes P as the current path of the metafile; the caller then adds the record that fills,
// strokes or clips with it. The transform and the fill mode come before the path begins.
void TEmfRecorder::Path(const gfx::TPath& P, const gfx::TMatrix& M) {
    SetMatrix(M);
    FillMode(P.FillMode());
    Append(U_EMRBEGINPATH_set());
    const auto& verbs = P.Verbs();
    const auto& pts = P.Points();
    const U_RECTL none = rectl_set(point32_set(0, 0), point32_set(0, 0));
    // Points are consumed apart from the verbs: a move or line takes one, a curve three, a close
    // none. Move, line, line, close thus gives a move record, one polyline record with two points
    // and a close record.
    size_t k = 0;
    std::vector<U_POINTL> run;
    for (size_t i = 0; i < verbs.size();) {
        const gfx::TPathVerb v = verbs[i];
        if (v == gfx::pvMoveTo) {
            Append(U_EMRMOVETOEX_set(PointOf(pts[k++])));
            ++i;
        } else if (v == gfx::pvClose) {
            Append(U_EMRCLOSEFIGURE_set());
            ++i;
        } else {
            // A run of the same verb goes in one record.
            run.clear();
            for (; i < verbs.size() && verbs[i] == v; ++i)
                for (int n = v == gfx::pvCurveTo ? 3 : 1; n > 0; --n) run.push_back(PointOf(pts[k++]));
            Append(v == gfx::pvCurveTo ? U_EMRPOLYBEZIERTO_set(none, uint32_t(run.size()), run.data())
                                       : U_EMRPOLYLINETO_set(none, uint32_t(run.size()), run.data()));
        }
    }
    Append(U_EMRENDPATH_set());
}

// Waiting boxes are written first, or the new clip would cut them too. The path is intersected
// with the clip in force, so repeated calls can only narrow it; ResetClip widens it again.
void TEmfRecorder::ClipPath(const gfx::TPath& P, const gfx::TMatrix& M) {
    Flush();
    Path(P, M);
    Append(U_EMRSELECTCLIPPATH_set(U_RGN_AND));
}

void TEmfRecorder::ResetClip() {
    Flush();
    // No region data with RGN_COPY: the clip is the whole page again.
    uint32_t rec[4] = {EMR_EXTSELECTCLIPRGN, 16, 0, U_RGN_COPY};
    // Append frees what it gets, so the record built on the stack needs a malloc'ed copy.
    auto* copy = static_cast<char*>(std::malloc(sizeof rec));
    std::memcpy(copy, rec, sizeof rec);
    Append(copy);
}

// The brush is solid and keyed by its RGB value alone: 0x80FF0000 and 0xFFFF0000 share one brush,
// as the alpha is not recorded.
void TEmfRecorder::FillPath(const gfx::TPath& P, const gfx::TMatrix& M, uint32_t Argb) {
    Flush();
    Path(P, M);
    Use(kBrushSlot, U_NULL_BRUSH, std::to_string(Argb & 0xFFFFFF), [&] {
        return U_EMRCREATEBRUSHINDIRECT_set(kBrushSlot, logbrush_set(U_BS_SOLID, ColorRefOf(Argb), 0));
    });
    Append(U_EMRFILLPATH_set(rectl_set(point32_set(0, 0), point32_set(FWidth, FHeight))));
}

void TEmfRecorder::StrokePath(const gfx::TPath& P, const gfx::TMatrix& M, uint32_t Argb,
                              const gfx::TStrokeStyle& Style) {
    Flush();
    Path(P, M);
    // A geometric pen is measured in logical units, so its width follows the world transform as
    // the path does. A width of 1.5 is written as 24.
    uint32_t style = U_PS_GEOMETRIC;
    style |= Style.Cap == gfx::lcRound ? U_PS_ENDCAP_ROUND : Style.Cap == gfx::lcSquare ? U_PS_ENDCAP_SQUARE
                                                                                        : U_PS_ENDCAP_FLAT;
    style |= Style.Join == gfx::ljRound ? U_PS_JOIN_ROUND : Style.Join == gfx::ljBevel ? U_PS_JOIN_BEVEL
                                                                                       : U_PS_JOIN_MITER;
    std::vector<U_STYLEENTRY> dashes;
    // A dash that rounds to nothing still gets one unit.
    for (double d : Style.Dashes) dashes.push_back(U_STYLEENTRY(std::max(1, Logical(d))));
    style |= dashes.empty() ? U_PS_SOLID : U_PS_USERSTYLE;
    PU_EXTLOGPEN pen = extlogpen_set(style, uint32_t(std::max(0, Logical(Style.Width))), U_BS_SOLID,
                                     ColorRefOf(Argb), 0, U_NUM_STYLEENTRY(dashes.size()),
                                     dashes.empty() ? nullptr : dashes.data());
    // The record holds a whole number, so 2.7 is written as 2; values below 1 are raised to 1.
    Append(U_EMRSETMITERLIMIT_set(uint32_t(std::max(1.0, Style.MiterLimit))));
    // The pen's definition is its key: the record without its handle.
    const size_t penSize = sizeof(U_EXTLOGPEN) - sizeof(U_STYLEENTRY) + dashes.size() * sizeof(U_STYLEENTRY);
    Use(kPenSlot, U_NULL_PEN, std::string(reinterpret_cast<const char*>(pen), penSize),
        [&] { return U_EMREXTCREATEPEN_set(kPenSlot, nullptr, 0, nullptr, pen); });
    // Use has already run the lambda if it needed to, and both the key and the record hold copies,
    // so the pen can go now.
    std::free(pen);
    Append(U_EMRSTROKEPATH_set(rectl_set(point32_set(0, 0), point32_set(FWidth, FHeight))));
}

// Writes the characters with explicit advances taken from the shaped run, so that a reader places
// them by the run's widths and not by those of its own font.
void TEmfRecorder::TextOut(const gfx::TMatrix& M, const gfx::TFontRef& Face, double X, double Baseline,
                           rtl::UStringView Text, const gfx::TGlyphRun& Run, uint32_t Argb) {
    Flush();
    if (Text.empty() || !Face) return;
    SetMatrix(M);
    if (FTextColor != Argb) {
        FTextColor = Argb;
        Append(U_EMRSETTEXTCOLOR_set(ColorRefOf(Argb)));
    }
    const gfx::TFontDesc& d = Face->Requested();
    // At most 31 units of the family name are copied, which keeps the closing zero in place.
    std::vector<uint16_t> face(U_LF_FACESIZE, 0);
    for (size_t i = 0; i < d.Family.size() && i + 1 < face.size(); ++i) face[i] = d.Family[i];
    // A negative height means the em size and not the cell height: 16 pixels are written as -256.
    const U_LOGFONT lf = logfont_set(-std::max(1, Logical(d.SizePx)), 0, 0, 0, d.Weight, d.Italic ? 1 : 0, 0, 0,
                                     U_DEFAULT_CHARSET, 0, 0, 0, 0, face.data());
    Use(kFontSlot, U_DEVICE_DEFAULT_FONT, std::string(reinterpret_cast<const char*>(&lf), sizeof lf),
        [&] { return U_EMREXTCREATEFONTINDIRECTW_set(kFontSlot, reinterpret_cast<const char*>(&lf), nullptr); });
    // Each character's advance: a cluster's advance goes to its first unit;
    // rounding carries over, so the characters end where the run ends.
    std::vector<double> advance(Text.size(), 0);
    for (const gfx::TGlyph& g : Run.Glyphs)
        if (g.Cluster < advance.size()) advance[g.Cluster] += g.Advance;
    // Three advances of 5.03 pixels end at 80.48, 160.96 and 241.44 units, so the steps are 80, 81
    // and 80, in sum 241; rounding each alone would give 240. A step backwards is written as 0,
    // and the following steps make up for it.
    std::vector<uint32_t> dx(Text.size());
    double at = 0;
    int32_t placed = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        at += advance[i];
        const int32_t next = Logical(at);
        dx[i] = uint32_t(std::max(0, next - placed));
        placed += int32_t(dx[i]);
    }
    std::vector<uint16_t> chars(Text.begin(), Text.end());
    const U_RECTL none = rectl_set(point32_set(0, 0), point32_set(-1, -1));
    char* text = emrtext_set(point32_set(Logical(X), Logical(Baseline)), U_NUM_STR(chars.size()), 2, chars.data(),
                             U_ETO_NONE, none, dx.data());
    // The text block is copied into the record, so it is freed separately afterwards.
    Append(U_EMREXTTEXTOUTW_set(none, U_GM_ADVANCED, 1, 1, reinterpret_cast<PU_EMRTEXT>(text)));
    std::free(text);
}

void TEmfRecorder::AlphaBlend(int32_t X, int32_t Y, const gfx::TImageSurface& Image) {
    Flush();
    // X and Y are device pixels, so the world transform is only the 1/16 scale.
    SetMatrix({});
    const int32_t w = Image.Width(), h = Image.Height();
    // Bottom-up rows of premultiplied BGRA, as every reader expects.
    std::vector<char> px(size_t(w) * size_t(h) * 4);
    // A positive height in the bitmap header means that the bottom row comes first, so image row 0
    // goes to the end of the buffer.
    for (int32_t y = 0; y < h; ++y) std::memcpy(&px[size_t(h - 1 - y) * size_t(w) * 4], Image.Row(y), size_t(w) * 4);
    const U_BITMAPINFOHEADER bih = bitmapinfoheader_set(w, h, 1, 32, U_BI_RGB, uint32_t(px.size()), 3780, 3780, 0, 0);
    PU_BITMAPINFO bmi = bitmapinfo_set(bih, nullptr);
    U_BLEND blend;
    // The pixels' own alpha counts, and a global value of 255 leaves it unchanged.
    blend.Operation = 0, blend.Flags = 0, blend.Global = 255, blend.Op = U_AC_SRC_ALPHA;
    const U_RECTL bounds = rectl_set(point32_set(X, Y), point32_set(X + w - 1, Y + h - 1));
    // The destination is in logical units and the source in pixels: an image 10 pixels wide goes
    // from a width of 10 to one of 160, which the transform brings back to 10.
    Append(U_EMRALPHABLEND_set(bounds, point32_set(Logical(X), Logical(Y)), point32_set(Logical(w), Logical(h)),
                               point32_set(0, 0), point32_set(w, h), xform_set(1, 0, 0, 1, 0, 0),
                               colorref_set(0, 0, 0), U_DIB_RGB_COLORS, blend, bmi, uint32_t(px.size()), px.data()));
    std::free(bmi);
}

// Stores a link as a comment record: 4 bytes of id, 16 bytes for the box as four floats, then the
// bytes of Uri without a closing zero. The address length is thus the data size less 20. The box
// is written as given, without the 1/16 scale.
void TEmfRecorder::Link(const gfx::TRectD& R, std::string_view Uri) {
    Flush();
    std::vector<char> data(4 + 16);
    const uint32_t id = kLinkCommentId;
    const float box[4] = {float(R.Left), float(R.Top), float(R.Right), float(R.Bottom)};
    std::memcpy(data.data(), &id, 4);
    std::memcpy(data.data() + 4, box, 16);
    data.insert(data.end(), Uri.begin(), Uri.end());
    Append(U_EMRCOMMENT_set(U_CBDATA(data.size()), data.data()));
}

// Closes the record stream and moves the bytes out, so the recorder must not be used afterwards.
std::vector<uint8_t> TEmfRecorder::Finish() {
    Flush();
    // No palette: the last size field closes the record (the library's own
    // end record needs its file tracker).
    const uint32_t eof[5] = {EMR_EOF, 20, 0, 16, 20};
    auto* last = static_cast<char*>(std::malloc(sizeof eof));
    std::memcpy(last, eof, sizeof eof);
    Append(last);
    // The header's totals: bytes, records and handles.
    const uint32_t bytes = uint32_t(FBytes.size()), handles = kFontSlot + 1;
    // These come after the end record was appended, so both the byte and the record total include
    // it.
    std::memcpy(&FBytes[48], &bytes, 4);
    std::memcpy(&FBytes[52], &FRecords, 4);
    const uint16_t h16 = uint16_t(handles);
    std::memcpy(&FBytes[56], &h16, 2);
    return std::move(FBytes);
}

// --- contexts and handles

HDC CreateEnhMetaFileW(HDC Ref, const WCHAR* FileName, const RECT* Frame, const WCHAR*) {
    // Without a frame the page takes the size of Ref, in hundredths of a millimetre: 960 pixels at
    // 96 per inch give 25400, which converts back to 960 below. With neither, the size is 0 and no
    // context is made.
    if (FileName) return nullptr;  // metafiles live in memory here
    RECT frame;
    if (Frame) {
        frame = *Frame;
    } else {
        const int32_t w = Ref ? GetDeviceCaps(Ref, HORZRES) : 0, h = Ref ? GetDeviceCaps(Ref, VERTRES) : 0;
        frame = {0, 0, rtl::Round32(w * 2540.0 / 96), rtl::Round32(h * 2540.0 / 96)};
    }
    return CreateEnhMetaFileSized(frame, rtl::Round32((frame.right - frame.left) * 96.0 / 2540),
                                  rtl::Round32((frame.bottom - frame.top) * 96.0 / 2540));
}

HDC CreateEnhMetaFileSized(const RECT& Frame, int32_t WidthPx, int32_t HeightPx) {
    if (WidthPx <= 0 || HeightPx <= 0 || !gfx::IsImageSizeAllowed(WidthPx, HeightPx)) return nullptr;
    // The context has no surface source, so Surface() answers nil and the recorder is what marks
    // it as a metafile context.
    auto* dc = new TDeviceContext(nullptr);
    dc->Recorder = std::make_unique<TEmfRecorder>(WidthPx, HeightPx, Frame);
    return dc;
}

// Ends the recording and deletes DC, which is invalid from then on. A context without a recorder
// is refused and left alone.
HENHMETAFILE CloseEnhMetaFile(HDC DC) {
    if (!DC || !DC->Recorder) return nullptr;
    auto* meta = new TEnhMetaFile(DC->Recorder->Finish());
    delete DC;
    return meta;
}

TEmfRecorder* MetaRecorder(HDC DC) { return DC ? DC->Recorder.get() : nullptr; }

// A copy is the same object with one more reference, so both handles share the bytes and each
// needs its own DeleteEnhMetaFile.
HENHMETAFILE CopyEnhMetaFileW(HENHMETAFILE Meta, const WCHAR* FileName) {
    if (!Meta || FileName) return nullptr;
    Meta->RefCount.fetch_add(1);
    return Meta;
}

BOOL DeleteEnhMetaFile(HENHMETAFILE Meta) {
    if (!Meta) return 0;
    // fetch_sub answers the count before the subtraction, so 1 means that this was the last
    // reference.
    if (Meta->RefCount.fetch_sub(1) == 1) delete Meta;
    return 1;
}

// Without a buffer the answer is the size needed. A buffer that is too small gets nothing, not a
// part.
UINT GetEnhMetaFileBits(HENHMETAFILE Meta, UINT Size, BYTE* Buffer) {
    if (!Meta) return 0;
    const UINT n = UINT(Meta->Bytes.size());
    if (!Buffer) return n;
    if (Size < n) return 0;
    std::memcpy(Buffer, Meta->Bytes.data(), n);
    return n;
}

// Checks the header only: its type, its size of at least 88 bytes and within the data, and the
// signature at offset 40. The records behind it are checked as EnumEnhMetaFile walks them. The
// bytes are copied, so the caller keeps Data.
HENHMETAFILE SetEnhMetaFileBits(UINT Size, const BYTE* Data) {
    if (!Data || Size < 88) return nullptr;
    const uint32_t type = Read32(Data), size = Read32(Data + 4);
    if (type != EMR_HEADER || size < 88 || size > Size || Read32(Data + 40) != kSignature) return nullptr;
    return new TEnhMetaFile(std::vector<uint8_t>(Data, Data + Size));
}

UINT GetEnhMetaFileHeader(HENHMETAFILE Meta, UINT Size, ENHMETAHEADER* Header) {
    if (!Meta || Meta->Bytes.size() < 88) return 0;
    if (!Header) return UINT(sizeof(ENHMETAHEADER));
    if (Size < sizeof(ENHMETAHEADER)) return 0;
    const uint8_t* p = Meta->Bytes.data();
    auto rect = [&](size_t at) {
        return RECT{LONG(Read32(p + at)), LONG(Read32(p + at + 4)), LONG(Read32(p + at + 8)), LONG(Read32(p + at + 12))};
    };
    Header->rclBounds = rect(8);
    Header->rclFrame = rect(24);
    // The totals are those stored in the header, not counted from the bytes held.
    Header->nBytes = Read32(p + 48);
    Header->nRecords = Read32(p + 52);
    return UINT(sizeof(ENHMETAHEADER));
}

// Hands each record to Proc in order, up to and including the end record. Proc gets pointers into
// the metafile's own bytes, so a change made there stays and shows in copies too, and the metafile
// must outlive the call. An answer of 0 from Proc stops the walk with 0.
BOOL EnumEnhMetaFile(HDC DC, HENHMETAFILE Meta, ENHMFENUMPROC Proc, LPARAM Data, const RECT*) {
    if (!Meta || !Proc) return 0;
    std::vector<uint8_t>& b = Meta->Bytes;
    for (size_t at = 0; at + 8 <= b.size();) {
        const uint32_t size = Read32(&b[at + 4]);
        // A size below 8 could stall the walk, and one that is not a multiple of 4 would misalign
        // the next record. Comparing with the bytes left, rather than adding to the offset, cannot
        // overflow.
        if (size < 8 || size % 4 != 0 || size > b.size() - at) return 0;
        const uint32_t type = Read32(&b[at]);
        if (!Proc(DC, nullptr, reinterpret_cast<ENHMETARECORD*>(&b[at]), int32_t(kFontSlot + 1), Data)) return 0;
        if (type == EMR_EOF) break;
        at += size;
    }
    return 1;
}

}  // namespace qmt::gdi
