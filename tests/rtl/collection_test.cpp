/*
 * Checks how a collection creates, orders, numbers and gives up its items. The first test hands
 * over the class reference of a derived item class, then compares positions, which shift as items
 * come and go, with IDs, which stay. The second moves an item between two collections and deletes
 * it directly, so that each count must follow the item itself.
 */
#include "rtl/collection.h"
#include <gtest/gtest.h>
#include "rtl/exceptions.h"
#include "support/test_objects.h"
#include "support/ustring_printer.h"

using namespace qmt::rtl;
using qmt::test::MessageOf;

namespace {

// An item class of its own, made through the collection's class reference.
class TNamedItem : public TCollectionItem {
public:
    using TCollectionItem::TCollectionItem;
    static const TCollectionItemClass& StaticClass();
    const TClass* ClassType() const override { return &StaticClass(); }
    UString Name;
};

class TNamedItemClass : public TCollectionItemClass {
public:
    using TCollectionItemClass::TCollectionItemClass;
    // Add and Insert take no type, so this override decides the dynamic type that the dynamic_cast
    // in the first test looks for.
    TCollectionItem* Create(TCollection* ACollection) const override { return new TNamedItem(ACollection); }
};

const TCollectionItemClass& TNamedItem::StaticClass() {
    // Being local, the object is built on the first call, after its parent reference, and each
    // later call returns the same address.
    static const TNamedItemClass cls("TNamedItem", &TCollectionItem::StaticClass());
    return cls;
}

TEST(Collection, MakesItemsOfItsItemClassWithLastingIds) {
    TCollection c(&TNamedItem::StaticClass());
    TCollectionItem* a = c.Add();
    TCollectionItem* b = c.Add();
    TCollectionItem* first = c.Insert(0);
    EXPECT_NE(dynamic_cast<TNamedItem*>(a), nullptr);
    EXPECT_EQ(c.Count(), 3);
    EXPECT_EQ(first->Index(), 0);
    EXPECT_EQ(a->Index(), 1);
    // IDs follow creation, not position: a got 0, b got 1, and this item got 2 although it stands
    // at index 0.
    EXPECT_EQ(first->ID(), 2);
    c.Delete(1);  // a
    EXPECT_EQ(b->Index(), 1);
    EXPECT_EQ(c.FindItemID(1), b);
    EXPECT_EQ(c.FindItemID(0), nullptr);
    EXPECT_EQ(c.Add()->ID(), 3);  // IDs are not reused
}

TEST(Collection, ItemsMoveBetweenCollectionsAndLeaveWhenFreed) {
    TCollection c1, c2;
    TCollectionItem* item = c1.Add();
    c1.Add();
    item->SetCollection(&c2);
    EXPECT_EQ(c1.Count(), 1);
    EXPECT_EQ(c2.Items(0), item);
    EXPECT_EQ(item->Collection(), &c2);
    // c2 holds one item, so index 5 comes down to 0, the last valid one.
    item->SetIndex(5);  // clamped
    EXPECT_EQ(item->Index(), 0);
    delete item;
    EXPECT_EQ(c2.Count(), 0);
    EXPECT_EQ(MessageOf<EListError>([&] { c2.Items(0); }), u"List index out of bounds (0)");
    c1.Clear();
    EXPECT_EQ(c1.Count(), 0);
}

}  // namespace
