/*
 * Pins down how THtStringTrie finds, replaces, frees and copies values under UTF-16 keys. Each
 * test fills its own trie with pointers to stack objects or to TTracked objects, whose destructor
 * raises a counter, so a test can tell exactly when the trie deletes something. That counter is
 * declared before the tries that use it, since their destructors may still write to it.
 */
#include <gtest/gtest.h>
#include "htutils.h"
#include "support/ustring_printer.h"

using namespace qmt;
using qmt::rtl::TObject;

namespace {

class TTracked : public TObject {
public:
    explicit TTracked(int* AFreed) : FFreed(AFreed) {}
    ~TTracked() override { ++*FFreed; }

private:
    int* FFreed;
};

}  // namespace

TEST(StringTrie, FindsWholeKeysOnly) {
    TObject ab, abc, wide;
    // The values live on the stack, so the trie must be built as not owning them.
    THtStringTrie trie(false);
    trie.Add(u"ab", &ab);
    trie.Add(u"abc", &abc);
    trie.Add(u"中\xFFFF", &wide);
    struct Case {
        const char16_t* Key;
        bool Found;
        TObject* Value;
    } cases[] = {
        {u"ab", true, &ab}, {u"abc", true, &abc}, {u"中\xFFFF", true, &wide},
        {u"a", false, nullptr},      // path exists, no value: Value becomes nil
        {u"中", false, nullptr},
        {u"abcd", false, &abc},     // path breaks off: Value untouched
        {u"b", false, &abc},
        {u"\x0161", false, &abc},   // same low byte as 'a', other high byte
        {u"", false, &abc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rtl::Utf16ToUtf8(c.Key));
        // Starting from a non-null pointer tells a Find that stores nil apart from one that leaves
        // the variable alone.
        TObject* v = &abc;
        EXPECT_EQ(trie.Find(c.Key, v), c.Found);
        EXPECT_EQ(v, c.Value);
        EXPECT_EQ(trie.ContainsKey(c.Key), c.Found);
    }
}

TEST(StringTrie, KeysEndAtTheirFirstZeroUnit) {
    TObject a;
    THtStringTrie trie(false);
    // The explicit length 5 carries the zero and "cd" into the key; from the bare literal the
    // string would end at "ab".
    trie.Add(UString(u"ab\0cd", 5), &a);
    TObject* v = nullptr;
    EXPECT_TRUE(trie.Find(u"ab", v));
    EXPECT_EQ(v, &a);
    EXPECT_TRUE(trie.Find(UString(u"ab\0zz", 5), v));
    const UChar text[] = u"abcd";
    EXPECT_TRUE(trie.FindPChar(text, 2, v));
    // Length 3 asks for "abc", which fails because the stored key stopped at "ab".
    EXPECT_FALSE(trie.FindPChar(text, 3, v));
}

TEST(StringTrie, EmptyKeyIsReachableOnlyThroughFindPChar) {
    TObject root;
    THtStringTrie trie(false);
    trie.Add(u"", &root);
    TObject* v = nullptr;
    EXPECT_FALSE(trie.Find(u"", v));
    EXPECT_EQ(v, nullptr);
    EXPECT_FALSE(trie.ContainsKey(u""));
    const UChar text[] = u"xyz";
    EXPECT_TRUE(trie.FindPChar(text, 0, v));
    EXPECT_EQ(v, &root);
    EXPECT_FALSE(trie.FindPChar(text, 1, v));
}

TEST(StringTrie, OwningTrieFreesReplacedValuesButNotTheSameOneTwice) {
    int freed = 0;
    {
        THtStringTrie trie(true);
        auto* first = new TTracked(&freed);
        trie.Add(u"div", first);
        trie.Add(u"div", first);  // storing it again keeps it alive
        EXPECT_EQ(freed, 0);
        trie.Add(u"div", new TTracked(&freed));
        EXPECT_EQ(freed, 1);
        trie.Add(u"", new TTracked(&freed));
        trie.Add(u"", new TTracked(&freed));
        EXPECT_EQ(freed, 2);
        trie.Add(u"span", nullptr);
    }
    // Two values were freed by replacement; the last ones under "div" and the empty key go with
    // the trie, giving 4.
    EXPECT_EQ(freed, 4);
}

TEST(StringTrie, AssignedCopySharesValuesAndFreesNone) {
    int freed = 0;
    THtStringTrie source(true);
    auto* ab = new TTracked(&freed);
    auto* abc = new TTracked(&freed);
    auto* root = new TTracked(&freed);
    source.Add(u"ab", ab);
    source.Add(u"abc", abc);
    source.Add(u"", root);
    {
        // Built as owning on purpose: after Assign, neither replacing a shared value nor
        // destroying the copy may free it, as the source still holds it.
        THtStringTrie copy(true);
        copy.Add(u"old", new TTracked(&freed));
        copy.Assign(source);
        EXPECT_EQ(freed, 1);  // the copy's own earlier value
        TObject* v = nullptr;
        EXPECT_TRUE(copy.Find(u"ab", v));
        EXPECT_EQ(v, ab);
        EXPECT_TRUE(copy.Find(u"abc", v));
        EXPECT_EQ(v, abc);
        EXPECT_FALSE(copy.Find(u"a", v));
        EXPECT_FALSE(copy.ContainsKey(u"old"));
        EXPECT_TRUE(copy.FindPChar(u"", 0, v));
        EXPECT_EQ(v, root);
        copy.Assign(copy);  // assigning itself changes nothing
        EXPECT_TRUE(copy.ContainsKey(u"abc"));
        // A shared value replaced in the copy is not the copy's to free.
        copy.Add(u"ab", nullptr);
        EXPECT_EQ(freed, 1);
    }
    EXPECT_EQ(freed, 1);
    TObject* v = nullptr;
    EXPECT_TRUE(source.Find(u"ab", v));
    EXPECT_EQ(v, ab);
}
