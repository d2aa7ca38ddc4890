// The recording canvas: drawing calls become records of a list, replayed
// onto any canvas; recorded images.
#include "htcanvas/internal.h"
#include <algorithm>
#include <limits>
#include "rtl/format.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htcanvas_internal;

namespace {

// The segments a path carries as data: its own when it is a recorded path,
// else the recorded copy a back-end keeps beside its native path.
const THtCustomPath* RecordedCopy(const THtPath* Path) {
    // A null path and a back-end path that keeps no recorded copy both answer nil, so callers must
    // read nil as "no data".
    if (!Path) return nullptr;
    // The cast also accepts classes derived from THtCustomPath; these carry their own records and
    // need no side copy.
    if (auto* custom = dynamic_cast<const THtCustomPath*>(Path)) return custom;
    return Path->CustomPath();
}

// Path, brush and pen as the target canvas can use them: the recorded object
// when it is of the target's class, else one made for the target (held in
// Made). A foreign pen keeps colour and width only; a path without data nil.
const THtPath* PathFor(THtCanvas* Canvas, const THtPath* Path, std::unique_ptr<THtPath>& Made) {
    const THtCanvasClass* cls = Canvas->ClassType();
    // Class objects are compared by address, so only a path of exactly the target's class is used
    // as it stands. A null path also goes straight back, so a nil answer means either no path at
    // all or a foreign one without data.
    if (!Path || Path->ClassType() == cls->PathClass()) return Path;
    const THtCustomPath* copy = RecordedCopy(Path);
    if (!copy) return nullptr;
    // Made owns the converted path and the function hands out a bare pointer into it, so the
    // caller has to keep Made alive until the drawing call has returned.
    Made.reset(cls->PathClass()->Create(Path->ForClip()));
    // SVG path text is the common form between back-ends: the recorded copy writes it and the new
    // path parses it into its own segments. EndPath comes after the last segment has been added.
    Made->Parse(copy->AsString(), cls->MatrixClass());
    Made->EndPath();
    return Made.get();
}

// Answers the brush itself when it is null or of the target's class. Otherwise it builds a brush
// of the same kind from the recorded fields, held in Made like the path above.
const THtBrush* BrushFor(THtCanvas* Canvas, const THtBrush* Brush, std::unique_ptr<THtBrush>& Made) {
    const THtBrushClass* cls = Canvas->ClassType()->BrushClass();
    if (!Brush || Brush->ClassType() == cls) return Brush;
    switch (Brush->Kind) {
        case hbGradient:
            // The two zeros fill the colour arguments for the moment; the real stops follow in
            // SetGradientColors below, which the linear and the radial case share.
            Made.reset(cls->CreateGradient(Brush->GradientRect, 0, 0, Brush->Angle));
            break;
        case hbRadial:
            Made.reset(cls->CreateRadialGradient(Brush->OffsetX, Brush->OffsetY, Brush->CX, Brush->CY, Brush->FX,
                                                 Brush->FY, Brush->Radius, nullptr));
            break;
        default:
            Made.reset(cls->Create(Brush->Color()));
            // A plain brush leaves here, so that the gradient stops below are set on gradient
            // brushes only.
            return Made.get();
    }
    Made->SetGradientColors(Brush->GradientPositions, Brush->GradientColors);
    return Made.get();
}

// A null pen passes through unchanged, and the result may point into Made, so Made must outlive
// the drawing call.
const THtPen* PenFor(THtCanvas* Canvas, const THtPen* Pen, std::unique_ptr<THtPen>& Made) {
    const THtPenClass* cls = Canvas->ClassType()->PenClass();
    if (!Pen || Pen->ClassType() == cls) return Pen;
    Made.reset(cls->Create(Pen->Color(), Pen->Width()));
    return Made.get();
}

template <class T>
std::unique_ptr<T> CloneOf(const T* Obj) {
    // The unique_ptr takes over the object that Clone hands out; a null source gives an empty
    // pointer instead of a call on nil.
    return std::unique_ptr<T>(Obj ? Obj->Clone() : nullptr);
}

// Reads a stream from its start whatever its position is, then puts the position back, because the
// stream still belongs to the image it came from.
std::vector<uint8_t> ReadAllBytes(TStream* Stream) {
    const int64_t pos = Stream->Position();
    Stream->SetPosition(0);
    const int64_t size = Stream->Size();
    // ReadBuffer takes a 32-bit count, so the size is held within 0 and 2147483647. A size of -1
    // gives an empty vector and no read; a longer stream is read up to that limit.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::clamp<int64_t>(size, 0, std::numeric_limits<int32_t>::max())));
    if (!bytes.empty()) Stream->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    Stream->SetPosition(pos);
    return bytes;
}

// How deep recorded images replay inside recorded images.
thread_local int32_t PlayDepth = 0;
// Ends the recursion of lists that reach themselves through recorded images. Play runs while the
// counter is 0 to 15, so a seventeenth nested call returns without drawing. The counter is per
// thread, so replays in different threads do not add up.
constexpr int32_t MaxPlayDepth = 16;

}  // namespace

// --- THtMetaList

THtMetaCanvasRec* THtMetaList::Add(THtMetaCanvasRec* ARec) {
    // The list becomes the owner of ARec. The pointer returned stays valid while the list lives,
    // since growth of the vector moves the owning pointers and not the records.
    fRecs.emplace_back(ARec);
    return ARec;
}

THtMetaCanvasRec* THtMetaList::GetRec(int32_t Index) const {
    // Valid indexes run from 0 to Count() - 1; an empty list therefore raises for every index. The
    // pointer handed out remains the list's.
    if (Index < 0 || Index >= Count()) throw EListError(Format(u"List index out of bounds (%d)", {Index}));
    return fRecs[static_cast<size_t>(Index)].get();
}

void THtMetaList::Play(THtCanvas* ACanvas) const {
    if (!ACanvas || PlayDepth >= MaxPlayDepth) return;
    ++PlayDepth;
    // Lowers the counter on every way out, also when a record raises while drawing. Without it a
    // few failed replays would use up the depth and later ones would draw nothing.
    Finally depth([] { --PlayDepth; });
    // By index over the records present now: a replay onto the canvas that
    // records into this list appends to it.
    const size_t n = fRecs.size();
    // Each round indexes fRecs anew, because an append during Draw may move the vector's storage
    // and would leave an iterator dangling.
    for (size_t i = 0; i < n; ++i) fRecs[i]->Draw(ACanvas);
}

// --- records

void THtMetaTextRec::Draw(THtCanvas* Canvas) const {
    if (!Font) return;
    const int32_t len = static_cast<int32_t>(Text.size());
    THtFont* font = Font.get();
    // A font of another back-end cannot be drawn here, so the target class is asked for its own
    // font with the recorded name, size, style and scale.
    if (Font->ClassType() != Canvas->ClassType()->FontClass()) {
        // RealName is preferred, and Family serves only when no real name is known. GetFont takes
        // a whole size, so a height of 13.6 is asked for as 14.
        font = Canvas->ClassType()->GetFont(Font->RealName.empty() ? Font->Family() : Font->RealName,
                                            Round32(Font->Height), Font->Style, Font->Scale);
        if (!font) return;
    }
    // Colours and opacity are set before each replayed text because KeepFont shares one font among
    // records that may differ in them. Without this a text would take the colours of the one drawn
    // before it.
    font->SetColor(Color, Opacity, UnderlineColor);
    // The recorder has already cut Text down to the drawn run, so the replay covers all of it,
    // from character 1 to len.
    Canvas->DrawString(Text, R, font, 1, len, RTL, Ellipsis);
}

void THtMetaPathRec::Draw(THtCanvas* Canvas) const {
    // Declared ahead of the drawing so that a converted path lives until the fill or stroke call
    // has returned.
    std::unique_ptr<THtPath> madePath;
    const THtPath* path = PathFor(Canvas, Path.get(), madePath);
    if (!path) return;
    // Fill decides which of the two objects is used: FillPath records a brush and sets the flag,
    // DrawPath records a pen and leaves it false.
    if (Fill) {
        std::unique_ptr<THtBrush> made;
        Canvas->FillPath(BrushFor(Canvas, Brush.get(), made), path);
    } else {
        std::unique_ptr<THtPen> made;
        Canvas->DrawPath(PenFor(Canvas, Pen.get(), made), path);
    }
}

void THtMetaImageRec::Draw(THtCanvas* Canvas) const {
    if (!Image) return;
    // A recorded image is drawn by every canvas (the base replays it).
    if (Image->ClassType() == Canvas->ClassType()->ImageClass() || dynamic_cast<const THtImageMeta*>(Image.get())) {
        Canvas->DrawImage(Image.get(), RDest, Opacity);
        return;
    }
    // The target cannot use a foreign image object, so it is rebuilt from its encoded bytes. An
    // image without such data is left out of the replay.
    TStream* data = Image->Data();
    if (!data) return;
    // The rebuilt image belongs to this one call and is freed after drawing; each further replay
    // onto a foreign canvas builds it again.
    std::unique_ptr<THtImage> img(Canvas->ClassType()->ImageClass()->Create(ReadAllBytes(data)));
    Canvas->DrawImage(img.get(), RDest, Opacity);
}

void THtMetaFillImageRec::Draw(THtCanvas* Canvas) const {
    if (!Image) return;
    THtImage* image = Image.get();
    std::unique_ptr<THtImage> made;
    if (image->ClassType() != Canvas->ClassType()->ImageClass() && !dynamic_cast<const THtImageMeta*>(image)) {
        TStream* data = image->Data();
        if (!data) return;
        made.reset(Canvas->ClassType()->ImageClass()->Create(ReadAllBytes(data)));
        // When the rebuilt image reports no size, the recorded one steps in: a 0 by 0 result for
        // an image recorded at 40 by 30 is filled as 40 by 30.
        if (made->Width < 1 || made->Height < 1) {
            made->Width = image->Width;
            made->Height = image->Height;
        }
        image = made.get();
    }
    Canvas->FillImage(RDest, image, OriginDeltaX, OriginDeltaY, *Background, Opacity, Radius);
}

void THtMetaMatrixRec::Draw(THtCanvas* Canvas) const {
    if (M) Canvas->MatrixTransform(M.get(), true);
}

// Saves and restores are ordinary records, so they replay in their recorded places among the clips
// and matrices they enclose. Moving or dropping one would change the state for everything after
// it.
void THtMetaStateRec::Draw(THtCanvas* Canvas) const {
    if (Save)
        Canvas->SaveState();
    else
        Canvas->RestoreState();
}

void THtMetaClipRec::Draw(THtCanvas* Canvas) const {
    if (!Path) {
        Canvas->IntersectClip(Clip);
        return;
    }
    std::unique_ptr<THtPath> made;
    // A foreign clip path without data still limits the drawing to its box.
    if (const THtPath* path = PathFor(Canvas, Path.get(), made))
        Canvas->IntersectClip(path);
    else
        Canvas->IntersectClip(Clip);
}

void THtMetaEllipseRec::Draw(THtCanvas* Canvas) const {
    // The brush is looked at first, and the pen only when there is none. The recorder sets just
    // one of them, which is what tells a filled ellipse from an outlined one.
    if (Brush) {
        std::unique_ptr<THtBrush> made;
        Canvas->FillEllipse(BrushFor(Canvas, Brush.get(), made), x, y, w, h);
    } else if (Pen) {
        std::unique_ptr<THtPen> made;
        Canvas->DrawEllipse(PenFor(Canvas, Pen.get(), made), x, y, w, h);
    }
}

void THtMetaRectRec::Draw(THtCanvas* Canvas) const {
    if (Brush) {
        std::unique_ptr<THtBrush> made;
        const THtBrush* brush = BrushFor(Canvas, Brush.get(), made);
        // Rounded picks the call, not the radii, so a round rectangle recorded with radii of zero
        // still replays as a round rectangle.
        if (Rounded)
            Canvas->FillRoundRect(brush, MakeRectF(x, y, w, h), rx, ry);
        else
            Canvas->FillRectangle(brush, x, y, w, h);
    } else if (Pen) {
        std::unique_ptr<THtPen> made;
        const THtPen* pen = PenFor(Canvas, Pen.get(), made);
        if (Rounded)
            Canvas->RoundRect(pen, MakeRectF(x, y, w, h), rx, ry);
        else
            Canvas->DrawRectangle(pen, x, y, w, h);
    }
}

void THtMetaLinkRec::Draw(THtCanvas* Canvas) const { Canvas->DrawLink(R, HRef, IsAnchor); }

void THtMetaShadowRec::Draw(THtCanvas* Canvas) const {
    const THtCanvasClass* cls = Canvas->ClassType();
    // The record holds path text instead of a path object, so the path is built in the target's
    // class each time and no class comparison is needed.
    std::unique_ptr<THtPath> path(cls->PathClass()->Create(false));
    path->Parse(PathData, cls->MatrixClass());
    path->EndPath();
    Canvas->DrawShadow(path.get(), Props);
}

// --- THtImageMeta

THtImage* THtImageMetaClass::NewInstance() const { return new THtImageMeta(); }

const THtImageMetaClass& THtImageMeta::StaticClass() {
    // Built at the first call and then shared. Class checks compare addresses, so there must be
    // one object per class.
    static const THtImageMetaClass cls("THtImageMeta", &THtImage::StaticClass());
    return cls;
}
const THtImageClass* THtImageMeta::ClassType() const { return &StaticClass(); }

// --- THtMetaCanvasClass

const THtCanvasClass* THtMetaCanvasClass::RefCanvas() const {
    return HtFMXDefaultCanvasClass ? HtFMXDefaultCanvasClass : HtDefaultCanvasClass;
}

const THtCanvasClass* THtMetaCanvasClass::Ref() const {
    const THtCanvasClass* ref = RefCanvas();
    // The forwarding methods go through this check. Were this class its own reference, each of
    // them would call itself without end, so that case raises just like a missing reference class.
    if (!ref || ref == this) throw Exception(u"No reference canvas class for " + ClassName());
    return ref;
}

THtCanvas* THtMetaCanvasClass::CreateFromCanvas(TObject* ACanvas) const {
    // The smart pointer frees the canvas if AfterConstruction raises; after release the caller
    // owns it.
    std::unique_ptr<THtCanvas> c(new THtMetaCanvas(ACanvas));
    c->AfterConstruction();
    return c.release();
}

const THtPageClass* THtMetaCanvasClass::PageClass() const { return &THtPageMeta::StaticClass(); }

// Taking the layout flag out goes together with CreateTextObject, which answers nil. The two have
// to be changed together.
THtCanvasFlags THtMetaCanvasClass::GetFlags() const { return Ref()->GetFlags() - THtCanvasFlags{hcfSupportsTextLayouts}; }

void THtMetaCanvasClass::RegisterCustomFont(const UString& FontName, const UString& FontFile) const {
    Ref()->RegisterCustomFont(FontName, FontFile);
}
void THtMetaCanvasClass::RegisterCustomFontData(const UString& FontName, TStream* FontStream) const {
    Ref()->RegisterCustomFontData(FontName, FontStream);
}
void THtMetaCanvasClass::GetFonts(TStrings* List) const { Ref()->GetFonts(List); }
THtFont* THtMetaCanvasClass::GetFont(const UString& FontName, int32_t Size, THtFontStyles Style,
                                     float ScaleFactor) const {
    // The font comes from the reference class, so replaying onto a canvas of that class finds a
    // matching font class and needs no second lookup.
    return Ref()->GetFont(FontName, Size, Style, ScaleFactor);
}
bool THtMetaCanvasClass::HasFont(const UString& FontName) const { return Ref()->HasFont(FontName); }
std::vector<uint8_t> THtMetaCanvasClass::ImageListItemtoBytes(TObject* ImageList, int32_t Index) const {
    return Ref()->ImageListItemtoBytes(ImageList, Index);
}
UString THtMetaCanvasClass::ImageListItemtoString(TObject* ImageList, int32_t Index) const {
    return Ref()->ImageListItemtoString(ImageList, Index);
}
float THtMetaCanvasClass::MeasureString(const UString& s, const THtFont* Font, float Scale, int32_t AFirstChar,
                                        int32_t ALength) const {
    return Ref()->MeasureString(s, Font, Scale, AFirstChar, ALength);
}
bool THtMetaCanvasClass::PointInPath(float x, float y, const THtPath* Path) const {
    return Ref()->PointInPath(x, y, Path);
}
bool THtMetaCanvasClass::PointOnPath(float x, float y, const THtPath* Path, float w) const {
    return Ref()->PointOnPath(x, y, Path, w);
}

// --- THtMetaCanvas

const THtMetaCanvasClass& THtMetaCanvas::StaticClass() {
    static const THtMetaCanvasClass cls("THtMetaCanvas", &THtCanvas::StaticClass());
    return cls;
}
const THtCanvasClass* THtMetaCanvas::ClassType() const { return &StaticClass(); }

// Finds or makes the shared copy of a font. A font object may change after it was drawn, so its
// address alone is not enough: drawn at height 12, then 16, then 12 again, it gets two copies, and
// the third call answers the first. Colour is not compared because the text record carries it.
std::shared_ptr<THtFont> THtMetaCanvas::KeepFont(const THtFont* Font) {
    std::vector<std::shared_ptr<THtFont>>& copies = fFonts[Font];
    for (const std::shared_ptr<THtFont>& kept : copies)
        if (kept->Family() == Font->Family() && kept->Height == Font->Height &&
            kept->Style == Font->Style && kept->Scale == Font->Scale)
            return kept;
    // The copy is made by the font's own class and not by the canvas's, so the class check at
    // replay sees the same class as on the source font.
    std::shared_ptr<THtFont> copy(Font->ClassType()->Create(Font->CanvasClass));
    copy->SetFont(Font->Family(), Font->Height, Font->Style, Font->Scale);
    // The real name is filled in only if SetFont left it empty. The replay uses it to find the
    // font again on another back-end.
    if (copy->RealName.empty()) copy->RealName = Font->RealName;
    copy->fFontKey = Font->fFontKey;
    copy->Custom = Font->Custom;
    copies.push_back(copy);
    return copy;
}

// Finds or makes the copy that records share, by source object and size. A recorded image is
// copied by sharing its list, an image with data by rebuilding it from its bytes, and any other is
// referred to without being owned.
std::shared_ptr<THtImage> THtMetaCanvas::KeepImage(THtImage* Image) {
    std::vector<std::shared_ptr<THtImage>>& copies = fImages[Image];
    for (const std::shared_ptr<THtImage>& kept : copies)
        if (kept->Width == Image->Width && kept->Height == Image->Height) return kept;
    std::shared_ptr<THtImage> kept;
    if (auto* meta = dynamic_cast<THtImageMeta*>(Image)) {
        auto* copy = static_cast<THtImageMeta*>(THtImageMeta::StaticClass().Create());
        kept.reset(copy);
        // Both images now point to the same list, so records added to it later show in the copy
        // too.
        copy->Meta = meta->Meta;
    } else if (TStream* data = Image->Data()) {
        kept.reset(Image->ClassType()->Create(ReadAllBytes(data)));
    } else {
        // Pixels that are nowhere as data cannot be copied: such an image
        // stays its owner's and must outlive the recording.
        kept = std::shared_ptr<THtImage>(Image, [](THtImage*) {});
    }
    // The rest concerns real copies only; when the source itself is held there is nothing to carry
    // over.
    if (kept.get() != Image) {
        // A copy that reports no size takes the source's. The search above compares sizes, so this
        // also lets the next call with the same image find the copy.
        if (kept->Width < 1 || kept->Height < 1) {
            kept->Width = Image->Width;
            kept->Height = Image->Height;
        }
        kept->fLoaded = Image->fLoaded;
        kept->State = Image->State;
        kept->Format = Image->Format;
        kept->Animated = Image->Animated;
        kept->TotalTime = Image->TotalTime;
    }
    copies.push_back(kept);
    return kept;
}

void THtMetaCanvas::BeginScene(const TRect& AViewPort, const TRect& AClipRect, float OffsetX, float OffsetY,
                               float AScale) {
    THtCanvas::BeginScene(AViewPort, AClipRect, OffsetX, OffsetY, AScale);
    // Scale and viewport origin are issued as transforms, the scale first. A scale of 1 or an
    // origin at (0, 0) issues none, which keeps needless matrices out of the list.
    if (AScale != 1) ScaleTransform(AScale, AScale);
    if (AViewPort.Left != 0 || AViewPort.Top != 0)
        TranslateTransform(static_cast<float>(AViewPort.Left), static_cast<float>(AViewPort.Top));
}

void THtMetaCanvas::SaveState() {
    if (!fList) return;
    auto* rec = new THtMetaStateRec();
    rec->Save = true;
    fList->Add(rec);
}

void THtMetaCanvas::RestoreState() {
    if (!fList) return;
    // Save is false by default, and that is what marks the record as a restore.
    fList->Add(new THtMetaStateRec());
}

void THtMetaCanvas::IntersectClip(const TRectF& R) {
    if (!fList) return;
    auto* rec = new THtMetaClipRec();
    rec->Clip = R;
    fList->Add(rec);
}

void THtMetaCanvas::IntersectClip(const THtPath* ClipPath) {
    if (!fList || !ClipPath) return;
    std::unique_ptr<THtMetaClipRec> rec(new THtMetaClipRec());
    rec->Path = CloneOf(ClipPath);
    fList->Add(rec.release());
}

void THtMetaCanvas::DrawPath(const THtPen* Pen, const THtPath* Path) {
    if (!fList || !Pen || !Path) return;
    // The smart pointer holds the record while path and pen are being cloned, so a clone that
    // raises leaks nothing. The list receives the record once it is complete.
    std::unique_ptr<THtMetaPathRec> rec(new THtMetaPathRec());
    // Path and pen are cloned because the caller may change or free them as soon as this call
    // returns, long before the replay.
    rec->Path = CloneOf(Path);
    rec->Pen = CloneOf(Pen);
    fList->Add(rec.release());
}

void THtMetaCanvas::FillPath(const THtBrush* Brush, const THtPath* Path) {
    if (!fList || !Brush || !Path) return;
    std::unique_ptr<THtMetaPathRec> rec(new THtMetaPathRec());
    rec->Path = CloneOf(Path);
    rec->Brush = CloneOf(Brush);
    rec->Fill = true;
    fList->Add(rec.release());
}

void THtMetaCanvas::AddImageRec(THtMetaImageRec* Rec, THtImage* Image, const TRectF& R, float Opacity) {
    // Takes ownership of Rec at once, so it is freed if copying the image raises. Callers have
    // already made sure that fList and Image are not null.
    std::unique_ptr<THtMetaImageRec> rec(Rec);
    rec->Image = KeepImage(Image);
    rec->RSource = RectF(0, 0, static_cast<float>(Image->Width), static_cast<float>(Image->Height));
    rec->RDest = R;
    rec->Opacity = Opacity;
    fList->Add(rec.release());
}

// A recorded image of the very list being recorded would hold itself.
static bool DrawsItself(THtImage* Image, const THtMetaList* List) {
    auto* meta = dynamic_cast<THtImageMeta*>(Image);
    // Only the direct case is caught here. A list that reaches itself through another recorded
    // image is ended by the depth limit in Play.
    return meta && meta->Meta.get() == List;
}

void THtMetaCanvas::DrawImage(THtImage* Image, const TRectF& R, float Opacity) {
    if (!fList || !Image || DrawsItself(Image, fList)) return;
    AddImageRec(new THtMetaImageRec(), Image, R, Opacity);
}

void THtMetaCanvas::FillImage(const TRectF& R, THtImage* Image, float OriginDeltaX, float OriginDeltaY,
                              const TElementBackground& Background, float Opacity, float Radius) {
    if (!fList || !Image || DrawsItself(Image, fList)) return;
    auto* rec = new THtMetaFillImageRec();
    rec->OriginDeltaX = OriginDeltaX;
    rec->OriginDeltaY = OriginDeltaY;
    rec->Radius = Radius;
    // The record fills its own background object, since the caller's reference need not last until
    // the replay.
    rec->Background->Assign(Background);
    AddImageRec(rec, Image, R, Opacity);
}

// Filled and outlined ellipses share one record type. Only Brush is set here and only Pen in
// DrawEllipse, and Draw chooses by that.
void THtMetaCanvas::FillEllipse(const THtBrush* Brush, float x, float y, float w, float h) {
    if (!fList || !Brush) return;
    std::unique_ptr<THtMetaEllipseRec> rec(new THtMetaEllipseRec());
    rec->x = x;
    rec->y = y;
    rec->w = w;
    rec->h = h;
    rec->Brush = CloneOf(Brush);
    fList->Add(rec.release());
}

void THtMetaCanvas::DrawEllipse(const THtPen* Pen, float x, float y, float w, float h) {
    if (!fList || !Pen) return;
    std::unique_ptr<THtMetaEllipseRec> rec(new THtMetaEllipseRec());
    rec->x = x;
    rec->y = y;
    rec->w = w;
    rec->h = h;
    rec->Pen = CloneOf(Pen);
    fList->Add(rec.release());
}

namespace {

// Leaves both Brush and Pen empty. The caller must set one of them, or the record draws nothing.
std::unique_ptr<THtMetaRectRec> MakeRectRec(float x, float y, float w, float h) {
    std::unique_ptr<THtMetaRectRec> rec(new THtMetaRectRec());
    rec->x = x;
    rec->y = y;
    rec->w = w;
    rec->h = h;
    return rec;
}

std::unique_ptr<THtMetaRectRec> MakeRoundRectRec(const TRectF& R, float RadiusX, float RadiusY) {
    // The rectangle is kept as corner and size: Left 10, Top 20, Right 110, Bottom 70 become x 10,
    // y 20, w 100, h 50. Draw turns them back into a rectangle.
    auto rec = MakeRectRec(R.Left, R.Top, RWF(R), RHF(R));
    rec->rx = RadiusX;
    rec->ry = RadiusY;
    rec->Rounded = true;
    return rec;
}

}  // namespace

void THtMetaCanvas::FillRectangle(const THtBrush* Brush, float x, float y, float w, float h) {
    if (!fList || !Brush) return;
    auto rec = MakeRectRec(x, y, w, h);
    rec->Brush = CloneOf(Brush);
    fList->Add(rec.release());
}

void THtMetaCanvas::DrawRectangle(const THtPen* Pen, float x, float y, float w, float h) {
    if (!fList || !Pen) return;
    auto rec = MakeRectRec(x, y, w, h);
    rec->Pen = CloneOf(Pen);
    fList->Add(rec.release());
}

void THtMetaCanvas::RoundRect(const THtPen* Pen, const TRectF& R, float RadiusX, float RadiusY) {
    if (!fList || !Pen) return;
    auto rec = MakeRoundRectRec(R, RadiusX, RadiusY);
    rec->Pen = CloneOf(Pen);
    fList->Add(rec.release());
}

void THtMetaCanvas::FillRoundRect(const THtBrush* Brush, const TRectF& R, float RadiusX, float RadiusY) {
    if (!fList || !Brush) return;
    auto rec = MakeRoundRectRec(R, RadiusX, RadiusY);
    rec->Brush = CloneOf(Brush);
    fList->Add(rec.release());
}

void THtMetaCanvas::DrawString(const UString& s, const TRectF& R, THtFont* Font, int32_t AFirstChar, int32_t ALength,
                               bool RTL, bool Ellipsis) {
    if (!fList || !Font) return;
    // A negative length means up to the end, counted from a first character of 1. With 10
    // characters, a start at 4 gives 10 - 4 + 1 = 7, a start at 0 counts as 1 and gives 10, and a
    // start at 12 gives -1, raised to 0.
    if (ALength < 0) ALength = std::max<int32_t>(0, static_cast<int32_t>(s.size()) - std::max(AFirstChar, 1) + 1);
    // Text that would leave no mark is not recorded: no characters, zero opacity, or a zero alpha
    // in the top byte of the colour, as in 0x00FF0000.
    if (ALength == 0 || Font->Opacity == 0 || (Font->Color >> 24) == 0) return;
    UString text = Copy(s, AFirstChar, ALength);
    // A positive length with a start beyond the end of the text still yields nothing, which the
    // length test above does not catch.
    if (text.empty()) return;
    // No-break spaces become plain ones in the recorded copy. One code unit replaces another, so
    // the length stays the same and the caller's string is untouched.
    std::replace(text.begin(), text.end(), u'\u00A0', u' ');
    std::unique_ptr<THtMetaTextRec> rec(new THtMetaTextRec());
    rec->Text = std::move(text);
    rec->Font = KeepFont(Font);
    rec->RTL = RTL;
    rec->Ellipsis = Ellipsis;
    rec->R = R;
    // Colours and opacity are stored as they are now, because the font copy is shared and the
    // source font may be recoloured before the replay.
    rec->Color = Font->Color;
    rec->UnderlineColor = Font->TextDecorationColor;
    rec->Opacity = Font->Opacity;
    fList->Add(rec.release());
}

THtTextObject* THtMetaCanvas::CreateTextObject(const UString&, THtFont*, const TRectF&, int32_t, int32_t, bool, bool) {
    // There is no layout object on this canvas; text is recorded through DrawString instead.
    return nullptr;
}

void THtMetaCanvas::DrawLink(const TRectF& R, const UString& Href, bool IsAnchor) {
    if (!fList) return;
    auto* rec = new THtMetaLinkRec();
    rec->R = R;
    rec->HRef = Href;
    rec->IsAnchor = IsAnchor;
    fList->Add(rec);
}

void THtMetaCanvas::MatrixTransform(const THtMatrix* M, bool) {
    if (!fList || !M) return;
    std::unique_ptr<THtMetaMatrixRec> rec(new THtMetaMatrixRec());
    rec->M = CloneOf(M);
    fList->Add(rec.release());
}

void THtMetaCanvas::DrawShadow(const THtPath* Path, const THtShadowProps& Props) {
    if (!fList) return;
    auto* rec = new THtMetaShadowRec();
    // The shape is kept as path text, taken from the path's own records or from the copy beside a
    // native path, so the replay does not depend on the path's class.
    if (const THtCustomPath* copy = RecordedCopy(Path)) rec->PathData = copy->AsString();
    rec->Props = Props;
    fList->Add(rec);
}

}  // namespace qmt
