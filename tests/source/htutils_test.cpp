/*
 * Exercises the chunked text builders TFastString and TFastRawString and the integer list TIDList.
 * The builder tests feed small pieces into builders with a tiny Delta, so that searches, deletions
 * and conversions have to cross chunk borders, and then compare the outcome with the same
 * operation on the joined text or with fixed results. The list tests follow one sort order through
 * Add, Find and SetSorted, and check which calls a sorted list refuses. IDs and ExpectListError
 * turn list contents and expected exceptions into plain comparisons.
 */
#include "htutils.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "rtl/exceptions.h"
#include "support/test_objects.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// Exposes the chunk chain, which the layout rules below are about.
template <class TBase>
class TChunkProbe : public TBase {
public:
    using TBase::TBase;
    // Walks the chain from First through Next, so the pairs come out in text order. A new builder
    // already reports one pair, because First is part of the builder itself.
    std::vector<std::pair<int32_t, int32_t>> Chunks() const {  // (Len, Size) per chunk
        std::vector<std::pair<int32_t, int32_t>> r;
        for (auto* n = &this->First; n; n = n->Next) r.emplace_back(n->Len, n->Size);
        return r;
    }
};
using TProbe = TChunkProbe<TFastString>;
using TRawProbe = TChunkProbe<TFastRawString>;
using Chunks = std::vector<std::pair<int32_t, int32_t>>;

// Builds a text from pieces, one Add each.
void AddPieces(TFastString& fs, std::initializer_list<const char16_t*> pieces) {
    for (auto p : pieces) fs.Add(p);
}

// --- TFastString

TEST(TFastString, NewBuilderIsEmpty) {
    TFastString fs(16);
    EXPECT_EQ(fs.TotalLength(), 0);
    EXPECT_EQ(fs.AsString(), u"");
    EXPECT_EQ(fs.LastChar(), u'\0');
    EXPECT_FALSE(fs.StartsWith(u""));
    EXPECT_FALSE(fs.EndsWith(u""));
    EXPECT_EQ(fs.PosOf(u"a"), 0);
    EXPECT_EQ(fs.Charset, u"");
}

TEST(TFastString, AppendsChainAndCollectInOrder) {
    TFastString fs(4);
    // Zero, negative and empty arguments add nothing, and each call returns the same builder so
    // that the chain works. The length is 5 + 2 + 5 = 12.
    TFastString& r = fs.Add(u"ab").AddChar(u'c').Add2Char(u'd', u'e').AddSpaces(2).AddSpaces(0).AddSpaces(-1).Add(u"").Add(u"fghij");
    EXPECT_EQ(&r, &fs);
    EXPECT_EQ(fs.AsString(), u"abcde  fghij");
    EXPECT_EQ(fs.GetAsString(), u"abcde  fghij");
    EXPECT_EQ(fs.TotalLength(), 12);
    EXPECT_EQ(fs.LastChar(), u'j');
    UString out = u"old";
    fs.ToString(out);
    EXPECT_EQ(out, u"abcde  fghij");
}

TEST(TFastString, ChunkLayout) {
    TProbe fs(8);
    EXPECT_EQ(fs.Chunks(), (Chunks{{0, 0}}));  // nothing allocated yet
    fs.Add(u"abc");
    EXPECT_EQ(fs.Chunks(), (Chunks{{3, 8}}));  // the first append fills First
    // The 5 free units of First are not used for part of the text: a piece that does not fit goes
    // whole into a new chunk.
    fs.Add(u"0123456789012345678");
    EXPECT_EQ(fs.Chunks(), (Chunks{{3, 8}, {19, 19}}));  // longer than Delta: exactly its length
    fs.AddChar(u'x');
    EXPECT_EQ(fs.Chunks(), (Chunks{{3, 8}, {19, 19}, {1, 8}}));
    fs.Add(u"1234567");
    fs.Add2Char(u'y', u'z');  // one unit of room left: both go to a new chunk
    EXPECT_EQ(fs.Chunks(), (Chunks{{3, 8}, {19, 19}, {8, 8}, {2, 8}}));
    EXPECT_EQ(fs.AsString(), u"abc0123456789012345678x1234567yz");
}

TEST(TFastString, ClearKeepsDeltaAndCharset) {
    TProbe fs(4);
    fs.Charset = u"utf-8";
    AddPieces(fs, {u"abcd", u"efgh", u"ij"});
    // Three chunks shrink back to a single unallocated First; the next Add then allocates 4 units
    // again, which proves that Delta survived.
    fs.Clear();
    EXPECT_EQ(fs.TotalLength(), 0);
    EXPECT_EQ(fs.Chunks(), (Chunks{{0, 0}}));
    EXPECT_EQ(fs.Charset, u"utf-8");
    fs.Add(u"a");
    EXPECT_EQ(fs.Chunks(), (Chunks{{1, 4}}));
    EXPECT_EQ(fs.AsString(), u"a");
}

TEST(TFastString, StartsAndEndsWithAcrossChunks) {
    TFastString fs(3);
    AddPieces(fs, {u"abc", u"def", u"ghi", u"j"});  // chunks abc|def|ghi|j
    struct Case { const char16_t* s; bool starts, ends; };
    const Case cases[] = {
        {u"", false, true},      {u"a", true, false},         {u"abc", true, false},
        {u"abcde", true, false}, {u"abd", false, false},      {u"j", false, true},
        {u"ij", false, true},    {u"fghij", false, true},     {u"fghiJ", false, false},
        {u"abcdefghij", true, true}, {u"abcdefghijk", false, false}, {u"Abc", false, false},
    };
    // On a filled builder an empty suffix matches but an empty prefix does not; on an empty
    // builder neither matches, as the first test shows.
    for (const auto& c : cases) {
        EXPECT_EQ(fs.StartsWith(c.s), c.starts) << Utf16ToUtf8(c.s);
        EXPECT_EQ(fs.EndsWith(c.s), c.ends) << Utf16ToUtf8(c.s);
    }
}

TEST(TFastString, DeletefromEndRemovesExactlyThatMany) {
    struct Case { int32_t count; const char16_t* rest; };
    const Case cases[] = {{0, u"abcdefghij"}, {-3, u"abcdefghij"}, {1, u"abcdefghi"}, {2, u"abcdefgh"},
                          {3, u"abcdefg"},    {5, u"abcde"},       {7, u"abc"},       {9, u"a"},
                          {10, u""},          {11, u""}};
    // The counts stop inside a chunk, on a border and beyond the text: 3 takes ij and the h of gh,
    // 7 takes ij, gh and def exactly, and 11 exceeds the 10 units and simply empties the builder.
    for (const auto& c : cases) {
        TProbe fs(3);
        AddPieces(fs, {u"abc", u"def", u"gh", u"ij"});  // chunks abc|def|gh|ij
        fs.DeletefromEnd(c.count);
        EXPECT_EQ(fs.AsString(), c.rest) << c.count;
        EXPECT_EQ(fs.TotalLength(), int32_t(std::u16string(c.rest).size()));
        const UString rest = c.rest;
        EXPECT_EQ(fs.LastChar(), rest.empty() ? u'\0' : rest.back()) << c.count;
        // When nothing is left, rest is empty and EndsWith on an empty builder is false, hence the
        // comparison with !rest.empty().
        EXPECT_EQ(fs.EndsWith(rest), !rest.empty());
        fs.Add(u"XY");  // the builder stays usable
        EXPECT_EQ(fs.AsString(), rest + u"XY");
        EXPECT_TRUE(fs.EndsWith(u"XY"));
    }
}

TEST(TFastString, DeletefromEndOfTheWholeFirstChunk) {
    TFastString fs(8);
    fs.Add(u"abc");
    fs.DeletefromEnd(3);
    EXPECT_EQ(fs.TotalLength(), 0);
    EXPECT_EQ(fs.LastChar(), u'\0');
    fs.Add(u"de");
    EXPECT_EQ(fs.AsString(), u"de");
}

TEST(TFastString, PosOfAcrossChunks) {
    TFastString fs(4);
    AddPieces(fs, {u"abcd", u"efgh", u"ijkl"});
    struct Case { const char16_t* needle; int32_t pos; };
    // Positions count from 1, and 0 means not found, which is also the answer for an empty needle.
    const Case cases[] = {
        {u"a", 1},  {u"cd", 3},          {u"cde", 3},   {u"defghi", 4},       // straddles two, then three chunks
        {u"hij", 8}, {u"l", 12},         {u"abcdefghijkl", 1}, {u"bcdefghijk", 2},
        {u"", 0},   {u"xyz", 0},         {u"abcdefghijklm", 0}, {u"dF", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(fs.PosOf(c.needle), c.pos) << Utf16ToUtf8(c.needle);
}

// Every substring of a text found at its first position, whatever the chunking.
TEST(TFastString, PosOfAgreesWithAWholeTextSearch) {
    // Two letters with many repeats produce long partial matches that fail late, so the search has
    // to step back to the right start even when that start lies in an earlier chunk.
    const UString text = u"abaabababbaabbbaaabaabab";
    for (int32_t delta : {1, 2, 3, 5}) {
        TFastString fs(delta);
        size_t i = 0, piece = 1;
        while (i < text.size()) {  // pieces of 1, 2, 3, 1, 2, 3 ... units
            fs.Add(UStringView(text).substr(i, piece));
            i += piece;
            piece = piece % 3 + 1;
        }
        ASSERT_EQ(fs.AsString(), text);
        // Tries each of the 24 * 25 / 2 = 300 substrings; find counts from 0 and PosOf from 1,
        // hence the + 1 below.
        for (size_t a = 0; a < text.size(); ++a)
            for (size_t n = 1; a + n <= text.size(); ++n) {
                const UString needle = text.substr(a, n);
                ASSERT_EQ(fs.PosOf(needle), int32_t(text.find(needle) + 1)) << delta << " " << Utf16ToUtf8(needle);
            }
        EXPECT_EQ(fs.PosOf(u"bbbb"), 0);
        EXPECT_EQ(fs.PosOf(u"abac"), 0);
    }
}

TEST(TFastString, LargeText) {
    TFastString fs(1024);
    UString expected;
    for (int i = 0; i < 20000; ++i) {
        const UString piece = IntToStr(i) + u",";
        fs.Add(piece);
        expected += piece;
    }
    EXPECT_EQ(fs.AsString(), expected);
    EXPECT_EQ(fs.PosOf(u"19999,"), int32_t(expected.find(u"19999,") + 1));
    EXPECT_EQ(fs.PosOf(u"1022,1023,1024,"), int32_t(expected.find(u"1022,1023,1024,") + 1));
}

TEST(TFastString, AppendUTF8ToGivesTheBytesOfTheWholeText) {
    // Delta 4 puts chunk ends inside the pieces' sequences: a pair split
    // between chunks is one character, a lone half U+FFFD as in the whole text.
    const std::vector<std::vector<const char16_t*>> cases = {
        {},
        {u"abc", u"\xE9\u4E2D", u"\U0001F600"},
        {u"abc\xD83D", u"\xDE00xyz"},   // split pair
        {u"abc\xD83D", u"xyz"},          // high half alone at a chunk end
        {u"abc\xDE00", u"\xD83D"},      // halves in the wrong order, the last at the end
        {u"abcd", u"\xDE00" u"efg"},     // low half alone at a chunk start
    };
    // Converting chunk by chunk would write two U+FFFD for the split pair: abc and the high half
    // fill the 4 units of the first chunk, and the low half opens the next.
    for (const auto& pieces : cases) {
        TFastString fs(4);
        for (const char16_t* p : pieces) fs.Add(p);
        std::string out = "<";
        fs.AppendUTF8To(out);
        EXPECT_EQ(out, "<" + Utf16ToUtf8(fs.AsString())) << Utf16ToUtf8(fs.AsString());
    }
}

TEST(TFastString, AddBuilderMovesTheTextAndEmptiesTheSource) {
    // Heads and tails of one and several chunks, empty on either side; the
    // joined builder keeps taking appends and reports its length.
    const std::vector<std::pair<std::vector<const char16_t*>, std::vector<const char16_t*>>> cases = {
        {{}, {}},
        {{}, {u"abc"}},
        {{u"abc"}, {}},
        {{u"ab"}, {u"cd"}},
        {{u"abcdef", u"ghijkl"}, {u"mnopqr", u"st"}},
        {{u"a"}, {u"bcdefgh", u"ijklmno"}},
    };
    for (const auto& [head, tail] : cases) {
        TFastString a(4), b(4);
        UString expected;
        for (const char16_t* p : head) a.Add(p), expected += p;
        for (const char16_t* p : tail) b.Add(p), expected += p;
        // After the join b must stand on its own: if it still shared a chunk with a, the q added
        // below could land in the text of a.
        a.AddBuilder(b);
        EXPECT_EQ(b.TotalLength(), 0);
        EXPECT_EQ(b.AsString(), u"");
        a.Add(u"xyz");
        b.Add(u"q");
        expected += u"xyz";
        EXPECT_EQ(a.AsString(), expected);
        EXPECT_EQ(a.TotalLength(), int32_t(expected.size()));
        EXPECT_TRUE(a.EndsWith(u"xyz"));
        EXPECT_EQ(b.AsString(), u"q");
    }
}

// --- TFastRawString

TEST(TFastRawString, AddUTF8Encodings) {
    struct Case { const char* name; UString in; std::string out; };
    // A half without its partner becomes U+FFFD, the bytes EF BF BD. A proper pair gives one
    // four-byte sequence: D83D DE00 is 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, or F0 9F 98 80.
    // With two highs in a row only the second pairs up with the low.
    const Case cases[] = {
        {"ascii", u"abc", "abc"},
        {"e-acute", u"\u00E9", "\xC3\xA9"},
        {"euro", u"\u20AC", "\xE2\x82\xAC"},
        {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"mixed", u"a\u00E9\U0001F600z", "a\xC3\xA9\xF0\x9F\x98\x80z"},
        {"lone high at end", UString(u"a") + UChar(0xD83D), "a\xEF\xBF\xBD"},
        {"lone high before ascii", UString{UChar(0xD83D), u'b'}, "\xEF\xBF\xBD" "b"},
        {"lone low", UString{u'a', UChar(0xDE00), u'b'}, "a\xEF\xBF\xBD" "b"},
        {"low before high", UString{UChar(0xDE00), UChar(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"two highs then low", UString{UChar(0xD83D), UChar(0xD83D), UChar(0xDE00)}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        TFastRawString fs(4);
        fs.Add("<").AddUTF8(c.in).AddChar('>');
        std::string s;
        fs.ToUTF8String(s);
        EXPECT_EQ(s, "<" + c.out + ">") << c.name;
    }
}

TEST(TFastRawString, BytesLikeCharacters) {
    TRawProbe fs(4);
    // Six bytes fit neither the 3 left in the second chunk nor a Delta of 4, so they get a chunk
    // of exactly 6; the empty AddUTF8 adds no chunk.
    fs.Add("ab").Add2Char('c', 'd').AddSpaces(1).Add("efghij").AddUTF8(u"");
    EXPECT_EQ(fs.AsString(), "abcd efghij");
    EXPECT_EQ(fs.Chunks(), (Chunks{{4, 4}, {1, 4}, {6, 6}}));
    EXPECT_TRUE(fs.StartsWith("abcd e"));
    EXPECT_FALSE(fs.StartsWith(""));
    EXPECT_EQ(fs.PosOf("d ef"), 4);
    EXPECT_EQ(fs.PosOf("x"), 0);
    fs.Clear();
    EXPECT_EQ(fs.TotalLength(), 0);
}

// --- TIDList

std::vector<int32_t> IDs(const TIDList& l) {
    std::vector<int32_t> r;
    for (int32_t i = 0; i < l.Count(); ++i) r.push_back(l.Get(i));
    return r;
}

// Runs f and requires an EStringListError with exactly this message. Returning normally is a
// failure, and an exception of another type leaves the helper uncaught.
template <class F>
void ExpectListError(F f, const char* msg) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << msg;
    } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message(), Latin1ToUString(msg));
    }
}

TEST(TIDList, NewListIsSortedAndPlacesEqualIDsAfter) {
    TIDList l;
    EXPECT_TRUE(l.Sorted());
    EXPECT_EQ(l.Duplicates(), dupIgnore);
    EXPECT_EQ(l.Add(5), 0);
    EXPECT_EQ(l.Add(3), 0);
    // The new 5 goes behind the one at index 1, so equal IDs stay in the order they were added.
    EXPECT_EQ(l.Add(5), 2);
    EXPECT_EQ(IDs(l), (std::vector<int32_t>{3, 5, 5}));
    EXPECT_EQ(l.Add(4), 1);
    EXPECT_EQ(l.Add(3), 1);
    EXPECT_EQ(l.Add(-7), 0);
    EXPECT_EQ(l.Add(9), 6);
    EXPECT_EQ(IDs(l), (std::vector<int32_t>{-7, 3, 3, 4, 5, 5, 9}));
}

TEST(TIDList, FindGivesMatchOrInsertionPoint) {
    TIDList empty;
    int32_t i = -1;
    EXPECT_FALSE(empty.Find(2, i));
    EXPECT_EQ(i, 0);
    TIDList l;
    l.Add(1);
    l.Add(3);
    struct Case { int32_t id; bool found; int32_t index; };
    // On a miss Find still writes the index where the ID would keep the order, such as 1 for 2
    // between 1 and 3, while IndexOf reports -1.
    for (const Case c : {Case{2, false, 1}, Case{1, true, 0}, Case{3, true, 1}, Case{0, false, 0}, Case{4, false, 2}}) {
        EXPECT_EQ(l.Find(c.id, i), c.found) << c.id;
        EXPECT_EQ(i, c.index) << c.id;
        EXPECT_EQ(l.IndexOf(c.id), c.found ? c.index : -1);
    }
}

TEST(TIDList, DuplicateModes) {
    // Despite its name dupIgnore does not drop a repeated ID: both modes store it.
    for (TDuplicates d : {dupIgnore, dupAccept}) {
        TIDList l;
        l.SetDuplicates(d);
        l.Add(1);
        l.Add(1);
        EXPECT_EQ(l.Count(), 2);
    }
    TIDList l;
    l.SetDuplicates(dupError);
    // The list's own address serves as an arbitrary non-null object, since the list does not free
    // objects by itself.
    for (int32_t id : {1, 4, 9}) l.AddObject(id, &l);
    for (int32_t id : {1, 4, 9}) ExpectListError([&] { l.Add(id); }, "SDuplicateString");
    EXPECT_EQ(IDs(l), (std::vector<int32_t>{1, 4, 9}));
    EXPECT_EQ(l.Add(5), 2);
}

TEST(TIDList, SortedListRefusesPlacedWrites) {
    TIDList l;
    l.Add(2);
    l.Add(1);
    ExpectListError([&] { l.Insert(0, 7); }, "SSortedListError");
    ExpectListError([&] { l.InsertObject(0, 7, nullptr); }, "SSortedListError");
    ExpectListError([&] { l.Put(0, 7); }, "SSortedListError");
    ExpectListError([&] { l.Exchange(0, 1); }, "SSortedListError");
    EXPECT_EQ(IDs(l), (std::vector<int32_t>{1, 2}));

    // Switching sorting off leaves the order 1, 2. Insert gives 7, 1, 2, Put turns the 1 into 9,
    // and the -4 goes to the end.
    l.SetSorted(false);
    l.Insert(0, 7);
    l.Put(1, 9);
    l.Add(-4);  // unsorted: appended
    EXPECT_EQ(IDs(l), (std::vector<int32_t>{7, 9, 2, -4}));
    l.SetSorted(true);
    EXPECT_EQ(IDs(l), (std::vector<int32_t>{-4, 2, 7, 9}));
    EXPECT_EQ(l.IndexOf(-4), 0);
}

TEST(TIDList, IndexOutOfRange) {
    TIDList l;
    // Insert, Put and Exchange are refused on a sorted list, so this test of their range checks
    // needs an unsorted one.
    l.SetSorted(false);
    l.Add(1);
    l.Add(2);
    ExpectListError([&] { l.Get(-1); }, "SListIndexError");
    ExpectListError([&] { l.Get(2); }, "SListIndexError");
    ExpectListError([&] { l.Put(2, 0); }, "SListIndexError");
    ExpectListError([&] { l.GetObject(2); }, "SListIndexError");
    ExpectListError([&] { l.PutObject(-1, nullptr); }, "SListIndexError");
    ExpectListError([&] { l.Delete(2); }, "SListIndexError");
    ExpectListError([&] { l.Exchange(0, 2); }, "SListIndexError");
    ExpectListError([&] { l.Insert(3, 0); }, "SListIndexError");
    ExpectListError([&] { l.Insert(-1, 0); }, "SListIndexError");
    EXPECT_EQ(IDs(l), (std::vector<int32_t>{1, 2}));
    l.Insert(2, 3);  // Count itself is a valid insertion point
    EXPECT_EQ(IDs(l), (std::vector<int32_t>{1, 2, 3}));
}

TEST(TIDList, ObjectsAndTags) {
    int a = 0, b = 0, c = 0;
    TIDList l;
    l.SetSorted(false);
    l.AddObject(10, &a);
    l.AddObject(20, &b);
    l.InsertObject(1, 15, &c);
    for (int32_t i = 0; i < l.Count(); ++i) l.List()[i].FTag = 100 + uint32_t(i);
    EXPECT_EQ(l.IndexOfObject(&c), 1);
    EXPECT_EQ(l.IndexOfObject(nullptr), -1);

    l.Exchange(0, 2);  // IDs and objects swap, tags stay
    EXPECT_EQ(IDs(l), (std::vector<int32_t>{20, 15, 10}));
    EXPECT_EQ(l.GetObject(0), &b);
    EXPECT_EQ(l.GetObject(2), &a);
    EXPECT_EQ(l.List()[0].FTag, 100u);

    l.Delete(0);
    EXPECT_EQ(IDs(l), (std::vector<int32_t>{15, 10}));
    EXPECT_EQ(l.GetObject(0), &c);
    // Exchange left the tags 100, 101, 102 in place, whereas Delete moves whole items down, so the
    // item 15 brings its 101 along.
    EXPECT_EQ(l.List()[0].FTag, 101u);

    const int32_t cap = l.Capacity();
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.Capacity(), cap);
}

TEST(TIDList, SortKeepsNegativeIDsFindableAndTagsWithTheirItems) {
    TIDList l;
    l.SetSorted(false);
    // The extreme values would overflow a comparison done by subtraction, for example INT32_MIN -
    // 3, and could end up misplaced.
    const int32_t ids[] = {3, -1, INT32_MIN, 7, -1, INT32_MAX, 0};
    for (int32_t i = 0; i < 7; ++i) {
        l.Add(ids[i]);
        l.List()[i].FTag = uint32_t(i);
    }
    l.SetSorted(true);
    EXPECT_EQ(IDs(l), (std::vector<int32_t>{INT32_MIN, -1, -1, 0, 3, 7, INT32_MAX}));
    std::vector<uint32_t> tags;
    for (int32_t i = 0; i < l.Count(); ++i) tags.push_back(l.List()[i].FTag);
    EXPECT_EQ(tags, (std::vector<uint32_t>{2, 1, 4, 6, 0, 3, 5}));  // equal IDs keep their order
    for (int32_t id : ids) EXPECT_GE(l.IndexOf(id), 0) << id;
    EXPECT_EQ(l.Add(-2), 1);
}

// A list of unsigned weights, as the style engine keeps them.
class TUnsignedIDList : public TIDList {
protected:
    // Add, Find and the sort share this one comparison, so overriding it changes the order for
    // them together. It compares instead of subtracting: 0xFFFFFFFF - 5 read as int is -6, which
    // would put the largest weight before 5.
    int CompareIDs(int32_t A, int32_t B) const override {
        return uint32_t(A) < uint32_t(B) ? -1 : (uint32_t(A) > uint32_t(B) ? 1 : 0);
    }
};

TEST(TIDList, DescendantOrderRulesAddFindAndSort) {
    TUnsignedIDList l;
    l.Add(-1);  // 0xFFFFFFFF: the largest weight
    l.Add(5);
    l.Add(int32_t(0x80000000u));
    EXPECT_EQ(IDs(l), (std::vector<int32_t>{5, int32_t(0x80000000u), -1}));
    int32_t i = 0;
    EXPECT_TRUE(l.FindCardinal(0xFFFFFFFFu, i));
    EXPECT_EQ(i, 2);
    EXPECT_EQ(l.IndexOf(-1), 2);

    // Turning sorting on again is what re-sorts: the 7 was appended at index 3 and moves to 1.
    l.SetSorted(false);
    l.Add(7);
    l.SetSorted(true);
    EXPECT_EQ(IDs(l), (std::vector<int32_t>{5, 7, int32_t(0x80000000u), -1}));
    EXPECT_EQ(l.IndexOf(int32_t(0x80000000u)), 2);
}


TEST(TIDList, OnlyFreeObjectsFreesObjects) {
    int live = 0;
    {
        TIDList l(8);
        EXPECT_EQ(l.Capacity(), 8);
        for (int32_t id = 0; id < 3; ++id) l.AddObject(id, new qmt::test::TCounted(&live));
        l.AddObject(3, nullptr);
        // Delete drops the entry but not its object, so the object is freed by hand while the list
        // can still return it.
        delete static_cast<TObject*>(l.GetObject(0));
        l.Delete(0);
        EXPECT_EQ(live, 2);
        // Frees the two remaining objects and passes over the null one; the list's destructor must
        // then not free them a second time.
        l.FreeObjects();
        EXPECT_EQ(live, 0);
    }
    EXPECT_EQ(live, 0);
}

TEST(TIDList, CapacityGrowsAndRefusesToDropItems) {
    TIDList l;
    for (int32_t id = 0; id < 1000; ++id) l.Add(id);
    EXPECT_EQ(l.Count(), 1000);
    EXPECT_GE(l.Capacity(), 1000);
    // Holding 1000 items, the list refuses 999 but accepts 1000, the smallest capacity that keeps
    // them.
    ExpectListError([&] { l.SetCapacity(999); }, "SListCapacityError");
    l.SetCapacity(1000);
    EXPECT_EQ(l.Capacity(), 1000);
    EXPECT_EQ(l.IndexOf(777), 777);
}

}  // namespace
