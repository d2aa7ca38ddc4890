/*
 * Defines TObject's class object, whose null parent ends the InheritsFrom walk up the tree.
 */
#include "object.h"

namespace qmt::rtl {

const TClass& TObject::StaticClass() {
    static const TClass cls("TObject", nullptr);
    return cls;
}

const TClass* TObject::ClassType() const { return &StaticClass(); }

QMT_IMPLEMENT_CLASS(TInterfacedObject, TObject)

}  // namespace qmt::rtl
