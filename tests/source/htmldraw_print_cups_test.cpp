// Printing to a print server: a private server of the test's own on a
// loopback port, with a raw queue whose device is a capture back-end that
// keeps each job's document and title. Without root or the server the tests
// are skipped.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "htcanvasGDIP.h"
#include "htmldraw.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/view_package.h"
#include "vcl/printers.h"

// These tests print HTML documents through a CUPS scheduler started for the suite and check what
// reaches the far end. The fixture starts one server, points the CUPS clients at it through the
// environment and refreshes the printer list; each test then prints through the shared vcl
// printer. The queue's back-end leaves a PDF and a title file named after the job id, and the
// tests wait for them and count the pages with pdfinfo. Server, queues and printer are shared by
// the whole suite, so a test that changes them affects those that run after it.
extern char** environ;

using namespace qmt;
using qmt::test::RunProgram;
using qmt::test::RunProgramWithStatus;
namespace fs = std::filesystem;

namespace {

constexpr const char* Cupsd = "/usr/sbin/cupsd";
constexpr const char* CupsExec = "/usr/lib/cups/daemon/cups-exec";

void WriteText(const fs::path& File, const std::string& Text) { std::ofstream(File, std::ios::binary) << Text; }

std::string ReadText(const fs::path& File) {
    std::ifstream in(File, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A free loopback port, as the system hands one out.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero in this address, which asks the kernel to pick an unused one;
    // getsockname then reads back the choice. Zero is also the result when either call fails, and
    // Start takes it as no port. The socket is closed before the return, so that the server can
    // bind the number itself.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// Tells whether something listens on the loopback port by opening a connection and dropping it at
// once. Start polls it to learn when the server is ready.
bool Accepts(int Port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(Port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// The print server of the tests: its own folders, configuration and back-end,
// stopped by its process id.
class TPrivateServer {
public:
    // Each failing step stores its reason in Why and returns false through the comma operator.
    // Ready turns true only after the last step, so a server that started but could not be given
    // its queue still counts as unusable, and the destructor stops it.
    bool Start(std::string& Why) {
        if (::geteuid() != 0) return Why = "the print server runs only as root", false;
        if (!fs::exists(Cupsd) || !fs::exists(CupsExec)) return Why = "no print server installed", false;
        Port = FreePort();
        if (Port == 0) return Why = "no free port", false;
        const fs::path root = Dir.Dir();
        for (const char* d : {"spool", "tmp", "cache", "state", "log", "out", "serverbin/backend", "serverbin/daemon"})
            fs::create_directories(root / d);
        // ServerBin below points into the test's folder, and the scheduler launches its helpers
        // through daemon/cups-exec under that folder, so the installed program has to be reachable
        // there.
        fs::create_symlink(CupsExec, root / "serverbin/daemon/cups-exec");
        // Back-ends owned by root and closed to others run as root: it writes into the test's folder.
        const fs::path backend = root / "serverbin/backend/capture";
        // CUPS calls a back-end without arguments to list devices, and otherwise with job id,
        // user, title, copies, options and perhaps a file name; without the file the document
        // comes on standard input. The target folder is the device URI less its scheme:
        // capture:/x/out gives /x/out, and job 7 ends up as job-7.pdf and job-7.title.
        WriteText(backend,
                  "#!/bin/sh\n"
                  "[ $# -eq 0 ] && { echo 'direct capture \"Unknown\" \"Capture\"'; exit 0; }\n"
                  "dir=${DEVICE_URI#capture:}\n"
                  "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > \"$dir/job-$1.pdf\"\n"
                  // The title comes last and whole (renamed into place): once it is
                  // there, the job's files are complete.
                  "printf '%s' \"$3\" > \"$dir/job-$1.part\"\n"
                  "mv \"$dir/job-$1.part\" \"$dir/job-$1.title\"\n");
        ::chmod(backend.c_str(), 0700);
        // The policy names no required user or group and authentication is off, so lpadmin,
        // cupsreject and cupsaccept work without a password. Only the loopback address is listened
        // on.
        WriteText(root / "cupsd.conf",
                  "Listen 127.0.0.1:" + std::to_string(Port) +
                      "\nLogLevel warn\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                      "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        const std::string r = root.string();
        // Spool, state, cache and logs all lie under the test's folder, which keeps this server's
        // queues and jobs apart from those of the system's own.
        WriteText(root / "cups-files.conf", "ServerRoot " + r + "\nRequestRoot " + r + "/spool\nTempDir " + r +
                                                "/tmp\nCacheDir " + r + "/cache\nStateDir " + r + "/state\nServerBin " +
                                                r + "/serverbin\nErrorLog " + r + "/log/error_log\nAccessLog " + r +
                                                "/log/access_log\nPageLog " + r + "/log/page_log\n");
        const std::string conf = (root / "cupsd.conf").string(), files = (root / "cups-files.conf").string();
        // With -f the server stays in the foreground, so the spawned process id remains the
        // server's and the destructor can signal and reap it. The strings conf and files must
        // outlive the spawn, since argv only points into them.
        std::vector<char*> argv{const_cast<char*>(Cupsd), const_cast<char*>("-f"), const_cast<char*>("-c"),
                                const_cast<char*>(conf.c_str()), const_cast<char*>("-s"),
                                const_cast<char*>(files.c_str()), nullptr};
        if (::posix_spawn(&Pid, Cupsd, nullptr, nullptr, argv.data(), environ) != 0) {
            // Zero marks that no child exists; the destructor signals only a positive id, because
            // kill with 0 would reach the test's own process group.
            Pid = 0;
            return Why = "the print server does not start", false;
        }
        // Up to 30 s: a loaded machine starts the server slowly.
        for (int i = 0; i < 600 && !Accepts(Port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!Accepts(Port)) return Why = "the print server does not listen", false;
        // CUPS clients read this variable to find their server, so it must be set before the first
        // Admin call and before the printer list is refreshed.
        Server = "127.0.0.1:" + std::to_string(Port);
        ::setenv("CUPS_SERVER", Server.c_str(), 1);
        // Here -E enables the queue and lets it accept jobs, and no driver is named, which makes
        // it raw. The second command makes it the default, which the tests expect to find
        // selected.
        if (!Admin({"lpadmin", "-p", "capture", "-E", "-v", "capture:" + (root / "out").string()}) ||
            !Admin({"lpadmin", "-d", "capture"}))
            return Why = "the capture queue cannot be made", false;
        Ready = true;
        return true;
    }
    ~TPrivateServer() {
        // Waiting for the exit matters: members are destroyed after this body, so the server is
        // gone before Dir, the folder it writes to, is destroyed.
        if (Pid > 0) {
            ::kill(Pid, SIGTERM);
            int status = 0;
            ::waitpid(Pid, &status, 0);
        }
    }
    static bool Admin(std::vector<std::string> Args) { return RunProgramWithStatus(std::move(Args)).Status == 0; }

    // The captured job's document, once the back-end has written it (up to
    // 30 s: the server runs its filters first).
    fs::path CapturedJob(int32_t JobId) const {
        // The title file is awaited, not the PDF, because the back-end creates it last; a PDF that
        // merely exists may still be growing. The path is returned even when the wait runs out.
        const fs::path title = Dir / ("out/job-" + std::to_string(JobId) + ".title");
        for (int i = 0; i < 600 && !fs::exists(title); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return Dir / ("out/job-" + std::to_string(JobId) + ".pdf");
    }
    // Does not wait, so call CapturedJob for the same job first.
    std::string Title(int32_t JobId) const { return ReadText(Dir / ("out/job-" + std::to_string(JobId) + ".title")); }

    test::TTempDir Dir{"qmt-cups"};
    int Port = 0;
    pid_t Pid = 0;
    std::string Server;
    bool Ready = false;
};

// Reads the number after the six characters of "Pages:", atoi skipping the blanks between. Gives
// -1 when pdfinfo prints no such line, which matches no expected count.
int PdfPages(const fs::path& File) {
    const std::string info = RunProgram({"pdfinfo", File.string()});
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// Two of the three blocks force a page break before them, which gives the three pages the tests
// count on.
std::unique_ptr<THtDocument> ThreePages() {
    std::unique_ptr<THtDocument> d(THtDocument::StaticClass().Create(THtCanvasGP::StaticClass().PrintCanvasClass()));
    d->Parse(u"<div>one</div><div style='page-break-before: always'>two</div>"
             u"<div style='page-break-before: always'>three</div>",
             heUTF16, 0);
    return d;
}

}  // namespace

class PrintCups : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Server = new TPrivateServer;
        // On failure Why keeps the reason and Ready stays false, so SetUp skips every test with
        // that text and the printer is left untouched.
        if (!Server->Start(Why)) return;
        vcl::Printer()->SetOutputFolder(u"");
        vcl::Printer()->Refresh();
    }
    static void TearDownTestSuite() {
        delete Server;
        Server = nullptr;
    }
    void SetUp() override {
        if (!Server->Ready) GTEST_SKIP() << Why;
        // Recorded jobs and unused dialog answers would otherwise carry over between tests, which
        // expect exact job counts.
        vcl::Printer()->ClearJobs();
        vcl::TPrintDialog::ClearAnswers();
    }
    static inline TPrivateServer* Server = nullptr;
    static inline std::string Why;
};

TEST_F(PrintCups, TheQueuesAreThePrintersAndTheirPaperIsA4WithoutMedia) {
    vcl::TPrinter* p = vcl::Printer();
    ASSERT_EQ(p->Printers()->Count(), 1);
    EXPECT_EQ(p->Printers()->Strings(0), u"capture");
    EXPECT_EQ(p->PrinterIndex(), 0);
    EXPECT_DOUBLE_EQ(p->PaperWidthMM(), 210);
    EXPECT_DOUBLE_EQ(p->PaperHeightMM(), 297);
    EXPECT_EQ(p->PageWidth(), 2480);
    EXPECT_THROW(p->SetPrinterIndex(5), vcl::EPrinter);
    // A queue with paper of its own.
    ASSERT_TRUE(TPrivateServer::Admin({"lpadmin", "-p", "letter", "-E", "-v",
                                       "capture:" + (Server->Dir / "out").string(), "-o", "media-default=na_letter_8.5x11in"}));
    p->Refresh();
    ASSERT_EQ(p->Printers()->Count(), 2);
    const int32_t letter = p->Printers()->IndexOf(u"letter");
    ASSERT_GE(letter, 0);
    EXPECT_EQ(p->Printers()->Strings(p->PrinterIndex()), u"capture");  // the server's default
    // Paper size follows the selected queue: 8.5 by 11 inches at 25.4 mm each gives 215.9 by 279.4
    // mm.
    p->SetPrinterIndex(letter);
    EXPECT_NEAR(p->PaperWidthMM(), 215.9, 0.01);
    EXPECT_NEAR(p->PaperHeightMM(), 279.4, 0.01);
    // The extra queue is removed again so that later tests find capture alone.
    ASSERT_TRUE(TPrivateServer::Admin({"lpadmin", "-x", "letter"}));
    p->Refresh();
    EXPECT_EQ(p->Printers()->Count(), 1);
}

TEST_F(PrintCups, ADocumentPrintsAsOnePdfJobOfItsPages) {
    const auto d = ThreePages();
    ASSERT_TRUE(d->Print(nullptr));
    ASSERT_EQ(vcl::Printer()->Jobs().size(), 1u);
    const vcl::TPrintJob job = vcl::Printer()->Jobs()[0];
    EXPECT_EQ(job.Queue, u"capture");
    EXPECT_EQ(job.Pages, 3);
    // A job sent to a queue has no file name; one written to a folder has a file name and no
    // queue.
    EXPECT_TRUE(job.FileName.empty());
    const fs::path pdf = Server->CapturedJob(job.JobId);
    EXPECT_EQ(PdfPages(pdf), 3);
    // The test gives the document no title, so this default is what the back-end received as its
    // third argument.
    EXPECT_EQ(Server->Title(job.JobId), "Unnamed");
    EXPECT_EQ(ReadText(pdf).substr(0, 5), "%PDF-");
}

TEST_F(PrintCups, TheDialogChoosesTheRangeOrCancels) {
    const auto d = ThreePages();
    vcl::TPrintDialog dialog;
    // Answers are queued before printing and stand in for the user: this one accepts with pages 2
    // to 3, so two of the three pages arrive.
    vcl::TPrintDialog::QueueAnswer({true, vcl::prPageNums, 2, 3});
    ASSERT_TRUE(d->Print(&dialog));
    ASSERT_EQ(vcl::Printer()->Jobs().size(), 1u);
    EXPECT_EQ(PdfPages(Server->CapturedJob(vcl::Printer()->Jobs()[0].JobId)), 2);
    vcl::Printer()->ClearJobs();
    vcl::TPrintDialog::QueueAnswer({false, vcl::prAllPages, 0, 0});
    EXPECT_FALSE(d->Print(&dialog));
    EXPECT_TRUE(vcl::Printer()->Jobs().empty());
}

TEST_F(PrintCups, ARefusedJobRaisesAndNoQueueLeavesThePrinterIdle) {
    const auto d = ThreePages();
    d->GeneratePagesForPrint(0, 0, false);
    ASSERT_TRUE(TPrivateServer::Admin({"cupsreject", "capture"}));
    // A refused job must leave the printer ready for the next one: no print in progress and no job
    // recorded.
    EXPECT_THROW(d->Print(nullptr), vcl::EPrinter);
    EXPECT_FALSE(vcl::Printer()->Printing());
    EXPECT_TRUE(vcl::Printer()->Jobs().empty());
    ASSERT_TRUE(TPrivateServer::Admin({"cupsaccept", "capture"}));
    // A folder chosen for the jobs takes them instead of the queue.
    test::TTempDir folder;
    vcl::Printer()->SetOutputFolder(rtl::Utf8ToUtf16(folder.Dir().string()));
    EXPECT_TRUE(d->Print(nullptr));
    ASSERT_EQ(vcl::Printer()->Jobs().size(), 1u);
    EXPECT_TRUE(vcl::Printer()->Jobs()[0].Queue.empty());
    EXPECT_EQ(PdfPages(rtl::Utf16ToUtf8(vcl::Printer()->Jobs()[0].FileName)), 3);
    vcl::Printer()->SetOutputFolder(u"");
    // Without any queue nothing prints and the dialog does not open.
    ASSERT_TRUE(TPrivateServer::Admin({"lpadmin", "-x", "capture"}));
    // The suite's shared queue is now gone and nothing recreates it, so tests that need it have to
    // run before this one.
    vcl::Printer()->Refresh();
    vcl::Printer()->ClearJobs();
    EXPECT_EQ(vcl::Printer()->PrinterIndex(), -1);
    EXPECT_FALSE(d->Print(nullptr));
    EXPECT_FALSE(vcl::Printer()->Printing());
    vcl::TPrintDialog dialog;
    // The queued answer would accept, so the false result comes from the missing queue and not
    // from a cancel.
    vcl::TPrintDialog::QueueAnswer({true, vcl::prAllPages, 0, 0});
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(vcl::Printer()->Jobs().empty());
}
