// Key frames of animations and the stepping of a running animation.
#include "internal.h"

namespace qmt {

using namespace qmt::rtl;
using namespace qmt::htmlcss_internal;

// Files the sections of an animation's key frames by percentage, looks them up, and steps the
// clock of a running animation. The map finds or makes the list of a name and hands the section to
// it; the list then keys the section by the rounded percentage of each selector. Stepping works
// apart from both, on the animation's own Steps and times. A list deletes only the sections that
// were added as owned.
TCSSKeyFrameList::~TCSSKeyFrameList() {
    for (TCSSSection* s : FOwned) delete s;
}

void TCSSKeyFrameList::AddSection(TCSSSection* ASection, bool Owned) {
    FSections.push_back(ASection);
    if (Owned) FOwned.push_back(ASection);
    for (int32_t k = 0; k < ASection->Selectors->Count(); ++k) {
        const UString& tag = ASection->Selectors->GetSelector(k)->Tag;
        double v = -1;
        if (tag == u"from") v = 0;
        else if (tag == u"to") v = 100;
        else if (tag.size() > 1 && tag.back() == u'%' && TryStrToFloat(Trim(tag.substr(0, tag.size() - 1)), v)) {
        } else continue;
        // Written as a negation so that a NaN is skipped too.
        if (!(v >= 0 && v <= 100)) continue;
        // Keys are whole percentages: 33.3% and 33.4% both give 33, and the later one stays.
        const int32_t key = Round32(v);
        int32_t i = 0;
        // A later key frame of the same key replaces the earlier one.
        if (Find(key, i))
            PutObject(i, ASection);
        else
            AddObject(key, ASection);
    }
}

// Takes the last entry whose key is not above the rounded percentage: with keys 0, 50 and 100, 70
// gives the section of 50. When none qualifies, the first entry serves.
TCSSSection* TCSSKeyFrameList::FindSection(float Percent) const {
    if (Count() == 0) return nullptr;
    const double p = std::isfinite(Percent) ? Percent : 0;
    const int64_t key = rtl::Round(p);
    int32_t r = 0;
    for (int32_t i = 0; i < Count(); ++i)
        if (Get(i) <= key) r = i;
    return static_cast<TCSSSection*>(GetObject(r));
}

namespace {
const UString& KeyFrameListName(const TObject* O) { return static_cast<const TCSSKeyFrameList*>(O)->KeyFrameName; }
}  // namespace

TCSSKeyFrameMap::TCSSKeyFrameMap() : THtObjectDictionary(16, true, THtNameOffset{&KeyFrameListName, nullptr}, nullptr) {}

void TCSSKeyFrameMap::AddSection(const UString& KeyFrameName, TCSSSection* ASection, bool Owned) {
    TCSSKeyFrameList* l = GetKeyFrameList(KeyFrameName);
    if (!l) {
        l = new TCSSKeyFrameList(KeyFrameName);
        AddObject(l);
    }
    l->AddSection(ASection, Owned);
}

TCSSKeyFrameList* TCSSKeyFrameMap::GetKeyFrameList(UStringView KeyFrameName) const {
    return static_cast<TCSSKeyFrameList*>(Get(KeyFrameName));
}

bool TCSSAnimation::Step(int64_t StepTime) {
    if (Time <= 0) return false;
    if (Delay > 0) {
        Delay = SaturateCast<int32_t>(int64_t(Delay) - StepTime);
        if (Delay > 0) return false;
    }
    const double newPercent = double(rtl::Round((double(TimePassed) + double(StepTime)) / Time * 100));
    const double oldPercent = double(rtl::Round(double(TimePassed) * 100 / Time));
    const int32_t n = int32_t(Steps.size());
    int32_t i = 0;
    while (i < n && Steps[size_t(i)] < oldPercent) ++i;
    // With Steps 0, 50, 100, Time 1000, TimePassed 400 and StepTime 200, the percentage goes from
    // 40 to 60, so i is 1, the step at 50 is crossed and TransitionTime becomes 500. Reaching the
    // last step does not count as a crossing.
    const bool result = i < n - 1 && Steps[size_t(i)] < newPercent;
    auto span = [&](int32_t a, int32_t b) {
        return SaturateCast<int32_t>((int64_t(Steps[size_t(b)]) - Steps[size_t(a)]) * Time / 100);
    };
    if (result && i > 0)
        TransitionTime = span(i - 1, i);
    else if (n >= 2 && i == 0)
        TransitionTime = span(0, 1);
    TimePassed = SaturateCast<int32_t>(int64_t(TimePassed) + StepTime);
    if (TimePassed > Time) {
        --IterationCount;
        TimePassed = 0;
    }
    return result;
}

TCSSStyleSheet::TCSSStyleSheet() : fSections(new THtObjectList(true)), Tags(new TCSSStyleMap(false)) {}

}  // namespace qmt
