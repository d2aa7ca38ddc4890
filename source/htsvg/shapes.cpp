// The basic shapes: rectangles (rounded too), ellipses and circles, lines.
#include <cmath>
#include <numbers>
#include "htsvg/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htsvg_internal;

namespace {

// Half the stroke band a hit test accepts: at least 2 pixels either side of the outline.
float HitHalfWidth(const TSVGBaseElement* E) {
    // A 10-pixel stroke gives 5, a 1-pixel stroke is raised to 2, and no stroke gives 0, so only
    // the fill itself can then be hit.
    return E->HasStroke() ? std::max(E->SVGStyle()->StrokeWidthPx() / 2, 2.0f) : 0.0f;
}

// How far a stroke reaches past the shape's outline, for the visibility test.
float StrokeReach(const TSVGBaseElement* E) { return E->HasStroke() ? E->SVGStyle()->StrokeWidthPx() : 0.0f; }

// How far up and left of the box given the canvas class fills a rounded
// rectangle: paths that lay it on half-pixel edges (the base's) put it half a
// pixel off, exact ones (the device paths) not at all. Asked once per class.
float RoundRectShift(const THtCanvasClass* Cls) {
    // Remembers just the last class asked, per thread, so no lock is needed. Alternating between
    // two classes probes again at each change.
    thread_local const THtCanvasClass* asked = nullptr;
    thread_local float shift = 0.5f;
    if (Cls == asked) return shift;
    // Stored before the probe: a class whose probe throws keeps 0.5 and is not probed again while
    // it stays the current one.
    asked = Cls;
    shift = 0.5f;
    try {
        // Measures the shift instead of assuming it: a 10 by 10 rounded rectangle is laid at the
        // origin and its bounds show where the path really put it.
        std::unique_ptr<THtPath> probe(Cls->PathClass()->Create(false));
        probe->AddRoundRect(0, 0, 10, 10, 2, 2);
        TRectF b;
        probe->GetBounds(b, nullptr);
        // Bounds that start at -0.5 give a shift of 0.5, bounds that start at 0 give none.
        shift = -b.Left;
    } catch (const Exception&) {
        // A class without paths of its own keeps the base's half pixel.
    }
    return shift;
}

}  // namespace

// --- TSVGRectElement

const THtmlNodeClass& TSVGRectElement::StaticClass() {
    // Built on the first call, and the parent's class object is built as its argument, so the
    // parent exists first whatever order the source files are initialised in.
    static const THtmlNodeClassOf<TSVGRectElement> cls("TSVGRectElement", &TSVGBaseElement::StaticClass());
    return cls;
}
const THtNodeClass* TSVGRectElement::ClassType() const { return &StaticClass(); }

void TSVGRectElement::ParseAttribute(const UString& Param, const UString& Value) {
    TSVGBaseElement::ParseAttribute(Param, Value);
    if (Param == u"rx") {
        // Unlike the position and size, the radii stay in the element and not in its style. The
        // flag tells a given 0 from a missing attribute, which Radii treats differently.
        fRX = LayoutSize(iStrtoFloat(Value));
        fHasRX = true;
    } else if (Param == u"ry") {
        fRY = LayoutSize(iStrtoFloat(Value));
        fHasRY = true;
    }
}

// A missing radius takes the value of the other one: rx 4 alone gives 4 and 4, while rx 4 with ry
// 0 gives 4 and 0. Negative values pass through, because ShapeBounds needs them to reject the
// shape.
void TSVGRectElement::Radii(float& RX, float& RY) const {
    RX = fHasRX ? fRX : fHasRY ? fRY : 0;
    RY = fHasRY ? fRY : fHasRX ? fRX : 0;
}

// R is filled in even when the result is false because of a bad size or radius; only a missing
// style leaves it untouched.
bool TSVGRectElement::ShapeBounds(TRectF& R) const {
    if (!fStyle) return false;
    const TBaseElementStyle& S = *fStyle;
    const float x = float(LayoutPx(S.Left)), y = float(LayoutPx(S.Top));
    const float w = float(LayoutPx(S.Width)), h = float(LayoutPx(S.Height));
    float rx = 0, ry = 0;
    Radii(rx, ry);
    R = TRectF{x, y, LayoutSize(double(x) + w), LayoutSize(double(y) + h)};
    // A negative or empty size or a negative radius disables the rectangle.
    return w > 0 && h > 0 && rx >= 0 && ry >= 0;
}

void TSVGRectElement::DrawInline(TFlow* Flow, int32_t ZIndex) {
    // Set ahead of the early returns, so the flag is there even when nothing gets painted in this
    // pass.
    Flags.Include(efCompletelyDrawn);
    THtCanvas* G = CanvasOf(Document);
    if (!G || !PaintsIn(ZIndex)) return;
    TSVGBaseElement::DrawInline(Flow, ZIndex);
    // ShapeBounds writes straight into fShapeRect, so the member is refreshed before the view
    // test. The test uses the grown rectangle because a stroke can be visible while the shape
    // itself lies just outside the view.
    if (!ShapeBounds(fShapeRect) || !RectInView(Grown(fShapeRect, StrokeReach(this)))) return;
    const bool clipped = BeginClip();
    // Runs on leaving the function, exceptions included, and so pairs each BeginClip with an
    // EndClip.
    auto unclip = Finally([this, clipped] { EndClip(clipped); });
    std::unique_ptr<THtPen> pen;
    const TRectF& r = fShapeRect;
    CheckBrush(fBrush);
    // The top byte of the colour is its alpha: a solid 0x00FF0000 paints nothing and is dropped.
    // Other brush kinds are kept without looking at Color().
    const THtBrush* brush = fBrush && (fBrush->Kind != hbSolid || (fBrush->Color() >> 24) != 0) ? fBrush.get() : nullptr;
    // The second argument is the length of the outline with straight edges: 30 by 20 gives 100.
    CheckPen(pen, 2.0 * (double(r.Width()) + r.Height()));
    float rx = 0, ry = 0;
    Radii(rx, ry);
    // A radius can take up at most half its side: rx 8 on a width of 10 becomes 5, where the two
    // corner arcs meet.
    rx = std::min(rx, r.Width() / 2);
    ry = std::min(ry, r.Height() / 2);
    // The canvas strokes outlines inside the rectangle it is given, as borders
    // are; an SVG stroke is centred on the shape's edge.
    const float half = pen ? pen->Width() / 2 : 0;
    // With a left edge at 10 and a 4-pixel stroke, the outline starts at 8 and the inside stroke
    // covers 8 to 12, centred on 10. The corner radii below grow by the same half, so that the
    // middle of the stroke keeps the shape's own radius.
    const TRectF outline = Grown(r, half);
    if (rx > 0 && ry > 0) {
        if (brush) {
            // Moving the rectangle right and down by the measured shift cancels the offset of the
            // class's paths, so the fill lines up with the stroke.
            const float shift = RoundRectShift(G->ClassType());
            G->FillRoundRect(brush, Moved(r, shift, shift), rx, ry);
        }
        if (pen) G->RoundRect(pen.get(), outline, rx + half, ry + half);
    } else {
        // A zero in either radius means square corners. Here too the fill goes first, so the
        // stroke's inner half stays visible on top of it.
        if (brush) G->FillRectangle(brush, r.Left, r.Top, r.Width(), r.Height());
        if (pen) G->DrawRectangle(pen.get(), outline.Left, outline.Top, outline.Width(), outline.Height());
    }
}

void TSVGRectElement::CanvasClassChanged() {
    // The brush was made for the old canvas class; DrawInline calls CheckBrush again before it
    // uses one. The pen is local to DrawInline, so there is none to drop.
    fBrush.reset();
    TSVGBaseElement::CanvasClassChanged();
}

bool TSVGRectElement::HitTest(float X, float Y, bool SelfOnly, bool Outside) {
    (void)SelfOnly;
    TRectF r;
    // The bounds are in user space, so the point must go through ToUserSpace before it is compared
    // with them.
    if (Unhittable(X, Y, Outside) || !ShapeBounds(r) || !ToUserSpace(X, Y)) return false;
    const float w = HitHalfWidth(this);
    // For a shape from 0 to 100 with a 10-pixel stroke, w is 5: the outer box runs from -5 to 105
    // and, without a fill, the hole from 5 to 95. A point at 3 hits, one at 50 does not. With
    // neither fill nor stroke the hole equals the box and nothing hits.
    r = Grown(r, w);
    bool hit = Inside(r, X, Y);
    // Without a fill only the stroke band answers.
    if (hit && !HasFill()) hit = !Inside(Grown(r, -2 * w), X, Y);
    return hit;
}

// --- TSVGEllipseElement

const THtmlNodeClass& TSVGEllipseElement::StaticClass() {
    static const THtmlNodeClassOf<TSVGEllipseElement> cls("TSVGEllipseElement", &TSVGBaseElement::StaticClass());
    return cls;
}
const THtNodeClass* TSVGEllipseElement::ClassType() const { return &StaticClass(); }

// The geometry is stored as style properties: left and top hold the centre, width and height hold
// the radii, not the diameters. Code that reads these properties here has to keep that in mind.
void TSVGEllipseElement::ParseAttribute(const UString& Param, const UString& Value) {
    TSVGBaseElement::ParseAttribute(Param, Value);
    if (Param == u"cx")
        AddPresentation(this, u"left", Value);
    else if (Param == u"cy")
        AddPresentation(this, u"top", Value);
    else if (Param == u"rx")
        AddPresentation(this, u"width", Value);
    else if (Param == u"ry")
        AddPresentation(this, u"height", Value);
}

// Copies the radii from the style before each use, so style changes are picked up. Without a style
// both become 0; negative values are kept for the callers to judge.
void TSVGEllipseElement::ReadRadii() {
    fRX = fStyle ? LayoutFPx(fStyle->Width) : 0;
    fRY = fStyle ? LayoutFPx(fStyle->Height) : 0;
}

void TSVGEllipseElement::CalcBoxes(TFlow* Flow) {
    if (!fStyle) return;
    ReadRadii();
    // The content size is the full diameter in whole pixels, with a negative radius counted as 0:
    // a radius of 7.3 gives 14.6, rounded to 15. OuterRect below uses the unrounded radii.
    ContentWidth = float(Round(2.0 * std::max(fRX, 0.0f)));
    ContentHeight = float(Round(2.0 * std::max(fRY, 0.0f)));
    const float cx = LayoutFPx(fStyle->Left), cy = LayoutFPx(fStyle->Top);
    OuterRect = TRectF{cx - fRX, cy - fRY, cx + fRX, cy + fRY};
    // Works from the OuterRect just set, so it has to follow that assignment.
    CalcRects();
    TSVGBaseElement::CalcBoxes(Flow);
}

void TSVGEllipseElement::DrawInline(TFlow* Flow, int32_t ZIndex) {
    (void)Flow;
    THtCanvas* G = CanvasOf(Document);
    if (!G || !PaintsIn(ZIndex)) return;
    // The check after this is written as a negated "greater than", so a NaN radius is turned away
    // as well.
    ReadRadii();
    // A radius of zero or less disables the shape.
    if (!(fRX > 0 && fRY > 0)) return;
    // fStyle can be used without a check: a missing style gave radii of 0, and the function has
    // already returned.
    const float cx = float(LayoutPx(fStyle->Left)), cy = float(LayoutPx(fStyle->Top));
    fShapeRect = TRectF{cx - fRX, cy - fRY, cx + fRX, cy + fRY};
    if (!RectInView(Grown(fShapeRect, StrokeReach(this)))) return;
    const bool clipped = BeginClip();
    auto unclip = Finally([this, clipped] { EndClip(clipped); });
    const TSVGElement* svg = SVGContainer();
    // Crisp edges are asked for on the svg element, not on the shape. The guard below turns
    // smoothing back on, and being declared after the clip guard it runs before the clip ends.
    const bool crisp = svg && svg->ShapeRendering == srCrispEdges;
    if (crisp) G->SetSmoothingMode(false);
    auto smooth = Finally([G, crisp] {
        if (crisp) G->SetSmoothingMode(true);
    });
    const TRectF& r = fShapeRect;
    CheckBrush(fBrush);
    if (fBrush && (fBrush->Kind != hbSolid || (fBrush->Color() >> 24) != 0))
        G->FillEllipse(fBrush.get(), r.Left, r.Top, r.Width(), r.Height());
    const double a = fRX, b = fRY;
    // A close approximation of the ellipse's perimeter, exact for circles: with both radii 10 it
    // is pi * (60 - 40), about 62.8.
    const double perimeter = std::numbers::pi * (3 * (a + b) - std::sqrt((3 * a + b) * (a + 3 * b)));
    CheckPen(fPen, perimeter);
    if (!fPen) return;
    if (fPen->Dashes.empty())
        G->DrawEllipse(fPen.get(), r.Left, r.Top, r.Width(), r.Height());
    else
        G->DrawArc(fPen.get(), r.Left, r.Top, r.Width(), r.Height(), 0, 359);
}

void TSVGEllipseElement::CanvasClassChanged() {
    fBrush.reset();
    // Here the pen is a member kept between paints, so it has to go along with the brush.
    fPen.reset();
    TSVGBaseElement::CanvasClassChanged();
}

bool TSVGEllipseElement::HitTest(float X, float Y, bool SelfOnly, bool Outside) {
    (void)SelfOnly;
    if (Unhittable(X, Y, Outside) || !ToUserSpace(X, Y)) return false;
    ReadRadii();
    const float rx = fRX, ry = fRY;
    // A negative radius cannot be hit; a zero radius goes on to the box test.
    if (rx < 0 || ry < 0) return false;
    const float cx = float(LayoutPx(fStyle->Left)), cy = float(LayoutPx(fStyle->Top));
    const float w = HitHalfWidth(this);
    const bool inBox = Inside(TRectF{cx - rx - w, cy - ry - w, cx + rx + w, cy + ry + w}, X, Y);
    if (!inBox) return false;
    constexpr float eps = 0.00001f;
    // Has to come before the lambda is used, since with a band of 0 it would divide by a zero
    // radius.
    if (rx <= eps || ry <= eps) return true;
    auto within = [&](double RX, double RY) {
        // Scales the ellipse to a unit circle: for radii 10 and 5, the offset (6, 4) gives 0.36 +
        // 0.64 = 1, just on the edge and counted as inside.
        const double dx = (X - cx) / RX, dy = (Y - cy) / RY;
        return dx * dx + dy * dy <= 1;
    };
    if (HasFill()) return within(rx + w, ry + w);
    if (!HasStroke()) return true;
    if (!within(rx + w, ry + w)) return false;
    // Radii of 20 with a 10-pixel stroke answer between 15 and 25. When the band is as wide as a
    // radius there is no hole left, and the first two tests avoid an inner ellipse of zero or
    // negative size.
    return w + eps >= rx || w + eps >= ry || !within(rx - w, ry - w);
}

// --- TSVGCircleElement

const THtmlNodeClass& TSVGCircleElement::StaticClass() {
    static const THtmlNodeClassOf<TSVGCircleElement> cls("TSVGCircleElement", &TSVGEllipseElement::StaticClass());
    return cls;
}
const THtNodeClass* TSVGCircleElement::ClassType() const { return &StaticClass(); }

void TSVGCircleElement::ParseAttribute(const UString& Param, const UString& Value) {
    TSVGEllipseElement::ParseAttribute(Param, Value);
    if (Param == u"r") {
        // One value feeds both radii, and everything else, drawing and hit testing included, is
        // the ellipse's code.
        AddPresentation(this, u"width", Value);
        AddPresentation(this, u"height", Value);
    }
}

// --- TSVGLineElement

const THtmlNodeClass& TSVGLineElement::StaticClass() {
    static const THtmlNodeClassOf<TSVGLineElement> cls("TSVGLineElement", &TSVGBaseElement::StaticClass());
    return cls;
}
const THtNodeClass* TSVGLineElement::ClassType() const { return &StaticClass(); }

void TSVGLineElement::ParseAttribute(const UString& Param, const UString& Value) {
    // The second end point goes into right and bottom as plain coordinates, not as distances from
    // the far edges.
    TSVGBaseElement::ParseAttribute(Param, Value);
    if (Param == u"x1")
        AddPresentation(this, u"left", Value);
    else if (Param == u"y1")
        AddPresentation(this, u"top", Value);
    else if (Param == u"x2")
        AddPresentation(this, u"right", Value);
    else if (Param == u"y2")
        AddPresentation(this, u"bottom", Value);
}

// Needs fStyle to be set. The points come out in the order given, so X1 may be greater than X2.
void TSVGLineElement::EndPoints(float& X1, float& Y1, float& X2, float& Y2) const {
    const TBaseElementStyle& S = *fStyle;
    X1 = float(LayoutPx(S.Left));
    Y1 = float(LayoutPx(S.Top));
    X2 = float(LayoutPx(S.Right));
    Y2 = float(LayoutPx(S.Bottom));
}

void TSVGLineElement::DrawInline(TFlow* Flow, int32_t ZIndex) {
    Flags.Include(efCompletelyDrawn);
    THtCanvas* G = CanvasOf(Document);
    if (!G || !PaintsIn(ZIndex)) return;
    TSVGBaseElement::DrawInline(Flow, ZIndex);
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    EndPoints(x1, y1, x2, y2);
    // Sorted, because the end points may run in either direction. A horizontal line has a height
    // of 0 here; growing it by the stroke in the view test gives it an extent.
    fShapeRect = TRectF{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    std::unique_ptr<THtPen> pen;
    CheckPen(pen, std::hypot(double(x2) - x1, double(y2) - y1));
    if (!pen || !RectInView(Grown(fShapeRect, StrokeReach(this)))) return;
    const bool clipped = BeginClip();
    auto unclip = Finally([this, clipped] { EndClip(clipped); });
    G->DrawLine(pen.get(), x1, y1, x2, y2);
}

bool TSVGLineElement::HitTest(float X, float Y, bool SelfOnly, bool Outside) {
    (void)SelfOnly;
    if (Unhittable(X, Y, Outside) || !ToUserSpace(X, Y)) return false;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    EndPoints(x1, y1, x2, y2);
    // At least 4 pixels, so thin lines can still be picked. For flat lines it is the least size of
    // the box, for slanted ones the limit on the distance from the line.
    const double t = std::max(HasStroke() ? double(SVGStyle()->StrokeWidthPx()) : 0.0, 4.0);
    TRectF box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    // Must be worked out before the box is widened. A line from (0, 0) to (100, 2) is not slanted,
    // and its widened box is precise enough.
    const bool slanted = box.Width() > t && box.Height() > t;
    // Widened by a pixel on each side at a time until the tolerance fits.
    auto widen = [t](float& Low, float& High) {
        const double short_ = t - (double(High) - Low);
        if (short_ <= 0) return;
        // Rounded up to whole pixels: a side of length 0 at 5 with a tolerance of 5 is short by 5,
        // so it moves 3 each way and becomes 2 to 8.
        const float steps = float(std::ceil(short_ / 2));
        Low -= steps;
        High += steps;
    };
    widen(box.Left, box.Right);
    widen(box.Top, box.Bottom);
    // Also limits slanted lines to their ends, because the distance below is to the endless line
    // through both points.
    if (!Inside(box, X, Y)) return false;
    if (!slanted) return true;
    const double dx = double(x2) - x1, dy = double(y2) - y1;
    // The cross product over the length: for a line from (0, 0) to (30, 40), the point (10, 0) is
    // 400 / 50 = 8 away. The length cannot be 0, as a slanted line spans more than 4 pixels both
    // ways.
    const double distance = std::fabs(dy * (X - x1) - dx * (Y - y1)) / std::hypot(dx, dy);
    return distance < t;
}

}  // namespace qmt
