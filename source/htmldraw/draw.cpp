// Painting of one element per z pass: block and inline boxes, the content of
// its own flow, list markers, transforms, visibility tests and link areas.
#include <cmath>
#include <optional>
#include "htmldraw.h"
#include "htmldraw/internal.h"
#include "rtl/rtlmath.h"

namespace qmt {

using namespace qmt::rtl;

// The parents are taken by class, not by a cast across modules: the walk
// runs for every box that asks whether it is in view.
const THtMatrix* HtJointMatrix(const TElement* E) {
    const THtDocument* D = E->Document;
    const uint64_t stamp = D ? D->OriginStamp : 0;
    auto known = [&](const TElement* e) {
        return stamp != 0 && e->fNearestJointStamp == stamp && e->fNearestJointCount == D->fJointChanges;
    };
    const THtMatrix* found = nullptr;
    const TElement* e = E;
    for (; e; e = AsElement(e->Parent())) {
        if (known(e)) {
            found = e->fNearestJoint;
            break;
        }
        if (e->MJoint) {
            found = e->MJoint.get();
            break;
        }
    }
    if (stamp != 0)
        for (const TElement* m = E; m && m != e; m = AsElement(m->Parent())) {
            m->fNearestJoint = found;
            m->fNearestJointStamp = stamp;
            m->fNearestJointCount = D->fJointChanges;
        }
    return found;
}

namespace {

// Whether a transform matrix can be drawn through: a finite and invertible one.
bool Drawable(const THtMatrix* M) {
    THtMatrixData d;
    M->GetMatrixData(d);
    for (float v : {d.m11, d.m12, d.m21, d.m22, d.m31, d.m32})
        if (!std::isfinite(v)) return false;
    const double det = double(d.m11) * d.m22 - double(d.m12) * d.m21;
    return std::isfinite(det) && det != 0;
}

// The later passes (of Later) in which box E, painted in pass Z of the paint
// Paint, has anything to do. A box of no class of its own, neither clipped
// nor transformed, paints in them only its own background, border and
// marker (in the pass of its z-index) and the listed blocks of its flow, or
// nothing of its flow when that is out of view; any other box may paint in
// every pass its subtree paints in.
uint64_t LaterPassesOf(const TElement* E, uint64_t Paint, int32_t Z, uint64_t Later) {
    const THtDocument* D = E->Document;
    const uint64_t all = D && D->fPaintZStamp == D->fGeometryStamp ? E->fPaintZMask & Later : Later;
    const TFlowPaintState* s = E->SelfFlow ? E->SelfFlow->fPaintState.get() : nullptr;
    const TElementStyle* style = E->Style();
    if (!s || s->OriginStamp != Paint || !style || E->M || !IsExactly<TElement>(E)) return all;
    const TDisplayStyle d = style->Display();
    if (d == dsInline || d == dsTable || d == dsInlineTable || d == dsTableRow || d == dsTableCell ||
        style->OverflowX != eoVisible || style->OverflowY != eoVisible)
        return all;
    const uint64_t own = HtZBit(ZIndexOf(E)) & Later;
    if (!s->Shows) return own;
    if (!s->LaterListed || s->LaterZ != Z) return all;
    return own | s->LaterPasses;
}

}  // namespace

// --- Passes

void HtUpdatePaintIndex(THtDocument* D) {
    if (!D || D->fPaintZStamp == D->fGeometryStamp) return;
    // Children first, each node looked at once: an element's mask joins its
    // parent's when its own children are done. A work list, as trees built
    // through the API may nest deeply. A node with nothing below it (every
    // text, many other boxes) is done where its parent's walk meets it; the
    // walk of a parent goes on over its children until one has children.
    struct TFrame {
        TElement* E;
        void* const* Children;  // read straight from the child list: every node of the document passes here
        int32_t Count, Next;    // the children, then Before (at Count) and After
        uint64_t Mask;
    };
    auto frame = [](TElement* E) {
        const THtNodeList* children = E->ChildNodeList();
        return TFrame{E, children ? children->List() : nullptr, E->Count(), 0, HtZBit(ZIndexOf(E))};
    };
    std::vector<TFrame> pending{frame(D)};
    while (!pending.empty()) {
        TFrame& f = pending.back();
        // Kept apart from the frame while its children are walked: the masks
        // written on the way could alias it.
        uint64_t mask = f.Mask;
        int32_t next = f.Next;
        TElement* opened = nullptr;
        while (next <= f.Count + 1) {
            const int32_t i = next++;
            THtNode* node = i < f.Count    ? static_cast<THtNode*>(f.Children[i])
                            : i == f.Count ? static_cast<THtNode*>(f.E->Before)
                                           : f.E->After;
            TElement* c = AsElement(node);
            if (!c) continue;
            if ((c->Count() == 0 && !c->Before && !c->After) || c->IsText()) {
                const uint64_t own = HtZBit(ZIndexOf(c));
                c->fPaintZMask = own;
                mask |= own;
                continue;
            }
            opened = c;
            break;
        }
        f.Mask = mask;
        f.Next = next;
        if (opened) {
            pending.push_back(frame(opened));
            continue;
        }
        f.E->fPaintZMask = mask;
        pending.pop_back();
        if (!pending.empty()) pending.back().Mask |= mask;
    }
    D->fPaintZStamp = D->fGeometryStamp;
}

// --- Visibility

bool TElement::RectInView(const TRectF& R) {
    if (!Document || !Document->Surface) return true;
    // Untransformed boxes are tested by the surface, which knows the scene's origin;
    // transformed ones after their joint matrix took them to the device.
    if (const THtMatrix* m = HtJointMatrix(this)) return Document->Surface->TBaseSurface::InView(m->TransformRect(R));
    return Document->Surface->InView(R);
}

bool TElement::InView() {
    THtDocument* D = Document;
    if (!D || !fStyle) return true;
    if (this == D->Body()) return true;
    const float sx = GetSurfaceLeft(), sy = GetSurfaceTop();
    if (DisplayOf(this) != dsInline) {
        TRectF r = Moved(BorderRect, sx, sy);
        if (!fStyle->NoShadow()) {
            const TElementShadow* s = fStyle->BoxShadow;
            const float grow = std::max(std::fabs(LayoutFPx(s->HOffset)), std::fabs(LayoutFPx(s->VOffset))) +
                               LayoutFPx(s->Blur);
            r = TRectF{r.Left - grow, r.Top - grow, r.Right + grow, r.Bottom + grow};
        }
        return RectInView(r);
    }
    if (LineBlocks.Count() == 0) return RectInView(Moved(Rects(0), sx, sy));
    TRectF r = Moved(Rects(0), sx, sy);
    if (EndLine() != StartLine()) {
        // From the line the box opens on to the one it closes on.
        const TRectF r2 = Moved(Rects(EndLine() - StartLine()), sx, sy);
        r = TRectF{std::min(r.Left, r2.Left), std::min(r.Top, r2.Top), std::max(r.Right, r2.Right),
                   std::max(r.Bottom, r2.Bottom)};
        if (Container) {
            const float cl = Container->GetSurfaceLeft() + Container->OuterRect.Left;
            r.Left = cl;
            r.Right = cl + Container->CalcWidth();
        }
    }
    return RectInView(r);
}

// --- Transforms

void TElement::GetParentJointMatrix() {
    const THtMatrix* base = nullptr;
    for (const TElement* e = GetParentElement(); e && !base; e = e->GetParentElement())
        if (e->MJoint) base = e->MJoint.get();
    const THtCanvas* G = CanvasOf(Document);
    if (!base && G && G->RootMatrix) base = G->RootMatrix.get();
    SetJointMatrix(base ? base->Clone() : Document->CanvasClass()->MatrixClass()->Create(1, 0, 0, 1, 0, 0));
}

void TElement::SetJointMatrix(THtMatrix* Value) {
    if (!Value && !MJoint) return;
    MJoint.reset(Value);
    if (Document) ++Document->fJointChanges;
}

bool TElement::ApplyTransform() {
    // Most boxes have no transform and no matrix left to drop.
    const TTransform* t = fStyle ? fStyle->Transform : nullptr;
    if (!M && !MJoint && (!t || t->Items.empty())) return true;
    // Whatever hides the element leaves no matrix behind.
    auto hide = [this] {
        M.reset();
        SetJointMatrix(nullptr);
        return false;
    };
    if (!CalcTransformMatrix()) return hide();
    if (!M || M->IsIdentity()) {
        M.reset();
        SetJointMatrix(nullptr);
        return true;
    }
    // A singular or broken matrix flattens the element away, as a zero scale does.
    if (!Drawable(M.get())) return hide();
    GetParentJointMatrix();
    MJoint->Multiply(M.get());
    if (THtCanvas* G = CanvasOf(Document)) {
        G->SaveState();
        try {
            G->MatrixTransform(M.get(), true);
        } catch (...) {
            G->RestoreState();
            throw;
        }
    }
    return true;
}

void TElement::ResetTransform() {
    if (M && !M->IsIdentity())
        if (THtCanvas* G = CanvasOf(Document)) G->RestoreState();
}

void TElement::GetTransformOrigin(float& X, float& Y) {
    TTransform* t = fStyle ? fStyle->Transform : nullptr;
    const float w = BorderRect.Width(), h = BorderRect.Height();
    float ox = w / 2, oy = h / 2;
    if (t) {
        auto axis = [](TMeasure& M, float Size) {
            if (M.GetAuto()) return Size / 2;
            return M.MUnit() == muPercent ? M.Value() * Size / 100 : LayoutFPx(M);
        };
        ox = axis(t->OriginX, w);
        oy = axis(t->OriginY, h);
    }
    X = GetSurfaceLeft() + BorderRect.Left + ox;
    Y = GetSurfaceTop() + BorderRect.Top + oy;
}

// --- Per pass

void TElement::DrawLineBlock(TFlow* Flow, THtLineBlock* LB, int32_t ZIndex) {
    if (DisplayOf(this) != dsInline || LB == FirstRun()) Draw(Flow, ZIndex);
}

void TElement::Draw(TFlow* Flow, int32_t ZIndex) {
    THtDocument* D = Document;
    if (!D || !fStyle) return;
    // A subtree with nothing in this pass is passed over whole.
    if (!D->Paged && !HtPaintsInPass(this, ZIndex)) return;
    if (D->Paged && !Flags.Contains(efDrawn)) DrawAnchor();
    Flags.Include(efDrawn);
    BeforeDocumentPaint();
    if (fStyle->Visibility != cvVisible || (PositionOf(this) == epRunning && !D->Paged)) {
        if (SelfFlow) SelfFlow->LastBlocktoPrint = SelfFlow->FirstNonPrintedBlock;
        return;
    }
    const TDisplayStyle d = fStyle->Display();
    const bool transformed = d != dsInline || IsReplacedElement();
    if (transformed && !ApplyTransform()) return;
    auto reset = Finally([this, transformed] {
        if (transformed) ResetTransform();
    });
    if (D->Paged && StartPage == -1) StartPage = D->Page;
    if (d == dsInline) {
        if (ZIndexOf(this) == ZIndex) DrawInline(Flow, ZIndex);
    } else if (d == dsTable || d == dsInlineTable)
        DrawTable(Flow, ZIndex);
    else
        DrawBlock(Flow, ZIndex);
}

void TElement::DrawBlock(TFlow* Flow, int32_t ZIndex) {
    THtDocument* D = Document;
    THtCanvas* G = CanvasOf(D);
    if (!G || !fStyle) return;
    const TDisplayStyle d = fStyle->Display();
    // Whether the box paints anything of its own around its content: most
    // boxes have nothing, and are not asked whether they are in view.
    const bool hasOwn = Flags.Contains(efHasBackground) || Flags.Contains(efHasBorder) || !fStyle->NoShadow() ||
                        Flags.Contains(efDesignerSelected) || (d == dsTableCell && D->DesignerGrid) ||
                        InSelectedColumn();
    const bool own = hasOwn && ZIndexOf(this) == ZIndex &&
                     (Flags.Contains(efDesignerSelected) || d == dsTableRow || InView());
    const bool clipped = fStyle->OverflowX != eoVisible || fStyle->OverflowY != eoVisible;
    const bool collapsed = !D->Paged && clipped && BorderRect.Height() == 0;
    const bool cellOrRow = d == dsTableRow || d == dsTableCell;
    if (own && !collapsed && !cellOrRow) {
        if (!fStyle->NoShadow()) DrawShadow();
        if (Flags.Contains(efHasBackground)) FillBackground();
    }
    if (!collapsed) {
        bool saved = false;
        auto restore = Finally([G, &saved] {
            if (saved) G->RestoreState();
        });
        if (clipped) {
            TRectF c = Moved(InnerRect(), GetSurfaceLeft(), GetSurfaceTop());
            if (fStyle->OverflowX == eoVisible) c.Left = -1000000, c.Right = 1000000;
            if (fStyle->OverflowY == eoVisible) c.Top = -1000000, c.Bottom = 1000000;
            if (D->Paged && !IsFirstPage()) c.Top = 0;
            c = TRectF{float(Round(c.Left - 1)), float(Round(c.Top - 1)), float(Round(c.Right + 1)),
                       float(Round(c.Bottom + 1))};
            G->SaveState();
            saved = true;
            G->IntersectClip(c);
        }
        DrawInnerElements(Flow, ZIndex);
    }
    if (own) {
        if (Flags.Contains(efHasBorder)) DrawBorder();
        if (Flags.Contains(efHasBackground)) BlurBackground();
        if (Flags.Contains(efDesignerSelected) || InSelectedColumn())
            DrawDesignerSelection();
        else if (d == dsTableCell && D->DesignerGrid &&
                 (!fStyle->BorderObject() || fStyle->BorderObject()->B[0].LineStyle == lsNone))
            DrawDesignerBorder();
    }
}

void TElement::DrawInline(TFlow* Flow, int32_t ZIndex) {
    if (Flags.Contains(efHasBackground)) FillBackground();
    if (Flags.Contains(efHasBorder)) DrawBorder();
    if (IsReplacedElement()) DrawInnerElements(Flow, ZIndex);
    if (Flags.Contains(efDesignerSelected)) DrawDesignerSelection();
    if (CurrentPC().Contains(pcLink)) DrawLinks();
}

// Whether the content meets the view, its drawing origin and, unless paged,
// the visible band (in the canvas's coordinates) with the stretches of a long
// flow's chain in it.
void TElement::FindFlowPaint(TFlow& F, TFlowPaintState& S) {
    THtDocument* D = Document;
    THtCanvas* G = CanvasOf(D);
    const TDisplayStyle d = fStyle->Display();
    const float sx = GetSurfaceLeft(), sy = GetSurfaceTop();
    S.Shows = false;
    S.Band = S.Bisected = false;
    if (d != dsTableRow && d != dsTableRowGroup) {
        TRectF area = Moved(F.ContentRect, sx + OuterRect.Left, sy + OuterRect.Top);
        bool bounded = true;
        if (Flags.Contains(efHasOutOfFlowElements)) {
            // Positioned boxes may lie anywhere across, and as far down as they reach.
            float top = 0, bottom = 0;
            bounded = HtOutOfFlowReach(this, top, bottom);
            area = TRectF{-1000000, std::min(area.Top, sy + top), 1000000, std::max(area.Bottom, sy + bottom)};
        }
        if (bounded && !RectInView(area)) return;
    }
    S.Shows = true;
    S.X = sx + InnerLeft();
    S.Y = sy + OuterRect.Top + TopDelta + VDelta;
    if (fOverflow) {
        S.X -= float(fOverflow->HOffset());
        S.Y -= float(fOverflow->VOffset());
    }
    if (D->Paged || !D->Surface) return;
    // The reaches of the boxes of the band are measured from the flow's origin.
    F.fX = S.X;
    F.fY = S.Y;
    // Only what meets the visible band is painted; long flows find its lines by bisection.
    const TRect& clip = D->Surface->ClipRect;
    const TRectF device{float(clip.Left), float(clip.Top), float(clip.Right), float(clip.Bottom)};
    TRectF c{device.Left - G->RootOffset.X, device.Top - G->RootOffset.Y, device.Right - G->RootOffset.X,
             device.Bottom - G->RootOffset.Y};
    if (const THtMatrix* m = HtJointMatrix(this)) {
        std::unique_ptr<THtMatrix> inv(m->Clone());
        if (inv->Inverse()) c = inv->TransformRect(device);
    }
    S.Band = true;
    S.BandTop = c.Top;
    S.BandBottom = c.Bottom;
    // Only the lines in the band and the boxes that reach into it are walked;
    // a short flow is walked whole, without a list of stretches. A flow of
    // few lines much taller than the band is long too: its lines may hold
    // boxes as tall as the document, one after another.
    const int32_t lines = F.LineCount();
    bool tall = false;
    if (lines > 1 && lines <= 10) {
        const TLineInfo& last = *F.GetLine(lines - 1);
        const float height = last.Y + float(last.TopMargin) + last.Height + float(last.BottomMargin) - F.GetLine(0)->Y;
        tall = height > 4 * (S.BandBottom - S.BandTop);
    }
    S.Bisected = (lines > 10 || tall) && HtBandRanges(F, S.BandTop - S.Y, S.BandBottom - S.Y, S.Ranges);
}

void TElement::DrawInnerElements(TFlow* Flow, int32_t ZIndex) {
    (void)Flow;
    THtDocument* D = Document;
    THtCanvas* G = CanvasOf(D);
    TFlow* F = SelfFlow.get();
    if (!G || !F || !fStyle) return;
    const TDisplayStyle d = fStyle->Display();
    if (d == dsListItem && ZIndexOf(this) == ZIndex) DrawListItemMark();
    // Every z pass of a paint sees the same origins, clip and matrices: the
    // first finds where the flow paints, the later ones take that.
    const uint64_t paint = D->Paged ? 0 : D->OriginStamp;
    // Made only for a paint that keeps nothing: it holds vectors.
    std::optional<TFlowPaintState> unkept;
    TFlowPaintState* S;
    if (paint != 0) {
        if (!F->fPaintState) F->fPaintState = std::make_unique<TFlowPaintState>();
        S = F->fPaintState.get();
    } else
        S = &unkept.emplace();
    const bool fresh = paint != 0 && S->OriginStamp != paint;
    if (paint == 0 || fresh) {
        FindFlowPaint(*F, *S);
        S->OriginStamp = paint;
    }
    if (!S->Shows) return;
    // Words are checked once per layout, when the marks are to be shown.
    if (D->SpellChecking && !Flags.Contains(efSpellChecked)) ProcessSpellcheck();
    F->fX = S->X;
    F->fY = S->Y;
    const THtCanvasFlags flags = D->CanvasClass()->GetFlags();
    const bool runs = flags.Contains(hcfSupportsTextLayouts) || flags.Contains(hcfSupportsSimpleLayouts);
    // The alignment climbs the parents: asked only where text runs are made.
    const bool justified = runs && fStyle->Align() == thJustify;
    if (D->Paged) {
        if (F->FirstBlocktoPrint == F->LastBlocktoPrint) return;
        if (CurrentPC().Contains(pcLink)) DrawLinks();
        // The next page starts at the first box that goes on over this page,
        // else after what this page shows.
        THtLineBlock* rest = nullptr;
        auto account = [&rest](THtLineBlock* B) {
            const TElement* e = B->E;
            if (!rest && e && e->SelfFlow && !e->Flags.Contains(efCompletelyDrawn) &&
                PositionOf(e) != epAbsolute && PositionOf(e) != epRunning)
                rest = B;
        };
        for (THtLineBlock* b = F->FirstBlocktoPrint; b && b != F->LastBlocktoPrint; b = b->NextBlock()) {
            account(b);
            if (b->Flags.Contains(trfHidden) || b->Flags.Contains(trfInlineEnd) || !b->E ||
                PositionOf(b->E) == epRunning)
                continue;
            if (runs && b->IsText()) {
                THtLineBlock* last = HtDrawTextRun(*F, b, F->LastBlocktoPrint, ZIndex, justified);
                while (b != last) account(b = b->NextBlock());
            } else
                b->E->DrawLineBlock(F, b, ZIndex);
        }
        F->FirstNonPrintedBlock = rest ? rest : F->LastBlocktoPrint;
        return;
    }
    const bool band = S->Band, bisected = S->Bisected;
    const float bandTop = S->BandTop, bandBottom = S->BandBottom;
    const TPaintBand textBand{band, bandTop, bandBottom};
    // The first pass of a paint that walks the flow lists the blocks a later
    // pass has anything to do with (most are text of this pass, or boxes with
    // nothing in the later ones); the later passes walk only that list. Text
    // runs, which take in the blocks after them, walk the chain.
    const bool listed = fresh && !runs;
    const bool fromList = !fresh && !runs && S->LaterListed && ZIndex > S->LaterZ;
    uint64_t laterPasses = 0;
    if (listed) {
        S->LaterListed = false;
        S->Later.clear();
        for (int32_t z : D->fZList)
            if (z > ZIndex) laterPasses |= HtZBit(z);
        // Without the masks every box may paint in every pass.
        if (D->fPaintZStamp != D->fGeometryStamp) laterPasses = ~uint64_t(0);
    }
    TTextBlockPaint text;
    // Whether box B paints into the band, kept in Listed when given.
    auto reaches = [&](THtLineBlock* b, TFlowPaintState::TLaterBlock* Listed) {
        if (bisected || !band) return true;
        if (Listed && Listed->Reaches >= 0) return Listed->Reaches != 0;
        const bool r = HtBlockReaches(*F, b, bandTop - F->fY, bandBottom - F->fY);
        if (Listed) Listed->Reaches = r;
        return r;
    };
    // Paints B, of the stretch that ends before Stop, listed as Listed; the last block painted.
    auto walkBlock = [&](THtLineBlock* b, THtLineBlock* Stop, TFlowPaintState::TLaterBlock* Listed) {
        if (b->Flags.Contains(trfHidden) || b->Flags.Contains(trfInlineEnd) || !b->E) return b;
        if (!b->IsText()) {
            if (listed && (b->E->fPaintZMask & laterPasses) != 0) {
                S->Later.push_back({b});
                Listed = &S->Later.back();
            }
            if (HtPaintsInPass(b->E, ZIndex) && reaches(b, Listed)) {
                b->E->DrawLineBlock(F, b, ZIndex);
                text.Forget();
            }
            if (listed && Listed)
                Listed->Passes = reaches(b, Listed) ? LaterPassesOf(b->E, paint, ZIndex, laterPasses) : 0;
            return b;
        }
        // The text being painted is known to be in the pass.
        if (text.Skips(b)) return b;
        if (b->E != text.Text && ZIndexOf(b->E) != ZIndex) {
            if (listed) S->Later.push_back({b, -1, HtZBit(ZIndexOf(b->E))});
            return b;
        }
        if (textBand.Beside(*F, b)) return b;
        if (runs) return HtDrawTextRun(*F, b, Stop, ZIndex, justified);
        // The list holds every block of a later pass: each is painted alone.
        if (Listed) {
            text.Draw(F, b, ZIndex);
            return b;
        }
        return text.DrawText(F, b, Stop, ZIndex, textBand);
    };
    if (fromList) {
        const uint64_t pass = HtZBit(ZIndex);
        for (TFlowPaintState::TLaterBlock& l : S->Later)
            if ((l.Passes & pass) != 0) walkBlock(l.Block, nullptr, &l);
        return;
    }
    const TBlockRange whole{F->FirstBlock, nullptr};
    const TBlockRange* first = bisected ? S->Ranges.data() : &whole;
    const TBlockRange* last = bisected ? first + S->Ranges.size() : &whole + 1;
    for (const TBlockRange* r = first; r != last; ++r)
        for (THtLineBlock* b = r->First; b && b != r->Stop; b = F->NextInChain(b)) b = walkBlock(b, r->Stop, nullptr);
    if (listed) {
        S->LaterListed = true;
        S->LaterZ = ZIndex;
        S->LaterPasses = 0;
        for (const TFlowPaintState::TLaterBlock& l : S->Later) S->LaterPasses |= l.Passes;
    }
}

// --- List markers

void TElement::DrawListItemMark() {
    THtDocument* D = Document;
    THtCanvas* G = CanvasOf(D);
    TElementStyle* S = Style();
    if (!G || !S || S->ListStyleType == lstNone) return;
    const float sx = GetSurfaceLeft(), sy = GetSurfaceTop();
    const TRectF inner = Moved(InnerRect(), sx, sy);
    const TRectF box{sx + BorderRect.Left - 20, inner.Top, inner.Right, inner.Bottom};
    if (!RectInView(box)) return;
    THtFont* font = S->GetFont();
    const float ascent = font ? font->Ascent : 0;
    float dy, dx;
    TFlow* F = SelfFlow.get();
    const bool rtl = S->Direction == cdRTL;
    float lineHeight = font ? font->LineHeight : 0;
    if (F && F->LineCount() > 0 && F->FirstBlock) {
        const TLineInfo& l = *F->GetLine(0);
        lineHeight = l.Height;
        dy = float(Trunc(l.Height - (font ? font->Height : 0))) + ascent * 2 / 3;
        if (font && font->Height < 8) dy = (l.Height - 5) * 0.5f + 1;
        dx = rtl ? float(Round(box.Width())) + 10 : float(l.LeftOffset) - 10;
    } else {
        dy = float(Ceil(box.Height() / 2));
        dx = -10;
    }
    const uint32_t color = AddOpacity(S->TextColor(), S->Opacity());
    const float x = box.Left + 20 + dx, y = box.Top + dy - 2.5f;
    switch (S->ListStyleType) {
        case lstCircle: G->DrawEllipse(D->Surface->GetPen(color), x, y, 5, 5); return;
        case lstDisk: G->FillEllipse(D->Surface->GetBrush(color), x, y, 5, 5); return;
        case lstSquare: G->FillRectangle(D->Surface->GetBrush(color), x, y, 5, 5); return;
        default: break;
    }
    if (!font) return;
    int32_t start = 1;
    if (const TElement* list = GetParentElement()) {
        const UString s = list->GetAttribute(u"start");
        int32_t v = 0;
        if (!s.empty() && TryStrToInt(s, v)) start = v;
    }
    const UString text = ListCountertoString(S->ListStyleType, start + TagIndex()) + u".";
    const float w = D->Surface->TextWidth(text, font, int32_t(text.size()));
    const float baseline = lineHeight > 0 ? lineHeight * 0.8f : 0;
    const float left = box.Left + 20 + dx - w;
    const float top = box.Top + baseline - font->Ascent;
    D->Surface->DrawText(text, TRectF{left, top, left + w, top + font->LineHeight}, font, rtl, false);
}

// --- Paged output

void TElement::DrawLinks() {
    THtDocument* D = Document;
    THtCanvas* G = CanvasOf(D);
    if (!G || !D->Paged) return;
    const UString href = GetAttribute(u"href");
    const float sx = GetSurfaceLeft(), sy = GetSurfaceTop();
    const int32_t lines = LineBlocks.Count() > 0 ? EndLine() - StartLine() : 0;
    for (int32_t line = 0; line <= lines; ++line) G->DrawLink(Moved(Rects(line), sx, sy), href, false);
}

void TElement::DrawAnchor() {
    THtDocument* D = Document;
    THtCanvas* G = CanvasOf(D);
    const UString id = GetAttribute(u"id");
    if (!G || id.empty()) return;
    const float sx = GetSurfaceLeft(), sy = GetSurfaceTop();
    const int32_t lines = LineBlocks.Count() > 0 ? EndLine() - StartLine() : 0;
    for (int32_t line = 0; line <= lines; ++line) G->DrawLink(Moved(Rects(line), sx, sy), id, true);
}

bool TElement::CheckPage() const {
    if (!Document || !fStyle) return true;
    const int32_t p = fStyle->Page, page = Document->Page;
    const bool last = Document->Flags.Contains(efCompletelyDrawn);
    switch (p) {
        case 0: return true;
        case -9991: return last;
        case -9994: return !last;
        case -9993: return page % 2 == 1;
        case -9992: return page % 2 == 0;
        default: return p > 0 ? page == p - 1 : page >= -p - 1;
    }
}

}  // namespace qmt
