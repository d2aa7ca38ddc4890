/*
 * Covers the string list: sorting and searching, name=value items, delimited and line-based text,
 * change events, object ownership, and loading and saving in several encodings. Most tests fill a
 * list through Fill and compare its whole content through Items, so wrong order, lost entries and
 * stray entries show up together. Error cases check the message and often that the list is
 * unchanged afterwards. Tables hold the input variants, and in the change event test the rows
 * build on one another, so their order matters.
 */
#include "rtl/stringlist.h"
#include <gtest/gtest.h>
#include <vector>
#include "rtl/streams.h"
#include "support/test_objects.h"
#include "support/ustring_printer.h"

using namespace qmt::rtl;
using qmt::test::MessageOf;
using qmt::test::TCounted;

namespace {

// Reads through the public index access into a plain vector, which can be compared in one step.
std::vector<UString> Items(const TStrings& l) {
    std::vector<UString> r;
    for (int32_t i = 0; i < l.Count(); ++i) r.push_back(l.Strings(i));
    return r;
}

// Goes through Add, so a sorted list files each item in its place and applies its duplicates mode.
void Fill(TStrings& l, const std::vector<UString>& items) {
    for (const auto& s : items) l.Add(s);
}



// A descendant that folds ASCII letters only, as the library's fast list does.
class TAsciiFoldingList : public TStringList {
protected:
    int CompareStrings(const UString& s1, const UString& s2) const override {
        // The list hands over the whole comparison, so the override has to respect CaseSensitive()
        // itself.
        return CaseSensitive() ? CompareStr(s1, s2) : CompareText(s1, s2);
    }
};

}  // namespace

// --- sorted lists

TEST(TStringList, SortedAddFollowsTheDuplicatesMode) {
    struct Case {
        TDuplicates mode;
        int32_t indexOfSecondB;
        std::vector<UString> items;
    };
    // The second B equals the stored b when case is ignored. dupIgnore drops it and returns 1, the
    // index of b; dupAccept inserts it in front of b, which is also index 1. The item lists tell
    // the two apart.
    for (const Case& c : {Case{dupIgnore, 1, {u"a", u"b", u"c"}}, Case{dupAccept, 1, {u"a", u"B", u"b", u"c"}}}) {
        TStringList l;
        l.SetSorted(true);
        l.SetDuplicates(c.mode);
        Fill(l, {u"c", u"b", u"a"});
        EXPECT_EQ(l.Add(u"B"), c.indexOfSecondB) << c.mode;
        EXPECT_EQ(Items(l), c.items) << c.mode;
    }
    TStringList l;
    l.SetSorted(true);
    l.SetDuplicates(dupError);
    Fill(l, {u"c", u"b", u"a"});
    EXPECT_EQ(MessageOf<EStringListError>([&] { l.Add(u"B"); }), u"String list does not allow duplicates");
    // The rejected item left no trace in the list.
    EXPECT_EQ(Items(l), (std::vector<UString>{u"a", u"b", u"c"}));
}

TEST(TStringList, FindGivesTheFirstOfEqualItemsUnderDupAcceptAndTheInsertionPointOtherwise) {
    TStringList l;
    l.SetSorted(true);
    l.SetDuplicates(dupAccept);
    Fill(l, {u"a", u"m", u"m", u"m", u"z"});
    int32_t index = -1;
    EXPECT_TRUE(l.Find(u"M", index));
    // M matches the three items at 1 to 3, and the first of them is reported.
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(l.Find(u"n", index));
    // On a miss, index tells where the item would go: n belongs after the last m and before z, so
    // 4.
    EXPECT_EQ(index, 4);
    EXPECT_FALSE(l.Find(u"0", index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(l.Find(u"zz", index));
    // Past the last item the insertion point equals the count.
    EXPECT_EQ(index, 5);
    TStringList empty;
    empty.SetSorted(true);
    EXPECT_FALSE(empty.Find(u"x", index));
    EXPECT_EQ(index, 0);
}

TEST(TStringList, CaseSensitivityDecidesOrderAndLookup) {
    TStringList l;
    Fill(l, {u"b", u"B", u"a", u"\u00C4rger"});
    EXPECT_EQ(l.IndexOf(u"\u00E4RGER"), 3);  // Unicode folding by default
    EXPECT_EQ(l.IndexOf(u"A"), 2);
    l.SetSorted(true);
    // b and B compare as equal here and stay in the order they were added.
    EXPECT_EQ(Items(l), (std::vector<UString>{u"a", u"b", u"B", u"\u00C4rger"}));
    l.SetCaseSensitive(true);  // re-sorts in code-unit order
    // Capital B has a lower code unit than a, so it moves to the front.
    EXPECT_EQ(Items(l), (std::vector<UString>{u"B", u"a", u"b", u"\u00C4rger"}));
    EXPECT_EQ(l.IndexOf(u"A"), -1);
    EXPECT_EQ(l.IndexOf(u"b"), 2);
}

TEST(TStringList, ADescendantsComparisonRulesSortFindAndIndexOf) {
    TAsciiFoldingList l;
    Fill(l, {u"\u00E4", u"B", u"a"});
    EXPECT_EQ(l.IndexOf(u"b"), 1);
    EXPECT_EQ(l.IndexOf(u"\u00C4"), -1);  // only ASCII letters fold
    l.SetSorted(true);
    EXPECT_EQ(Items(l), (std::vector<UString>{u"a", u"B", u"\u00E4"}));
    int32_t index = -1;
    EXPECT_TRUE(l.Find(u"A", index));
    EXPECT_EQ(index, 0);
}

TEST(TStringList, SortedListMisuseRaisesAndChangesNothing) {
    TStringList l;
    Fill(l, {u"b", u"a"});
    l.SetSorted(true);
    // The four calls below place items by position, which could break the sort order, so they
    // share this message.
    const UString sorted = u"Operation not allowed on sorted list";
    EXPECT_EQ(MessageOf<EStringListError>([&] { l.Insert(0, u"x"); }), sorted);
    EXPECT_EQ(MessageOf<EStringListError>([&] { l.SetStrings(0, u"x"); }), sorted);
    EXPECT_EQ(MessageOf<EStringListError>([&] { l.Exchange(0, 1); }), sorted);
    EXPECT_EQ(MessageOf<EStringListError>([&] { l.Move(0, 1); }), sorted);
    EXPECT_EQ(Items(l), (std::vector<UString>{u"a", u"b"}));
    // Turning sorting off keeps the order and allows placing by position again: x, a, b becomes b,
    // a, x.
    l.SetSorted(false);
    l.Insert(0, u"x");
    l.Exchange(0, 2);
    EXPECT_EQ(Items(l), (std::vector<UString>{u"b", u"a", u"x"}));
}

TEST(TStringList, IndexErrorsNameTheIndex) {
    TStringList l;
    Fill(l, {u"a", u"b"});
    EXPECT_EQ(MessageOf<EStringListError>([&] { l.Strings(2); }), u"List index out of bounds (2)");
    EXPECT_EQ(MessageOf<EStringListError>([&] { l.Delete(-1); }), u"List index out of bounds (-1)");
    // The list has two items, so 3 lies even beyond the place for appending.
    EXPECT_EQ(MessageOf<EStringListError>([&] { l.Insert(3, u"x"); }), u"List index out of bounds (3)");
    EXPECT_EQ(MessageOf<EStringListError>([&] { l.Objects(5); }), u"List index out of bounds (5)");
    // Move takes two indexes, and the message names the bad one.
    EXPECT_EQ(MessageOf<EStringListError>([&] { l.Move(0, 2); }), u"List index out of bounds (2)");
    EXPECT_EQ(Items(l), (std::vector<UString>{u"a", u"b"}));
}

TEST(TStringList, MoveAndCustomSortKeepObjectsWithTheirStrings) {
    TObject o1, o2, o3;
    TStringList l;
    l.AddObject(u"ccc", &o1);
    l.AddObject(u"a", &o2);
    l.AddObject(u"bb", &o3);
    // The target is the final index of the item, so ccc ends up last.
    l.Move(0, 2);
    EXPECT_EQ(Items(l), (std::vector<UString>{u"a", u"bb", u"ccc"}));
    EXPECT_EQ(l.Objects(2), &o1);
    // The callback gets indexes and reads the strings through the list. Second minus first puts
    // longer strings in front. The sizes are cast before subtracting because an unsigned
    // difference would wrap round instead of going negative.
    l.CustomSort([](TStringList* list, int32_t i1, int32_t i2) {
        return static_cast<int>(list->Strings(i2).size()) - static_cast<int>(list->Strings(i1).size());
    });
    EXPECT_EQ(Items(l), (std::vector<UString>{u"ccc", u"bb", u"a"}));
    EXPECT_EQ(l.Objects(0), &o1);
    EXPECT_EQ(l.Objects(1), &o3);
    // The object added with "a" followed its string to the end.
    EXPECT_EQ(l.IndexOfObject(&o2), 2);
}

// --- name=value items

TEST(TStringList, NamesAndValues) {
    TStringList l;
    Fill(l, {u"Alpha=1", u"beta=", u"plain", u"=x", u"gamma=a=b"});
    struct Case {
        int32_t index;
        UString name, value;
    };
    // The first separator splits an item, so gamma keeps a=b as its value. An item without a
    // separator has neither name nor value, while =x has an empty name and the value x.
    for (const Case& c : {Case{0, u"Alpha", u"1"}, Case{1, u"beta", u""}, Case{2, u"", u""}, Case{3, u"", u"x"},
                          Case{4, u"gamma", u"a=b"}}) {
        EXPECT_EQ(l.Names(c.index), c.name) << c.index;
        EXPECT_EQ(l.ValueFromIndex(c.index), c.value) << c.index;
    }
    EXPECT_EQ(l.Values(u"ALPHA"), u"1");
    EXPECT_EQ(l.Values(u"gamma"), u"a=b");
    // The item exists, but without a separator its text does not count as a name.
    EXPECT_EQ(l.Values(u"plain"), u"");
    EXPECT_EQ(l.IndexOfName(u"BETA"), 1);
    EXPECT_EQ(l.IndexOfName(u"plain"), -1);

    l.SetValues(u"alpha", u"2");  // replaces in place under the new spelling
    l.SetValues(u"delta", u"4");  // appends
    l.SetValues(u"beta", u"");    // deletes
    EXPECT_EQ(Items(l), (std::vector<UString>{u"alpha=2", u"plain", u"=x", u"gamma=a=b", u"delta=4"}));

    l.Clear();
    l.SetNameValueSeparator(u':');
    l.Add(u"k:v=w");
    // With the colon as separator, the equals sign is ordinary text inside the value.
    EXPECT_EQ(l.Names(0), u"k");
    EXPECT_EQ(l.Values(u"k"), u"v=w");
}

TEST(TStringList, SettingAValueInASortedListRefilesTheItemWithItsObject) {
    TObject obj;
    TStringList l;
    l.SetSorted(true);
    l.Add(u"a=1");
    l.AddObject(u"b=1", &obj);
    l.Add(u"c=1");
    // Replacing a string by index raises on a sorted list, so the changed item has to be filed
    // anew, and its object must come along.
    l.SetValues(u"b", u"9");
    EXPECT_EQ(Items(l), (std::vector<UString>{u"a=1", u"b=9", u"c=1"}));
    EXPECT_EQ(l.Objects(1), &obj);
    l.SetNameValueSeparator(u'-');
    l.Clear();
    Fill(l, {u"a-1", u"a", u"b"});
    l.SetValues(u"a", u"z");  // "a-z" now sorts after "a"
    EXPECT_EQ(Items(l), (std::vector<UString>{u"a", u"a-z", u"b"}));
}

// --- delimited text

TEST(TStringList, DelimitedTextQuotesWhatWouldNotReadBack) {
    struct Case {
        std::vector<UString> items;
        UChar delimiter;
        bool strict;
        UString text;
    };
    // Outside strict mode, blanks, control characters, quotes and the delimiter force quoting, and
    // an inner quote is doubled. A single empty item is written as two quotes, because empty text
    // stands for an empty list; two empty items need just the comma. In strict mode blanks and
    // tabs stay bare. Texts with a NUL inside carry an explicit length, or they would end at the
    // NUL.
    const Case cases[] = {
        {{u"a", u"b c", u"d\"e", u"", u"f,g"}, u',', false, u"a,\"b c\",\"d\"\"e\",,\"f,g\""},
        {{u""}, u',', false, u"\"\""},
        {{u"", u""}, u',', false, u","},
        {{}, u',', false, u""},
        {{u" a ", u"b;c", u"tab\there"}, u';', true, u" a ;\"b;c\";tab\there"},
        {{u"\u00E9t\u00E9", u"x\ny"}, u'|', false, u"\u00E9t\u00E9|\"x\ny\""},
        {{UString(u"a\0b", 3)}, u',', false, UString(u"\"a\0b\"", 5)},
    };
    for (const Case& c : cases) {
        TStringList l;
        l.SetDelimiter(c.delimiter);
        l.SetStrictDelimiter(c.strict);
        Fill(l, c.items);
        EXPECT_EQ(l.DelimitedText(), c.text);
        // The second list gets the same delimiter and strict setting as the writer, since the text
        // cannot be read back correctly without them.
        TStringList back;
        back.SetDelimiter(c.delimiter);
        back.SetStrictDelimiter(c.strict);
        back.SetDelimitedText(c.text);
        EXPECT_EQ(Items(back), c.items) << Utf16ToUtf8(c.text);
    }
}

TEST(TStringList, ReadingDelimitedText) {
    struct Case {
        UString text;
        bool strict;
        std::vector<UString> items;
    };
    // Outside strict mode blanks separate items just as the delimiter does, and so does a NUL. A
    // delimiter at the end adds an empty item, a closing quote ends its item even when text
    // follows directly, and an unclosed quote runs to the end of the text. In strict mode blanks
    // belong to the item.
    const Case cases[] = {
        {u"a b,c", false, {u"a", u"b", u"c"}},
        {u"  a , b  ", false, {u"a", u"b"}},
        {u"a,", false, {u"a", u""}},
        {u"\"x,y\"z", false, {u"x,y", u"z"}},
        {u"\"abc", false, {u"abc"}},
        {u"\"a\"\"b\" , c", false, {u"a\"b", u"c"}},
        {u"a b,c", true, {u"a b", u"c"}},
        {UString(u"a\0b", 3), false, {u"a", u"b"}},
        {UString(u"\0", 1), false, {}},
        {u" a ,", true, {u" a ", u""}},
    };
    for (const Case& c : cases) {
        TStringList l;
        l.SetStrictDelimiter(c.strict);
        l.SetDelimitedText(c.text);
        EXPECT_EQ(Items(l), c.items) << Utf16ToUtf8(c.text);
    }
}

TEST(TStringList, CommaTextIgnoresTheDelimiterSettings) {
    TStringList l;
    l.SetDelimiter(u';');
    l.SetQuoteChar(u'\'');
    l.SetStrictDelimiter(true);
    Fill(l, {u"a b", u"c;d"});
    // The blank forces quoting although strict mode is on, the quote is the double one, and the
    // semicolon needs none.
    EXPECT_EQ(l.CommaText(), u"\"a b\",c;d");
    l.SetCommaText(u"x y,'z'");
    // Apostrophes stay in the item although they are the configured quote character.
    EXPECT_EQ(Items(l), (std::vector<UString>{u"x", u"y", u"'z'"}));
}

// --- text

TEST(TStringList, TextReadsAnyLineBreakAndWritesCrLf) {
    struct Case {
        UString text;
        std::vector<UString> items;
    };
    // CR LF counts as one break, while LF followed by CR counts as two and gives two empty items.
    // A break at the end closes the last item without adding another. A NUL is ordinary text.
    const Case cases[] = {
        {u"a\r\nb\nc\rd\r\n\r\ne", {u"a", u"b", u"c", u"d", u"", u"e"}},
        {u"a\r\n", {u"a"}},
        {u"a\n\n", {u"a", u""}},
        {u"\n\r", {u"", u""}},
        {u"", {}},
        {UString(u"x\0y\n", 4), {UString(u"x\0y", 3)}},
    };
    for (const Case& c : cases) {
        TStringList l;
        // Setting the text must replace this item, not append to it.
        l.Add(u"old");
        l.SetText(c.text);
        EXPECT_EQ(Items(l), c.items) << Utf16ToUtf8(c.text);
    }
    TStringList l;
    Fill(l, {u"a", u"", u"b"});
    EXPECT_EQ(l.Text(), u"a\r\n\r\nb\r\n");
    l.SetLineBreak(u"|");
    EXPECT_EQ(l.Text(), u"a||b|");
    // Once a custom break is set, LF no longer splits. Of the two bars at the end, the first
    // closes y-z and the second closes an empty item.
    l.SetText(u"x|y\nz||");
    EXPECT_EQ(Items(l), (std::vector<UString>{u"x", u"y\nz", u""}));
}

// --- change notifications

TEST(TStringList, OnChangeAndOnChangingFireOncePerChangeAndOncePerUpdate) {
    TStringList l;
    int changing = 0, changed = 0;
    // The handlers hold references to the list and the counters, which live until the end of the
    // test.
    l.OnChanging = [&](TObject* sender) {
        EXPECT_EQ(sender, &l);
        ++changing;
    };
    l.OnChange = [&](TObject*) { ++changed; };
    struct Case {
        const char* what;
        std::function<void()> action;
        int expected;
    };
    TObject obj;
    // The rows run in order on the same list, each starting from what the previous one left:
    // Insert, Put, Exchange and Move need the items added before them, and the failing Delete
    // meets a list that Clear has emptied.
    const Case cases[] = {
        {"Add", [&] { l.Add(u"b"); }, 1},
        {"Insert", [&] { l.Insert(0, u"c"); }, 1},
        {"Put", [&] { l.SetStrings(0, u"a"); }, 1},
        {"PutObject", [&] { l.SetObjects(0, &obj); }, 1},
        {"Exchange", [&] { l.Exchange(0, 1); }, 1},
        {"Move", [&] { l.Move(0, 1); }, 1},
        {"Sort", [&] { l.Sort(); }, 1},
        {"SetText", [&] { l.SetText(u"x\ny\nz"); }, 1},
        {"SetValues", [&] { l.SetValues(u"n", u"v"); }, 1},
        {"Delete", [&] { l.Delete(0); }, 1},
        {"batch", [&] {
             // Updates nest. The inner EndUpdate must stay silent, the second Add still falls
             // inside the outer update, and one pair of events covers both additions.
             l.BeginUpdate();
             l.BeginUpdate();
             l.Add(u"1");
             l.EndUpdate();
             l.Add(u"2");
             l.EndUpdate();
         }, 1},
        {"Clear", [&] { l.Clear(); }, 1},
        {"Clear of an empty list", [&] { l.Clear(); }, 0},
        {"unbalanced EndUpdate", [&] { l.EndUpdate(); }, 0},
        {"failed Delete", [&] { EXPECT_THROW(l.Delete(3), EStringListError); }, 0},
    };
    for (const Case& c : cases) {
        // The counters are shared by the rows, so they start again from zero for each.
        changing = changed = 0;
        c.action();
        EXPECT_EQ(changing, c.expected) << c.what;
        EXPECT_EQ(changed, c.expected) << c.what;
    }
    l.SetSorted(true);
    l.Add(u"k");
    // Leaves out the events caused by sorting and by the first Add.
    changing = changed = 0;
    l.Add(u"K");  // ignored duplicate
    EXPECT_EQ(changed, 0);
    l.Add(u"1");  // still fires after an unbalanced EndUpdate
    EXPECT_EQ(changed, 1);
}

TEST(TStringList, AnOnChangeHandlerMayRaiseFromEndUpdate) {
    TStringList l;
    l.OnChange = [](TObject*) { throw EConvertError("handler"); };
    EXPECT_THROW(l.SetText(u"a\nb"), EConvertError);
    // The change is complete before the handler runs, so its exception does not undo it.
    EXPECT_EQ(Items(l), (std::vector<UString>{u"a", u"b"}));
    l.OnChange = nullptr;
    // After the exception the list must go on accepting changes.
    l.Add(u"c");
    EXPECT_EQ(l.Count(), 3);
}

// --- owned objects

TEST(TStringList, AnOwningListFreesOnDeleteClearReplaceAndDestruction) {
    // Follows the number of TCounted objects alive. It is declared outside the block because the
    // list's destructor still changes it.
    int live = 0;
    {
        // The argument makes the list the owner of its objects.
        TStringList l(true);
        for (UString s : {u"a", u"b", u"c", u"d"}) l.AddObject(s, new TCounted(&live));
        l.Delete(0);
        EXPECT_EQ(live, 3);
        l.SetObjects(0, new TCounted(&live));
        // The new object came and the replaced one went, so the count stays at three.
        EXPECT_EQ(live, 3);
        l.SetObjects(0, l.Objects(0));  // the same object stays alive
        EXPECT_EQ(live, 3);
        l.Move(0, 2);
        l.SetValues(u"x", u"1");
        // Moving an item keeps its object, and the appended x=1 carries none.
        EXPECT_EQ(live, 3);
        l.Clear();
        EXPECT_EQ(live, 0);
        // Left in the list on purpose, so that the destructor has something to free.
        l.AddObject(u"e", new TCounted(&live));
    }
    EXPECT_EQ(live, 0);
    // Lives on the stack, so a list that does not own its objects must leave it alone, both on
    // Delete and on destruction.
    TCounted kept(&live);
    {
        TStringList l;
        l.AddObject(u"a", &kept);
        l.Delete(0);
        l.AddObject(u"a", &kept);
    }
    EXPECT_EQ(live, 1);
}

// --- streams, files and encodings

TEST(TStringList, LoadingDetectsTheByteOrderMarkOfEachEncoding) {
    // The euro sign and the character beyond 16 bits need more than one byte in these encodings,
    // and the empty last item shows whether a trailing empty line survives the round trip.
    const std::vector<UString> items = {u"caf\u00E9", u"\u20AC \U0001F600", u""};
    for (const TEncoding* encoding : {TEncoding::UTF8(), TEncoding::Unicode(), TEncoding::BigEndianUnicode()}) {
        TStringList source;
        Fill(source, items);
        TMemoryStream stream;
        source.SaveToStream(&stream, encoding);
        TBytes preamble = encoding->GetPreamble();
        // Stops the test if the stream is too short, because the comparison below reads as many
        // bytes as the mark has.
        ASSERT_GE(stream.Size(), static_cast<int64_t>(preamble.size()));
        EXPECT_TRUE(std::equal(preamble.begin(), preamble.end(), stream.Memory())) << encoding->CodePage();

        // Saving left the position at the end, and loading reads from the current position.
        stream.SetPosition(0);
        TStringList loaded;
        loaded.Add(u"old");
        loaded.LoadFromStream(&stream);
        EXPECT_EQ(Items(loaded), items) << encoding->CodePage();
        EXPECT_EQ(loaded.Encoding(), encoding);

        // Saving again without an encoding keeps the one that was found.
        TMemoryStream again;
        loaded.SaveToStream(&again);
        // Both buffers must have the same length before the byte comparison below may run over
        // them.
        ASSERT_EQ(again.Size(), stream.Size());
        EXPECT_TRUE(std::equal(again.Memory(), again.Memory() + again.Size(), stream.Memory()));
    }
}

TEST(TStringList, LoadingWithoutAByteOrderMarkUsesTheGivenOrTheDefaultEncoding) {
    const std::string utf8 = "caf\xC3\xA9\r\nx";
    // Loads the same UTF-8 bytes under different settings. An encoding passed to the call wins
    // over the list's default, and the list must remember the one that was used.
    auto load = [&](const TEncoding* encoding, const TEncoding* defaultEncoding) {
        TBytesStream stream(TBytes(utf8.begin(), utf8.end()));
        TStringList l;
        if (defaultEncoding) l.SetDefaultEncoding(defaultEncoding);
        l.LoadFromStream(&stream, encoding);
        EXPECT_EQ(l.Encoding(), encoding ? encoding : l.DefaultEncoding());
        return Items(l);
    };
    EXPECT_EQ(load(TEncoding::UTF8(), nullptr), (std::vector<UString>{u"caf\u00E9", u"x"}));
    EXPECT_EQ(load(nullptr, TEncoding::UTF8()), (std::vector<UString>{u"caf\u00E9", u"x"}));
    // Read as ANSI, the two bytes of the accented letter become two separate characters.
    EXPECT_EQ(load(nullptr, nullptr), (std::vector<UString>{u"caf\u00C3\u00A9", u"x"}));  // ANSI bytes

    // A mark that belongs to the encoding given is skipped.
    TBytesStream marked(TBytes{0xEF, 0xBB, 0xBF, 'o', 'k'});
    TStringList l;
    l.LoadFromStream(&marked, TEncoding::UTF8());
    // Had the mark been kept, the item would begin with U+FEFF.
    EXPECT_EQ(Items(l), std::vector<UString>{u"ok"});
}

TEST(TStringList, SavingWithoutBomAndInTheDefaultEncoding) {
    TStringList l;
    Fill(l, {u"a", u"\u00E9"});
    TMemoryStream stream;
    l.SaveToStream(&stream);  // ANSI: no mark
    // The accented letter is the single byte 0xE9 under the default ANSI page.
    EXPECT_EQ(TBytes(stream.Memory(), stream.Memory() + stream.Size()), (TBytes{'a', '\r', '\n', 0xE9, '\r', '\n'}));
    l.SetWriteBOM(false);
    TMemoryStream utf16;
    l.SaveToStream(&utf16, TEncoding::Unicode());
    // Two letters and two CR LF pairs make 6 units of 2 bytes; a mark would bring it to 14.
    EXPECT_EQ(utf16.Size(), 12);
    EXPECT_EQ(utf16.Memory()[0], 'a');
}
