// The document's form values: name=value of every named form element, and
// lines written back into the elements.
#include <unordered_map>
#include "htclasses.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Every form element of the document, in document order.
template <class F>
void ForEachFormElement(THtDocument* D, F&& Visit) {
    std::vector<THtNode*> stack{D};
    while (!stack.empty()) {
        THtNode* n = stack.back();
        stack.pop_back();
        if (auto* e = dynamic_cast<TBaseInputElement*>(n)) Visit(e);
        for (int32_t i = n->Count() - 1; i >= 0; --i) stack.push_back(n->GetNode(i));
    }
}

class TFormValuesList : public TStringList {
public:
    explicit TFormValuesList(THtDocument* ADocument) : FDocument(ADocument) {}

    void Refill() {
        FUpdating = true;
        auto done = Finally([this] { FUpdating = false; });
        Clear();
        // One line per name; a later element of the same name sets its line.
        std::unordered_map<UString, int32_t> lines;
        ForEachFormElement(FDocument, [&](TBaseInputElement* e) {
            const UString name = e->GetAttribute(u"name");
            if (name.empty()) return;
            const UString line = name + NameValueSeparator() + e->Value();
            auto [it, added] = lines.try_emplace(AnsiLowerCase(name), Count());
            if (added)
                Add(line);
            else
                Put(it->second, line);
        });
    }

    void Put(int32_t index, const UString& s) override {
        TStringList::Put(index, s);
        if (FUpdating) return;
        const UString name = Names(index), value = ValueFromIndex(index);
        ForEachFormElement(FDocument, [&](TBaseInputElement* e) {
            if (SameText(e->GetAttribute(u"name"), name)) e->SetValue(value);
        });
    }

private:
    THtDocument* FDocument;
    bool FUpdating = false;
};

}  // namespace

TStringList* THtDocument::FormValues() {
    if (!fFormValues) fFormValues = std::make_unique<TFormValuesList>(this);
    static_cast<TFormValuesList*>(fFormValues.get())->Refill();
    return fFormValues.get();
}

bool THtDocument::FormValid() {
    bool valid = true;
    ForEachFormElement(this, [&](TBaseInputElement* e) {
        if (e->Style() && e->Style()->CurrentPC.Contains(pcInvalid)) valid = false;
    });
    return valid;
}

}  // namespace qmt
