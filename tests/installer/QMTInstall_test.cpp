// The installer program's start-up: what its pages' scripts may do.
#include "QMTInstall.h"
#include <gtest/gtest.h>
#include <memory>
#include "htdefscriptadapter.h"
#include "support/test_canvas.h"
#include "support/ustring_printer.h"
#include "support/view_package.h"

namespace qmt {
namespace {

TEST(InstallerStartup, PageScriptsRunWithEveryPermissionAndNoTimeLimit) {
    const THtScriptPermissions permissions = HtDocumentScriptPermissions;
    const int32_t limit = HtDocumentScriptTimeLimit;
    htdefscriptadapter_Initialization();
    QMTInstallStartup();
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(&test::TTestCanvas::StaticClass()));
    d->Parse(u"<script type=\"passcript\">n := 1;</script>"
             u"<p id=\"p\" onclick=\"n := FileExists('no-such-file-here');\">x</p>",
             heUTF16, 0);
    auto* a = static_cast<THtDefScriptAdapter*>(d->ScriptAdapter());
    a->OnLoad(d.get());
    ASSERT_TRUE(a->SP);
    EXPECT_EQ(a->SP->TimeLimit(), 0);
    EXPECT_EQ(a->SP->Permissions(), (THtScriptPermissions{spExternal, spFiles, spCreateObjects}));
    // A file routine runs instead of being refused.
    EXPECT_NO_THROW(static_cast<TElement*>(d->NodebyNameAttr(u"p", u"id", u"p"))->RunImmediateEvent(u"click"));
    HtDocumentScriptPermissions = permissions;
    HtDocumentScriptTimeLimit = limit;
    HtGlobal()->SetScriptAdapterClass(&THtScriptAdapter::StaticClass());
}

}  // namespace
}  // namespace qmt
