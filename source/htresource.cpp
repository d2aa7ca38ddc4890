#include "htresource.h"
#include <memory>
#include <mutex>
#include "rtl/format.h"
#include "rtl/stringlist.h"

namespace qmt {

using namespace qmt::rtl;

namespace {

// Hosts may register and look up from several threads.
std::mutex gLock;
TStringList* gResources = nullptr;  // sorted by code page text; the nodes are freed at shut-down

}  // namespace

void HtRegisterResource(const UString& XML) {
    std::unique_ptr<THtXMLNode> n(new THtXMLNode(XML));
    UString key = n->GetAttribute(u"codepage");
    if (key.empty()) key.assign(1, u'0');
    std::lock_guard<std::mutex> g(gLock);
    if (!gResources) gResources = new TStringList(dupIgnore, true, false);
    int32_t i = 0;
    if (gResources->Find(key, i)) return;  // the earlier one stays; n is freed
    gResources->AddObject(key, n.get());
    n.release();
}

THtXMLNode* HtGetResource(int32_t CodePage) {
    std::lock_guard<std::mutex> g(gLock);
    int32_t i = 0;
    if (!gResources || !gResources->Find(IntToStr(CodePage), i)) return nullptr;
    return static_cast<THtXMLNode*>(gResources->Objects(i));
}

void htresource_Finalization() {
    std::lock_guard<std::mutex> g(gLock);
    if (!gResources) return;
    for (int32_t i = 0; i < gResources->Count(); ++i) delete gResources->Objects(i);
    delete gResources;
    gResources = nullptr;
}

}  // namespace qmt
