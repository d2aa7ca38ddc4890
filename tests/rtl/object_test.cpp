/*
 * Checks runtime class information, enum names, sets, interface references and method pointers.
 * The anonymous namespace supplies the types to inspect: a two-level class chain, a three-value
 * enum, a reference-counted object that reports its own destruction, and a handler that sums its
 * arguments. The set tests run once on an enum and once on plain numbers, where a template repeats
 * the same checks for several set sizes.
 */
#include "rtl/object.h"
#include <gtest/gtest.h>
#include "rtl/enums.h"
#include "rtl/sets.h"
#include "support/ustring_printer.h"

using namespace qmt::rtl;

namespace {
class TAnimal : public TObject {
    QMT_DECLARE_CLASS(TAnimal)
};
class TDog : public TAnimal {
    QMT_DECLARE_CLASS(TDog)
};
QMT_IMPLEMENT_CLASS(TAnimal, TObject)
QMT_IMPLEMENT_CLASS(TDog, TAnimal)

enum TColorKind : uint8_t { ckRed, ckGreen, ckBlue };
// The names follow the order of the enumerators, so ckRed, which is 0, takes the first one.
QMT_ENUM_NAMES(TColorKind, "ckRed", "ckGreen", "ckBlue")

struct IThing : virtual IInterface {
    virtual int Value() = 0;
};
class TThing : public TInterfacedObject, public IThing {
public:
    explicit TThing(bool* freed) : FFreed(freed) {}
    // Reports destruction through the caller's flag, so that flag must outlive the object.
    ~TThing() override { *FFreed = true; }
    int Value() override { return 7; }
    bool* FFreed;
};

struct THandler {
    int Calls = 0;
    void OnEvent(int n) { Calls += n; }
};
}  // namespace

TEST(Classes, ClassObjectsDescribeTheHierarchy) {
    TDog d;
    TObject* o = &d;
    EXPECT_EQ(o->ClassName(), u"TDog");
    EXPECT_EQ(o->ClassType(), &TDog::StaticClass());
    EXPECT_TRUE(o->InheritsFrom(&TAnimal::StaticClass()));
    EXPECT_FALSE(TAnimal().InheritsFrom(&TDog::StaticClass()));
    EXPECT_EQ(TDog::StaticClass().ClassParent(), &TAnimal::StaticClass());
    EXPECT_TRUE(Is<TAnimal>(o));
    EXPECT_TRUE(IsExactly<TDog>(o));
    EXPECT_FALSE(IsExactly<TAnimal>(o));
    TAnimal a;
    TObject* oa = &a;
    // A cast to the wrong class raises, while the null pointer in the next check passes through as
    // null.
    EXPECT_THROW(As<TDog>(oa), EInvalidCast);
    EXPECT_EQ(As<TDog>(static_cast<TObject*>(nullptr)), nullptr);
}

TEST(Enums, NamesLookUpWithoutCase) {
    EXPECT_EQ(EnumName(ckGreen), u"ckGreen");
    EXPECT_EQ(EnumValue<TColorKind>(u"CKBLUE"), ckBlue);
    EXPECT_FALSE(EnumValue<TColorKind>(u"ckPink").has_value());
    EXPECT_EQ(EnumInfo<TColorKind>().Count(), 3);
    EXPECT_EQ(FindEnumInfo(u"tcolorkind"), &EnumInfo<TColorKind>());
}

TEST(Sets, OperatorsFollowSetArithmetic) {
    using S = TSet<TColorKind>;
    S a{ckRed, ckBlue}, b{ckBlue};
    EXPECT_TRUE(a.Contains(ckBlue));
    EXPECT_FALSE(a.Contains(ckGreen));
    EXPECT_EQ((a - b), S{ckRed});
    EXPECT_EQ((a * b), b);
    // ckGreen is bit 1 and ckBlue is bit 2, so the union is 2 + 4 = 6.
    EXPECT_EQ((b + S{ckGreen}).Bits(), 6u);
    EXPECT_TRUE(b <= a);
    EXPECT_FALSE(a <= b);
}

// Small sets live in a byte, a half word or a word: the last member takes
// the word's top bit and members past the set stay out of it.
template <size_t N>
void ExpectLastMemberKept() {
    using S = TSet<uint16_t, N>;
    // For N = 8 these are 7, the highest valid member, and 8, the first value outside the set.
    const auto last = uint16_t(N - 1), past = uint16_t(N);
    S s{0, last};
    EXPECT_TRUE(s.Contains(last)) << N;
    EXPECT_FALSE(s.Contains(uint16_t(N - 2))) << N;
    EXPECT_EQ(s * S{last}, S{last}) << N;
    EXPECT_EQ(s - S{last}, S{0}) << N;
    EXPECT_TRUE(S{last} <= s) << N;
    s.Include(past);
    EXPECT_FALSE(s.Contains(past)) << N;
    s.Exclude(last);
    EXPECT_EQ(s, S{0}) << N;
    // Member 0 is the one left, and it occupies bit 0.
    EXPECT_EQ(s.Bits(), 1u) << N;
}

TEST(Sets, EveryWordSizeKeepsItsLastMember) {
    ExpectLastMemberKept<8>();
    ExpectLastMemberKept<16>();
    ExpectLastMemberKept<32>();
    ExpectLastMemberKept<64>();
    ExpectLastMemberKept<256>();
}

TEST(Interfaces, LastReleaseFrees) {
    bool freed = false;
    {
        RefPtr<IThing> p(new TThing(&freed));
        RefPtr<IThing> q = p;
        EXPECT_EQ(q->Value(), 7);
        // q still holds the object, so it must survive this reset and be freed when q leaves the
        // inner block.
        p.reset();
        EXPECT_FALSE(freed);
    }
    EXPECT_TRUE(freed);
}

TEST(Methods, CompareBySameCodeAndData) {
    THandler h1, h2;
    auto m1 = TMethod<void(int)>::Make<THandler, &THandler::OnEvent>(&h1);
    // Built separately from m1 but with the same function and object, so equality cannot rest on
    // being one copy.
    auto m1b = TMethod<void(int)>::Make<THandler, &THandler::OnEvent>(&h1);
    auto m2 = TMethod<void(int)>::Make<THandler, &THandler::OnEvent>(&h2);
    m1(3);
    EXPECT_EQ(h1.Calls, 3);
    EXPECT_TRUE(m1 == m1b);
    // The code is the same here, but the objects differ.
    EXPECT_FALSE(m1 == m2);
    EXPECT_FALSE(bool(TMethod<void(int)>()));
}
