// Memory contexts with their bitmaps, and the paths a context records.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_set>
#include "draw.h"
#include "rtl/exceptions.h"

namespace qmt::gdi {

namespace {

// Gives memory contexts a bitmap to draw on and collects path points until they are used.
// SelectBitmap, DeleteBitmap and the end of a draw state share one process-wide set of selected
// bitmaps, which gBitmapLock guards, so a bitmap serves one context at a time and cannot be
// deleted meanwhile. A path needs BeginPath, then segments, then EndPath: RecordPathPoint stores
// points while the path is open, and GetPath answers once it has ended.
std::mutex gBitmapLock;
std::unordered_set<HBITMAP>& SelectedBitmaps() {
    static std::unordered_set<HBITMAP> selected;
    return selected;
}

POINT DevicePoint(HDC DC, LONG X, LONG Y) {
    POINT p{X, Y};
    LPtoDP(DC, &p, 1);
    return p;
}

}  // namespace

// --- memory contexts

TDrawStates::~TDrawStates() {
    // Contexts without a bitmap slot, or with nothing selected, have no entry to remove. Without
    // the erase below, a bitmap would count as selected after its context is gone and could never
    // be deleted.
    if (!Bitmap || !*Bitmap) return;
    std::lock_guard lock(gBitmapLock);
    SelectedBitmaps().erase(*Bitmap);
}

HDC CreateCompatibleDC(HDC) {
    // The surface callback and the draw state share this slot, so a bitmap put there by
    // SelectBitmap is the next surface the context answers. Until then the surface is nullptr.
    auto slot = std::make_shared<HBITMAP>(nullptr);
    auto* dc = new TDeviceContext([slot]() -> gfx::TImageSurface* { return *slot ? (*slot)->Image.get() : nullptr; });
    dc->Drawing().Bitmap = slot;
    return dc;
}

HBITMAP CreateCompatibleBitmap(HDC, int32_t Width, int32_t Height) {
    // The product is taken in 64 bits so it cannot overflow before the check. The limit is 2^28
    // pixels: 16384 x 16384 just passes, 16385 x 16384 fails.
    if (Width <= 0 || Height <= 0 || int64_t(Width) * Height > (int64_t(1) << 28)) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* b = new TGdiBitmap;
    b->Image = std::make_unique<gfx::TImageSurface>(Width, Height);
    b->Image->Clear(0);
    RegisterObject(b, kBitmapObject);
    return b;
}

HBITMAP SelectBitmap(HDC DC, HBITMAP Bitmap) {
    if (!IsValidDC(DC)) return Fail(ERROR_INVALID_HANDLE), nullptr;
    TDrawStates& d = DC->Drawing();
    if (!d.Bitmap || !Bitmap) return Fail(ERROR_INVALID_PARAMETER), nullptr;
    std::lock_guard lock(gBitmapLock);
    // Selecting the bitmap this context already holds is allowed; one held by another context is
    // refused.
    if (Bitmap != *d.Bitmap && SelectedBitmaps().count(Bitmap)) return Fail(ERROR_INVALID_PARAMETER), nullptr;
    HBITMAP old = *d.Bitmap;
    SelectedBitmaps().erase(old);
    SelectedBitmaps().insert(Bitmap);
    *d.Bitmap = Bitmap;
    // The first selection answers nullptr as well, since the slot was empty, so that result alone
    // does not mean failure.
    return old;
}

BOOL DeleteBitmap(HBITMAP Bitmap) {
    if (!Bitmap) return Fail(ERROR_INVALID_HANDLE);
    {
        std::lock_guard lock(gBitmapLock);
        // A selected bitmap is still the surface of a context; deleting it would leave the slot
        // pointing at freed memory.
        if (SelectedBitmaps().count(Bitmap)) return Fail(ERROR_INVALID_PARAMETER);
    }
    RegisterObject(Bitmap, 0);
    delete Bitmap;
    return 1;
}

// --- paths

BOOL BeginPath(HDC DC) {
    if (!IsValidDC(DC)) return Fail(ERROR_INVALID_HANDLE);
    TPathRecord& p = DC->Drawing().Path;
    // Starting again discards the earlier path, whether it was open or ended.
    p = {};
    p.Open = true;
    return 1;
}

BOOL EndPath(HDC DC) {
    if (!IsValidDC(DC)) return Fail(ERROR_INVALID_HANDLE);
    TPathRecord& p = DC->Drawing().Path;
    if (!p.Open) return Fail(ERROR_INVALID_PARAMETER);
    p.Open = false;
    p.Ended = true;
    return 1;
}

BOOL AbortPath(HDC DC) {
    if (!IsValidDC(DC)) return Fail(ERROR_INVALID_HANDLE);
    DC->Drawing().Path = {};
    return 1;
}

BOOL CloseFigure(HDC DC) {
    if (!IsValidDC(DC)) return Fail(ERROR_INVALID_HANDLE);
    TPathRecord& p = DC->Drawing().Path;
    if (!p.Open || p.Types.empty()) return Fail(ERROR_INVALID_PARAMETER);
    // Closing adds no point. The flag on the last one also makes RecordPathPoint begin a new
    // figure at the next segment.
    p.Types.back() |= PT_CLOSEFIGURE;
    return 1;
}

// Answers false, recording nothing, when no path is open. It leaves the current position alone:
// callers move it afterwards, because the implicit figure start below still needs the old one.
bool RecordPathPoint(HDC DC, LONG X, LONG Y, BYTE Type) {
    TPathRecord& p = DC->Drawing().Path;
    if (!p.Open) return false;
    const POINT d = DevicePoint(DC, X, Y);
    // A figure starts where the current position is when the first segment comes.
    if (Type != PT_MOVETO && (p.Types.empty() || (p.Types.back() & PT_CLOSEFIGURE))) {
        const POINT& at = DC->Drawing().Now.Position;
        p.Points.push_back(DevicePoint(DC, at.x, at.y));
        p.Types.push_back(PT_MOVETO);
    }
    if (Type == PT_MOVETO && !p.Types.empty() && p.Types.back() == PT_MOVETO) {
        p.Points.back() = d;  // a move after a move replaces it
        return true;
    }
    p.Points.push_back(d);
    p.Types.push_back(Type);
    return true;
}

BOOL PolyBezierTo(HDC DC, const POINT* Points, DWORD Count) {
    if (!IsValidDC(DC)) return Fail(ERROR_INVALID_HANDLE);
    // A curve takes two control points and an end point, so 6 points are two curves and 7 are
    // refused.
    if (!Points || Count % 3 != 0) return Fail(ERROR_INVALID_PARAMETER);
    TDrawStates& d = DC->Drawing();
    if (!d.Path.Open) return Fail(ERROR_INVALID_PARAMETER);  // curves are drawn only through paths here
    for (DWORD i = 0; i < Count; ++i) {
        RecordPathPoint(DC, Points[i].x, Points[i].y, PT_BEZIERTO);
        d.Now.Position = Points[i];
    }
    return 1;
}

BOOL PolyDraw(HDC DC, const POINT* Points, const BYTE* Types, int32_t Count) {
    if (!IsValidDC(DC)) return Fail(ERROR_INVALID_HANDLE);
    if (Count < 0 || (Count > 0 && (!Points || !Types))) return Fail(ERROR_INVALID_PARAMETER);
    // Check the whole list first: a bad type or a broken Bézier triple draws nothing.
    for (int32_t i = 0; i < Count; ++i) {
        const BYTE t = Types[i] & ~PT_CLOSEFIGURE;
        if (t == PT_BEZIERTO) {
            if (i + 2 >= Count || (Types[i + 1] & ~PT_CLOSEFIGURE) != PT_BEZIERTO ||
                (Types[i + 2] & ~PT_CLOSEFIGURE) != PT_BEZIERTO)
                return Fail(ERROR_INVALID_PARAMETER);
            // Together with the loop's own step this passes the whole triple, so its second and
            // third points are not taken for the start of another curve.
            i += 2;
        } else if (t != PT_MOVETO && t != PT_LINETO) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
    }
    TDrawStates& d = DC->Drawing();
    if (!d.Path.Open) {
        for (int32_t i = 0; i < Count; ++i) {
            const BYTE t = Types[i] & ~PT_CLOSEFIGURE;
            if (t == PT_BEZIERTO) return Fail(ERROR_INVALID_PARAMETER);
            if (t == PT_MOVETO)
                MoveToEx(DC, Points[i].x, Points[i].y, nullptr);
            else
                LineTo(DC, Points[i].x, Points[i].y);
        }
        return 1;
    }
    // A list that begins without a move continues from the current position, so a close returns
    // there.
    POINT figureStart = d.Now.Position;
    for (int32_t i = 0; i < Count; ++i) {
        const BYTE t = Types[i] & ~PT_CLOSEFIGURE;
        if (t == PT_MOVETO) figureStart = Points[i];
        RecordPathPoint(DC, Points[i].x, Points[i].y, t);
        d.Now.Position = Points[i];
        if (Types[i] & PT_CLOSEFIGURE) {
            d.Path.Types.back() |= PT_CLOSEFIGURE;
            // The next segment without a move of its own starts from here, as RecordPathPoint
            // reads this position for the implicit move.
            d.Now.Position = figureStart;
        }
    }
    return 1;
}

int32_t GetPath(HDC DC, POINT* Points, BYTE* Types, int32_t Count) {
    if (!IsValidDC(DC)) return Fail(ERROR_INVALID_HANDLE), -1;
    const TPathRecord& p = DC->Drawing().Path;
    if (!p.Ended) return Fail(ERROR_INVALID_PARAMETER), -1;
    const int32_t n = int32_t(p.Points.size());
    // A count of 0 asks for the number of points, so a caller can size both arrays first. Reading
    // leaves the path in place.
    if (Count == 0) return n;
    if (Count < n || !Points || !Types) return Fail(ERROR_INVALID_PARAMETER), -1;
    std::copy(p.Points.begin(), p.Points.end(), Points);
    std::copy(p.Types.begin(), p.Types.end(), Types);
    return n;
}

}  // namespace qmt::gdi
