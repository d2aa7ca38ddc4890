// QMT_TEST_LABEL_THREADS
#include "htresource.h"
#include <gtest/gtest.h>
#include <thread>
#include <vector>
#include "htmlpars.h"
#include "support/ustring_printer.h"

using namespace qmt;
using namespace qmt::rtl;

namespace {

// One test: the registry is process-wide, so the steps build on each other.
TEST(Resources, RegistryByCodePage) {
    // These lookups must come before any registration in this process, or the nullptr results
    // would not hold.
    EXPECT_EQ(HtGetResource(1251), nullptr);
    EXPECT_EQ(HtGetResource(0), nullptr);

    HtRegisterResource(u"<res codepage=\"1251\"><t>first</t></res>");
    // The first resource for a code page is kept, and this later one changes nothing.
    HtRegisterResource(u"<res codepage=\"1251\"><t>second</t></res>");
    HtRegisterResource(u"<res><t>none</t></res>");
    // A missing and an empty codepage both belong to code page 0, so this one also loses to the
    // entry before it.
    HtRegisterResource(u"<res codepage=\"\"><t>empty</t></res>");
    HtRegisterResource(u"<res codepage=\"01250\"><t>zero</t></res>");
    // The wrong end tag makes parsing throw, and the lookup of 1 below shows that nothing was
    // stored.
    EXPECT_THROW(HtRegisterResource(u"<res codepage=\"1\"></x>"), Exception);

    ASSERT_NE(HtGetResource(1251), nullptr);
    EXPECT_EQ(HtGetResource(1251)->NodebyName(u"t")->GetValue(), u"first");
    ASSERT_NE(HtGetResource(0), nullptr);
    EXPECT_EQ(HtGetResource(0)->NodebyName(u"t")->GetValue(), u"none");
    EXPECT_EQ(HtGetResource(1250), nullptr);  // the key is the text as written
    EXPECT_EQ(HtGetResource(1), nullptr);

    // Registrations and lookups from several threads.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                HtRegisterResource(u"<r codepage=\"" + IntToStr(2000 + i) + u"\" by=\"" + IntToStr(t) + u"\"/>");
                // Since i / 2 is never above i, this thread has already registered the key itself:
                // at i = 199 it looks up 2099.
                THtXMLNode* n = HtGetResource(2000 + i / 2);
                EXPECT_NE(n, nullptr);
                if (n) {
                    EXPECT_EQ(n->GetAttribute(u"codepage"), IntToStr(2000 + i / 2));
                }
            }
        });
    for (auto& th : threads) th.join();
    for (int i = 0; i < 200; ++i) EXPECT_NE(HtGetResource(2000 + i), nullptr);
}

}  // namespace
