/*
 * Registers small byte blocks as resources of the running module and checks how they are looked
 * up, streamed and removed. The fixture adds LOGO and PAGE before each of its tests and takes them
 * away afterwards. This matters because the registrations outlive a single test: the module test
 * below starts by expecting LOGO to be absent, then registers the build's own list and removes it
 * again.
 */
#include "rtl/resources.h"
#include <gtest/gtest.h>
#include "support/ustring_printer.h"

using namespace qmt::rtl;

// Generated from the resource list in the build.
void RegisterTestResources();

namespace {

// Seven bytes, the size the stream check expects, with 'P' at index 1.
const uint8_t kLogo[] = {0x89, 'P', 'N', 'G', 1, 2, 3};

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterResource(HInstance(), u"LOGO", u"PNG", kLogo);
        RegisterResource(HInstance(), u"PAGE", RT_HTML, std::vector<uint8_t>{'<', 'p', '>'});
    }
    void TearDown() override {
        // The result is ignored because a test may have removed LOGO itself.
        UnregisterResource(HInstance(), u"LOGO", u"PNG");
        UnregisterResource(HInstance(), u"PAGE", RT_HTML);
    }
};

TEST_F(ResourcesTest, ResourcesAreFoundByModuleNameAndTypeWithoutCase) {
    struct TCase {
        const char16_t* Name;
        TResourceType Type;
        bool Found;
    };
    // The type counts as well as the name: LOGO under GIF, or PAGE under the text "23", must not
    // be found.
    const TCase cases[] = {
        {u"LOGO", u"PNG", true},     {u"logo", u"png", true},     {u"Logo", u"Png", true},
        {u"LOGO", u"GIF", false},    {u"LOGO", RT_RCDATA, false}, {u"PAGE", RT_HTML, true},
        {u"page", RT_HTML, true},    {u"PAGE", u"23", false},     {u"PAGE", RT_RCDATA, false},
    };
    for (const TCase& c : cases) EXPECT_EQ(FindResource(HInstance(), c.Name, c.Type) != nullptr, c.Found) << Utf16ToUtf8(c.Name);
    // Another module does not see them.
    const HMODULE library = ModuleOf(reinterpret_cast<const void*>(&IsLibrary));
    EXPECT_NE(library, 0u);
    // The library's code has to sit in a module apart from the test program, so this needs a
    // shared library build.
    EXPECT_NE(library, HInstance());
    EXPECT_EQ(FindResource(library, u"LOGO", u"PNG"), nullptr);

    TResourceStream s(HInstance(), u"logo", u"png");
    EXPECT_EQ(s.Size(), 7);
    uint8_t first[4] = {};
    s.ReadBuffer(first, 4);
    EXPECT_EQ(first[1], 'P');
    // Resource data can be read through the stream but not written.
    EXPECT_THROW(s.WriteBuffer(first, 1), EStreamError);
    const auto data = ResourceData(FindResource(HInstance(), u"PAGE", RT_HTML));
    EXPECT_EQ(std::string(data.begin(), data.end()), "<p>");
}

TEST_F(ResourcesTest, MissingResourcesRaiseWithTheirName) {
    try {
        TResourceStream s(HInstance(), u"NOSUCH", RT_RCDATA);
        ADD_FAILURE() << "no exception";
    } catch (const EResNotFound& e) {
        EXPECT_EQ(e.Message(), u"Resource NOSUCH not found");
    }
    EXPECT_THROW(TResourceStream(0, u"LOGO", u"PNG"), EResNotFound);
    // Returns true because LOGO was still registered, and finds it under the lower-case name.
    EXPECT_TRUE(UnregisterResource(HInstance(), u"logo", u"PNG"));
    EXPECT_THROW(TResourceStream(HInstance(), u"LOGO", u"PNG"), EResNotFound);
}

TEST(ModuleTest, ResourcesListedInTheBuildAreRegisteredByTheModule) {
    EXPECT_EQ(FindResource(HInstance(), u"LOGO", u"PNG"), nullptr);
    RegisterTestResources();
    const auto logo = ResourceData(FindResource(HInstance(), u"logo", u"png"));
    // Rules out the seven bytes of kLogo and makes the index below valid.
    ASSERT_GT(logo.size(), 8u);
    EXPECT_EQ(logo[1], 'P');
    const auto page = ResourceData(FindResource(HInstance(), u"PAGE", RT_HTML));
    EXPECT_EQ(std::string(page.begin(), page.end()), "<p>resource</p>\n");
    UnregisterResource(HInstance(), u"LOGO", u"PNG");
    UnregisterResource(HInstance(), u"PAGE", RT_HTML);
}

TEST(ModuleTest, ProgramsAreNoLibraries) {
    EXPECT_FALSE(IsLibrary());
    SetIsLibrary(true);
    EXPECT_TRUE(IsLibrary());
    // The flag belongs to the process, so it is put back for later tests.
    SetIsLibrary(false);
}

}  // namespace
