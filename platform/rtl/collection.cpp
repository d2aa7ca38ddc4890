/*
 * Keeps a collection's vector of items and the back pointers of the items in step. Constructing an
 * item and moving it with SetCollection both go through InsertItem, while destroying it or taking
 * it out goes through RemoveItem, so membership changes in one place. Add can therefore just
 * create an item with the collection as its argument, and Delete can just delete one: the item
 * links and unlinks itself. An index is a position looked up in the vector on demand; an ID comes
 * from a counter that removal does not wind back.
 */
#include "collection.h"
#include <algorithm>
#include "lists.h"
#include "typinfo.h"

namespace qmt::rtl {

// --- Items

TCollectionItem* TCollectionItemClass::Create(TCollection* ACollection) const {
    // With a collection given, the item has joined it before AfterConstruction runs.
    auto* item = new TCollectionItem(ACollection);
    item->AfterConstruction();
    return item;
}

const TCollectionItemClass& TCollectionItem::StaticClass() {
    static const TCollectionItemClass cls("TCollectionItem", &TObject::StaticClass());
    return cls;
}

const TClass* TCollectionItem::ClassType() const { return &StaticClass(); }

TCollectionItem::TCollectionItem(TCollection* ACollection) { SetCollection(ACollection); }

TCollectionItem::~TCollectionItem() { SetCollection(nullptr); }

void TCollectionItem::SetCollection(TCollection* Value) {
    if (Value == FCollection) return;
    if (FCollection) FCollection->RemoveItem(this);
    if (Value) Value->InsertItem(this);
}

// Searches the vector, so the cost grows with the item's position; -1 for an item outside a
// collection.
int32_t TCollectionItem::Index() const {
    if (!FCollection) return -1;
    const auto& items = FCollection->FItems;
    return static_cast<int32_t>(std::find(items.begin(), items.end(), this) - items.begin());
}

// Value is the position after the move. Moving A in A B C D to 2 erases it (B C D) and inserts at
// 2, giving B C A D. Clamping to size - 1 keeps the insertion point within the shortened vector,
// so a Value too large makes the item last.
void TCollectionItem::SetIndex(int32_t Value) {
    const int32_t current = Index();
    if (current < 0 || Value == current) return;
    auto& items = FCollection->FItems;
    Value = std::clamp(Value, 0, static_cast<int32_t>(items.size()) - 1);
    items.erase(items.begin() + current);
    items.insert(items.begin() + Value, this);
}

// --- Collections

QMT_IMPLEMENT_CLASS(TCollection, TObject)

TCollection::TCollection(const TCollectionItemClass* AItemClass)
    : FItemClass(AItemClass ? AItemClass : &TCollectionItem::StaticClass()) {}

TCollection::~TCollection() { Clear(); }

void TCollection::CheckIndex(int32_t Index) const {
    if (Index < 0 || Index >= Count()) throw EListError(ListErrorMessage(SListIndexError, Index));
}

TCollectionItem* TCollection::Items(int32_t Index) const {
    CheckIndex(Index);
    return FItems[static_cast<size_t>(Index)];
}

TCollectionItem* TCollection::Add() { return FItemClass->Create(this); }

TCollectionItem* TCollection::Insert(int32_t Index) {
    TCollectionItem* item = Add();
    item->SetIndex(Index);
    return item;
}

void TCollection::Delete(int32_t Index) { delete Items(Index); }

// The item's destructor takes it out of FItems, which is what ends this loop.
void TCollection::Clear() {
    while (!FItems.empty()) delete FItems.back();
}

TCollectionItem* TCollection::FindItemID(int32_t ID) const {
    for (TCollectionItem* item : FItems)
        if (item->FID == ID) return item;
    return nullptr;
}

// The ID is drawn anew on joining, so an item moved to another collection takes its next ID from
// that collection's counter.
void TCollection::InsertItem(TCollectionItem* Item) {
    FItems.push_back(Item);
    Item->FCollection = this;
    Item->FID = FNextID++;
}

void TCollection::RemoveItem(TCollectionItem* Item) {
    // Clear frees from the end: no search then.
    if (!FItems.empty() && FItems.back() == Item) FItems.pop_back();
    else std::erase(FItems, Item);
    Item->FCollection = nullptr;
}

void RegisterCollectionTypes() {
    RegisterClassType<TCollectionItem>()
        .Public()
        .Property("Index", &TCollectionItem::Index, &TCollectionItem::SetIndex)
        .Property("ID", &TCollectionItem::ID)
        .Property("Collection", &TCollectionItem::Collection);
    RegisterClassType<TCollection>()
        .Public()
        .Property("Count", &TCollection::Count)
        .IndexedProperty("Items", &TCollection::Items)
        .Default()
        .Method("Add", &TCollection::Add)
        .Method("Insert", &TCollection::Insert, {"Index"})
        .Method("Delete", &TCollection::Delete, {"Index"})
        .Method("Clear", &TCollection::Clear)
        .Method("FindItemID", &TCollection::FindItemID, {"ID"});
}

}  // namespace qmt::rtl
