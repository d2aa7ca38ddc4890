// Collections: an owning list of items of one item class, each knowing its
// collection, its index and an ID that stays with it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include "object.h"

namespace qmt::rtl {

class TCollection;
class TCollectionItem;

// The class object of TCollectionItem: the virtual constructor a collection
// makes its items with.
class TCollectionItemClass : public TClass {
public:
    using TClass::TClass;
    virtual TCollectionItem* Create(TCollection* ACollection) const;
};

class TCollectionItem : public TObject {
public:
    static const TCollectionItemClass& StaticClass();
    const TClass* ClassType() const override;

    // Joins ACollection (when given) as its last item.
    explicit TCollectionItem(TCollection* ACollection = nullptr);
    // Leaves its collection.
    ~TCollectionItem() override;
    TCollectionItem(const TCollectionItem&) = delete;
    TCollectionItem& operator=(const TCollectionItem&) = delete;

    TCollection* Collection() const { return FCollection; }
    // Moves the item into another collection (nil: out of any).
    void SetCollection(TCollection* Value);
    int32_t ID() const { return FID; }
    int32_t Index() const;
    void SetIndex(int32_t Value);

private:
    friend class TCollection;
    TCollection* FCollection = nullptr;
    int32_t FID = 0;
};

class TCollection : public TObject {
    QMT_DECLARE_CLASS(TCollection)
public:
    // Items are made of AItemClass; nil stands for TCollectionItem.
    explicit TCollection(const TCollectionItemClass* AItemClass = nullptr);
    ~TCollection() override;
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;

    const TCollectionItemClass* ItemClass() const { return FItemClass; }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // Raise EListError "List index out of bounds (%d)" outside 0..Count-1.
    TCollectionItem* Items(int32_t Index) const;
    TCollectionItem* Add();
    TCollectionItem* Insert(int32_t Index);
    void Delete(int32_t Index);
    void Clear();
    // The item with the ID; nil when none has it.
    TCollectionItem* FindItemID(int32_t ID) const;

private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem* Item);
    void RemoveItem(TCollectionItem* Item);
    void CheckIndex(int32_t Index) const;

    const TCollectionItemClass* FItemClass = nullptr;
    std::vector<TCollectionItem*> FItems;  // owned
    int32_t FNextID = 0;
};

// Registers the members of collections and their items in the type information.
void RegisterCollectionTypes();

}  // namespace qmt::rtl
