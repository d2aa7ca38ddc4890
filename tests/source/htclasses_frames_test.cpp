// Frame sets (size lists, sizes, resizing), comments, the unit's tag
// registrations, and a document whose host control is freed first.
#include "htclasses.h"
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "support/layout_test_support.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"
#include "vcl/forms.h"

namespace qmt {
namespace {

using rtl::UString;

// A frame set of Frames frames, Attr (rows or cols) = Value, inner size Size.
struct TFrameSet {
    // Builds the set directly from its class, without a document or a parser. An empty Attr leaves
    // it with neither rows nor cols.
    TFrameSet(const UString& Attr, const UString& Value, float Size, int32_t Frames = 2) {
        S.reset(static_cast<TFrameSetElement*>(TFrameSetElement::StaticClass().Create()));
        if (!Attr.empty()) S->SetAttribute(Attr, Value);
        for (int32_t i = 0; i < Frames; ++i)
            F.push_back(static_cast<TElement*>(S->AddChild(&TFrameElement::StaticClass())));
        // Both inner sizes are set, so the same Size works for rows and for columns. CalcSizes
        // comes last because it needs the attribute, the frames and the inner size.
        S->InnerHeight = S->InnerWidth = Size;
        S->CalcSizes();
    }
    std::vector<int32_t> Sizes() const {
        std::vector<int32_t> r;
        for (TElement* f : F) r.push_back(S->FrameSize(f));
        return r;
    }
    std::unique_ptr<TFrameSetElement> S;
    std::vector<TElement*> F;
};

TEST(FrameSet, SizesShareTheInnerSize) {
    struct Case {
        const char16_t* Attr;
        const char16_t* Value;
        float Size;
        int32_t Frames;
        std::vector<int32_t> Sizes;
    };
    // Fixed pixels are kept if they fit: of 1000, 100 go first and the two percentages share the
    // other 900, 450 each. 300 and 300 in 400 are scaled by 400 / 600 to 200 each. Entries with
    // "*", and frames without an entry, get 0. With an inner size of 0 even the fixed entry is 0.
    const Case cases[] = {
        {u"rows", u"100,50%,50%", 1000, 3, {100, 450, 450}},
        {u"cols", u"300,300", 400, 2, {200, 200}},  // pixels that do not fit are scaled down
        {u"rows", u"*,*", 500, 2, {0, 0}},
        {u"cols", u"100, 50%", 500, 2, {100, 0}},  // a blank after the comma: auto
        {u"", u"", 500, 2, {0, 0}},
        {u"cols", u"200,200", 400, 3, {200, 200, 0}},  // a frame past the list
        {u"rows", u"100,50%,50%", 0, 3, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        TFrameSet fs(c.Attr, c.Value, c.Size, c.Frames);
        EXPECT_EQ(fs.Sizes(), c.Sizes) << rtl::Utf16ToUtf8(c.Value);
        EXPECT_EQ(fs.S->IsRows, UString(c.Attr) == u"rows");
    }
}

TEST(FrameSet, DraggingAFrameMovesItsNeighbour) {
    TFrameSet fs(u"cols", u"200,200", 400, 3);
    // The first frame grows from 200 to 250 and its neighbour gives up the same 50, so both still
    // fill 400. The next frame's left edge moves to 250 with it.
    fs.S->UpdateSize(fs.F[0], 250, 0);
    EXPECT_EQ(fs.Sizes(), (std::vector<int32_t>{250, 150, 0}));
    EXPECT_EQ(fs.S->FrameLeft(fs.F[1]), 250);
    // The last entry and a frame past the list change nothing; nor does a height in a column set.
    fs.S->UpdateSize(fs.F[1], 100, 0);
    // The list has two entries, so this third frame has none to change.
    fs.S->UpdateSize(fs.F[2], 100, 0);
    fs.S->UpdateSize(fs.F[0], 0, 300);
    EXPECT_EQ(fs.Sizes(), (std::vector<int32_t>{250, 150, 0}));
    // The set is not one of its own frames, so looking it up gives -1 and no valid index.
    EXPECT_EQ(fs.S->FrameIndex(fs.S.get()), -1);
}

TEST(FrameSet, FramesKeepTheirUrlAsTextAndResizeAlongTheSet) {
    auto D = test::LayoutBody(u"<frameset id=s rows=\"50%,50%\"><frame id=f src=\"http://example.invalid/a\"></frameset>");
    auto* f = dynamic_cast<TFrameElement*>(test::ElementById(D.get(), u"f"));
    ASSERT_NE(f, nullptr);
    // The address is kept as the frame's content, as plain text.
    EXPECT_EQ(f->Content(), u"http://example.invalid/a");
    ASSERT_NE(f->Style(), nullptr);
    // The direction comes from the parent set: rows are stacked, so only their heights can be
    // dragged.
    EXPECT_EQ(f->Style()->Resize, erVertical);
}

TEST(Comment, TakesNoBoxAndStaysInTheHtml) {
    auto D = test::LayoutBody(u"<p id=p>a<!-- note -->b</p>");
    TElement* p = test::ElementById(D.get(), u"p");
    ASSERT_NE(p, nullptr);
    THtCommentElement* c = nullptr;
    // Looks through the child nodes by class, because the comment has no id and its place among
    // the text nodes is not assumed.
    for (int32_t i = 0; i < p->Count(); ++i)
        if (auto* e = dynamic_cast<THtCommentElement*>(p->GetNode(i))) c = e;
    ASSERT_NE(c, nullptr);
    // The comment has a style like any element, but display none keeps it out of the lines. It
    // stays in the node tree, which is why the inner HTML still contains it.
    EXPECT_EQ(c->Style()->Display(), dsNone);
    EXPECT_EQ(c->LineBlocks.Count(), 0);
    EXPECT_NE(p->GetInnerHTML().find(u"note"), UString::npos) << rtl::Utf16ToUtf8(p->GetInnerHTML());
}

TEST(HtClasses, StartUpRegistersTheFormAndFrameTags) {
    htclasses_Initialization();  // again: nothing changes
    const std::pair<const char16_t*, const THtmlNodeClass*> tags[] = {
        {u"frameset", &TFrameSetElement::StaticClass()}, {u"frame", &TFrameElement::StaticClass()},
        {u"label", &THtLabelElement::StaticClass()},     {u"!", &THtCommentElement::StaticClass()},
        {u"fieldset", &TFieldSetElement::StaticClass()}, {u"input", &TInputElement::StaticClass()},
        {u"select", &TSelectElement::StaticClass()},     {u"textarea", &TTextAreaElement::StaticClass()},
    };
    // Compares addresses: each class has one class object, so the registry must return that very
    // object.
    for (const auto& [tag, cls] : tags) EXPECT_EQ(HtGetElementClass(tag), cls) << rtl::Utf16ToUtf8(tag);
}

TEST(HostControl, FreeingTheHostFirstLeavesTheDocumentWithoutHost) {
    auto form = std::make_unique<vcl::TForm>(nullptr);
    auto* host = new vcl::TWinControl(form.get());
    host->SetParent(form.get());
    host->SetBounds(0, 0, 400, 300);
    std::unique_ptr<THtDocument> D(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
    D->Control = host;
    D->Parse(u"<body><input id=i value=x><control id=c></control></body>", heUTF16, 0);
    D->CalcSize(400, 0);
    // Deletes the host while the document still has elements that were laid out on it. The form
    // lives on, so this is the loss of the host alone.
    delete host;
    EXPECT_EQ(D->Control.get(), nullptr);
    // Parsing and layout must also work with no host, though the body again holds an input that
    // would otherwise get a control.
    D->Parse(u"<body><input value=y></body>", heUTF16, 0);
    D->CalcSize(400, 0);
    // A new host is followed as well; the document may go first.
    auto* second = new vcl::TWinControl(form.get());
    D->Control = second;
    EXPECT_EQ(D->Control.get(), second);
    // The reverse order: the document goes first, then the form frees the second host. By then the
    // host must no longer notify the document, whose memory is gone.
    D.reset();
    form.reset();
}

}  // namespace
}  // namespace qmt
