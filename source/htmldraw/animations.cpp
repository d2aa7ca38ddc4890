// The document's restyle and its running animations: the list the style
// binding fills with transitions and key-frame animations, and the step the
// animation thread asks for.
#include "htmldraw.h"
#include <algorithm>
#include "htmldraw/internal.h"

namespace qmt {

using namespace qmt::rtl;

// --- Restyle

bool THtDocument::CalcStyle(TCSSStyleSheet* AStyles) {
    // A repaint in progress must not see styles change, so the call then gives false and leaves
    // the geometry stamp alone.
    if (Painting || !fStyle) return false;
    ++fGeometryStamp;
    fStyle->fDisplay = dsBlock;
    // The list is emptied only when a fresh calculation is due; it goes before the tree is
    // restyled, so entries added during the restyle survive.
    if (!StyleCalculated() && RunningElements) RunningElements->Clear();
    fStyle->fOpacity = Opacity;
    PageWidthBase = float(PageWidthPixels);
    bool result = false;
    {
        LayoutSection->Enter();
        auto leave = Finally([this] { LayoutSection->Leave(); });
        result = TElement::CalcStyle(AStyles);
    }
    // The body's background paints the whole canvas.
    auto* body = dynamic_cast<TStyledHTMLNode*>(BodyElement);
    // The body's colour is taken over only while the root still has the default colour, so a
    // background set on the root itself wins. Only the colour moves, not an image or gradient.
    if (body && body != this && body->BaseStyle() && body->BaseStyle()->fBackground) {
        TElementBackground* root = fStyle->Background();
        if (root->Color == DefaultBackgroundColor) root->Color = body->BaseStyle()->fBackground->Color;
    }
    fChanged = false;
    return result;
}

// Clearing the flag first is what makes CalcStyle empty RunningElements. During painting CalcStyle
// returns early and the flag stays cleared.
void THtDocument::RecalcStyles() {
    SetStyleCalculated(false);
    CalcStyle(Styles.get());
}

// Keeps fZList sorted and free of duplicates, which the binary search relies on. With {0, 5},
// adding 3 finds the 5 and inserts before it, giving {0, 3, 5}; adding 5 again changes nothing.
void THtDocument::AddZIndex(int32_t Value) {
    const auto at = std::lower_bound(fZList.begin(), fZList.end(), Value);
    if (at == fZList.end() || *at != Value) fZList.insert(at, Value);
}

void THtDocument::AddRunningElement(TElement* E) {
    if (!RunningElements) RunningElements = std::make_unique<TElementList>(false, false);
    if (RunningElements->IndexOf(E) < 0) RunningElements->Add(E);
}

// --- Animations

namespace {
TAbstractAnimation* AnimationAt(THtObjectList* L, int32_t I) { return static_cast<TAbstractAnimation*>(L->Items(I)); }
}  // namespace

// The list and its lock must both exist before RegisterDoc, since the animation thread may ask for
// a step from then on. The flag keeps the document from registering twice.
void THtDocument::SubscribetoAnimation() {
    // Owning: what is removed from it is freed by whoever removes it.
    if (!Animations) Animations = std::make_unique<THtObjectList>(true);
    if (!AniSection) AniSection = std::make_unique<TCriticalSection>();
    if (SubscribedtoAnimation) return;
    SubscribedtoAnimation = true;
    HtAnimationThread()->RegisterDoc(this);
}

// Takes ownership of A: it is either stored in the list or deleted here, so the caller must not
// rely on it afterwards.
void THtDocument::AddAnimation(TObject* A) {
    auto* a = dynamic_cast<TAbstractAnimation*>(A);
    if (!a) {
        delete A;
        return;
    }
    SubscribetoAnimation();
    std::vector<TAbstractAnimation*> ended;
    bool duplicate = false;
    {
        AniSection->Enter();
        auto leave = Finally([this] { AniSection->Leave(); });
        // Runs backwards so that removing entry i doesn't shift the entries still to be visited.
        for (int32_t i = Animations->Count() - 1; i >= 0 && !duplicate; --i) {
            TAbstractAnimation* o = AnimationAt(Animations.get(), i);
            if (o->Element != a->Element || o->ClassType() != a->ClassType()) continue;
            // An equal animation already running goes on undisturbed and the new one is dropped.
            // One that drives the same property with other values is displaced by the new one.
            if (o->Same(a))
                duplicate = true;
            else if (o->SameProperty(a)) {
                Animations->Delete(i);
                ended.push_back(o);
            }
        }
        if (!duplicate) Animations->Add(a);
    }
    // Handlers run outside the lock: they may add animations themselves.
    for (TAbstractAnimation* o : ended) {
        // The handler gets a displaced animation that is already out of the list and is freed
        // right after the call, so it must not keep the pointer.
        DoAnimationEnd(o);
        delete o;
    }
    if (duplicate) delete a;
}

// Only takes A out of the list; freeing it is left to the caller, and no end handler runs.
void THtDocument::DeleteAnimation(TObject* A) {
    if (!Animations) return;
    AniSection->Enter();
    auto leave = Finally([this] { AniSection->Leave(); });
    const int32_t i = Animations->IndexOf(dynamic_cast<TAbstractAnimation*>(A));
    if (i >= 0) Animations->Delete(i);
}

// Drops the animations of E silently, without DoAnimationEnd. They are unlinked under the lock and
// freed after it is released.
void THtDocument::DeleteElementAnimations(const TElement* E) {
    if (!Animations || !E) return;
    std::vector<TAbstractAnimation*> gone;
    {
        AniSection->Enter();
        auto leave = Finally([this] { AniSection->Leave(); });
        for (int32_t i = Animations->Count() - 1; i >= 0; --i)
            if (TAbstractAnimation* a = AnimationAt(Animations.get(), i); a->Element == E) {
                Animations->Delete(i);
                gone.push_back(a);
            }
    }
    for (TAbstractAnimation* a : gone) delete a;
}

void THtDocument::DoAnimationEnd(TObject* A) {
    if (OnAnimationEnd) OnAnimationEnd(this, A);
}

void THtDocument::Animate(int32_t Step) {
    if (!Animations || Paged) return;
    bool changed = false, relayout = false;
    std::vector<TAbstractAnimation*> ended;
    {
        AniSection->Enter();
        auto leave = Finally([this] { AniSection->Leave(); });
        // The index moves on only past animations that stay. If entry 1 of three ends, Delete(1)
        // brings the old entry 2 to index 1, and the next round must look there again.
        for (int32_t i = 0; i < Animations->Count();) {
            TAbstractAnimation* a = AnimationAt(Animations.get(), i);
            if (a->NextStep(Step)) {
                changed = true;
                // A step that alters style inputs only marks the element and the document as
                // stale; the restyle itself isn't done here.
                if (a->ChangeStyle)
                    if (auto* e = dynamic_cast<TElement*>(a->Element)) {
                        e->SetStyleCalculated(false);
                        fChanged = true;
                    }
                if (a->NeedRecalc) relayout = true;
            }
            if (a->Active()) {
                ++i;
                continue;
            }
            // An ended animation forces a relayout even if its last step reported no change.
            Animations->Delete(i);
            ended.push_back(a);
            changed = true;
            relayout = true;
        }
    }
    for (TAbstractAnimation* a : ended) {
        DoAnimationEnd(a);
        delete a;
    }
    if (!changed) return;
    // The flags are only raised here, never lowered, so a request already pending isn't lost. They
    // are set after the end handlers have run.
    NeedRepaint = true;
    if (relayout) NeedRecalc = true;
}

void TElement::DeleteAllAnimations() {
    if (!Document) return;
    Document->DeleteElementAnimations(this);
    // A null Before or After casts to null and is skipped.
    for (TStyledHTMLNode* p : {Before, After})
        if (auto* e = dynamic_cast<TElement*>(p)) Document->DeleteElementAnimations(e);
}

}  // namespace qmt
