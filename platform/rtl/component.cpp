/*
 * Ties components into an ownership tree, links them for mutual notice of destruction, and passes
 * insert and remove notices down the tree. The owner's FComponents and a component's FSlot refer
 * to each other, so removal empties a slot without a search and Compact renumbers the rest later.
 * FListeners holds the owned components that want notices, for themselves or for something they
 * own, and a change there may travel up the owners through ChangeListener. The destructor notifies
 * linked components first, then frees the owned ones, then leaves its owner.
 */
#include "component.h"
#include <algorithm>
#include "format.h"
#include "lists.h"

namespace qmt::rtl {

QMT_IMPLEMENT_CLASS(TComponent, TObject)

namespace {

// From the end: lists are mostly emptied in reverse order.
void Erase(std::vector<TComponent*>& List, TComponent* Item) {
    // The base of a reverse iterator lies one past its element, hence the step with next before
    // erasing.
    const auto it = std::find(List.rbegin(), List.rend(), Item);
    if (it != List.rend()) List.erase(std::next(it).base());
}

}  // namespace

bool IsValidIdent(UStringView Ident) {
    if (Ident.empty()) return false;
    auto letter = [](UChar c) { return IsAsciiLetter(c) || c == u'_' || c >= 0x80; };
    if (!letter(Ident[0])) return false;
    return std::all_of(Ident.begin() + 1, Ident.end(), [&](UChar c) { return letter(c) || IsAsciiDigit(c); });
}

// The name is still empty here, so the owner's check for duplicates cannot fail. The owner's
// Notification runs before a subclass constructor has done its work.
TComponent::TComponent(TComponent* AOwner) {
    if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    FComponentState.Include(csDestroying);
    // Every linked component forgets this one before it goes.
    while (!FFreeNotifies.empty()) {
        // The link is cut on both sides before the call, so the handler's own
        // RemoveFreeNotification finds nothing left to remove and the loop moves on.
        TComponent* other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        Erase(other->FFreeNotifies, this);
        other->Notification(this, opRemove);
    }
    DestroyComponents();
    // FOwner is already nil when the owner itself is destroying this component, because
    // DestroyComponents unlinks it first.
    if (FOwner) FOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(int32_t Index) const {
    if (Index < 0 || Index >= ComponentCount()) throw EListError(ListErrorMessage(SListIndexError, Index));
    // Without holes the entries run unbroken from FFirst, so adding the offset is enough.
    if (FHoles) Compact();
    return FComponents[FFirst + size_t(Index)];
}

TComponent* TComponent::FindComponent(UStringView AName) const {
    if (AName.empty()) return nullptr;
    for (TComponent* c : FComponents)
        if (c && SameText(c->FName, AName)) return c;
    return nullptr;
}

int32_t TComponent::ComponentIndex() const {
    if (!FOwner) return -1;
    if (FOwner->FHoles) FOwner->Compact();
    return static_cast<int32_t>(FSlot - FOwner->FFirst);
}

int32_t TComponent::ComponentCount() const { return static_cast<int32_t>(FComponents.size() - FFirst - FHoles); }

void TComponent::SetName(const UString& NewName) {
    if (NewName == FName) return;
    if (!NewName.empty() && !IsValidIdent(NewName))
        throw EComponentError(Format(u"'%s' is not a valid component name", {NewName}));
    if (FOwner && !NewName.empty()) {
        // The search ignores case, so a change of case in the component's own name finds the
        // component itself and passes.
        const TComponent* same = FOwner->FindComponent(NewName);
        if (same && same != this) throw EComponentError(Format(u"A component named %s already exists", {NewName}));
    }
    FName = NewName;
}

void TComponent::InsertComponent(TComponent* AComponent) {
    if (!AComponent || AComponent->FOwner == this) return;
    // Checked before anything changes: on a clash the component stays with its old owner.
    if (!AComponent->FName.empty() && FindComponent(AComponent->FName))
        throw EComponentError(Format(u"A component named %s already exists", {AComponent->FName}));
    if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
    if (FComponentState.Contains(csDesigning)) AComponent->SetDesigning(true);
    Insert(AComponent);
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    if (!AComponent || AComponent->FOwner != this) return;
    // Sent while the component is still in the list, so handlers can still see its owner and
    // index.
    Notification(AComponent, opRemove);
    Remove(AComponent);
}

void TComponent::Insert(TComponent* AComponent) {
    AComponent->FSlot = FComponents.size();
    FComponents.push_back(AComponent);
    AComponent->FOwner = this;
    if (AComponent->ForwardsNotifications()) ChangeListener(AComponent, true);
}

// With A B C D E, removing B leaves one hole. Removing A then moves FFirst over both empty slots
// to 2, with no holes. Removing D makes 2 + 1 exceed 5 / 2, so Compact moves C and E to slots 0
// and 1.
void TComponent::Remove(TComponent* AComponent) {
    if (AComponent->ForwardsNotifications()) ChangeListener(AComponent, false);
    AComponent->FOwner = nullptr;
    FComponents[AComponent->FSlot] = nullptr;
    ++FHoles;
    // Empty slots at either end are dropped at once, so that removals in
    // either order leave no holes.
    while (FFirst < FComponents.size() && !FComponents[FFirst]) {
        ++FFirst;
        --FHoles;
    }
    while (FComponents.size() > FFirst && !FComponents.back()) {
        FComponents.pop_back();
        --FHoles;
    }
    if (FFirst == FComponents.size()) {
        FComponents.clear();
        FFirst = 0;
    } else if (FFirst + FHoles > FComponents.size() / 2) {
        Compact();
    }
}

// Order is kept, and n does not overtake i, so an entry moves onto a slot that has already been
// read.
void TComponent::Compact() const {
    size_t n = 0;
    for (size_t i = FFirst; i < FComponents.size(); ++i)
        if (TComponent* c = FComponents[i]) {
            c->FSlot = n;
            FComponents[n++] = c;
        }
    FComponents.resize(n);
    FFirst = 0;
    FHoles = 0;
}

void TComponent::ChangeListener(TComponent* AComponent, bool Add) {
    const bool forwarded = ForwardsNotifications();
    if (Add)
        FListeners.push_back(AComponent);
    else
        Erase(FListeners, AComponent);
    // The owner hears of it just when the first reason to forward appears or the last one goes;
    // the old value negated tells which.
    if (FOwner && forwarded != ForwardsNotifications()) FOwner->ChangeListener(this, !forwarded);
}

void TComponent::SetHearsSiblings(bool Value) {
    const bool forwarded = ForwardsNotifications();
    FHearsSiblings = Value;
    if (FOwner && forwarded != ForwardsNotifications()) FOwner->ChangeListener(this, !forwarded);
}

void TComponent::DestroyComponents() {
    // Each component leaves the list before it is destroyed (the last slot
    // always holds one).
    while (!FComponents.empty()) {
        TComponent* c = FComponents.back();
        // Remove, unlike RemoveComponent, sends no notification, and it clears FOwner so that the
        // destructor does not call back into this list.
        Remove(c);
        delete c;
    }
}

void TComponent::FreeNotification(TComponent* AComponent) {
    if (!AComponent || AComponent == this) return;
    // Links are stored in pairs, so searching one side is enough to avoid a duplicate.
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
        FFreeNotifies.push_back(AComponent);
        AComponent->FFreeNotifies.push_back(this);
    }
    FComponentState.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
    if (!AComponent) return;
    RemoveNotification(AComponent);
    AComponent->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* AComponent) {
    Erase(FFreeNotifies, AComponent);
    if (FFreeNotifies.empty()) FComponentState.Exclude(csFreeNotification);
}

void TComponent::SetDesigning(bool Value, bool SetChildren) {
    if (Value)
        FComponentState.Include(csDesigning);
    else
        FComponentState.Exclude(csDesigning);
    if (SetChildren)
        for (TComponent* c : FComponents)
            if (c) c->SetDesigning(Value, true);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
    // Listeners run this same code, so one that was linked to the leaving component loses its link
    // too.
    if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
    // From the end, so that a handler may free owned components on the way.
    for (size_t i = FListeners.size(); i-- > 0;)
        if (i < FListeners.size()) FListeners[i]->Notification(AComponent, Operation);
}

}  // namespace qmt::rtl
