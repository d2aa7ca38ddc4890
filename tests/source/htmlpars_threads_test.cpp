// QMT_TEST_LABEL_THREADS: parsers on several threads share the process-wide name tries and node memory.
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>
#include "htmlpars.h"
#include "support/ustring_printer.h"

using namespace qmt;

namespace {

// Names have one to six letters from "a" to "f", so the threads keep meeting the same short names
// at the same time.
TEST(HtmlParserThreads, EightThreadsTokenisingRandomTagNames) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &failures] {
            // A fixed seed per thread makes each thread's documents repeatable, though not how the
            // threads interleave.
            std::mt19937 rng(uint32_t(1000 + t));
            for (int round = 0; round < 40; ++round) {
                std::vector<UString> names;
                UString doc;
                for (int i = 0; i < 30; ++i) {
                    UString n;
                    const int len = 1 + int(rng() % 6);
                    for (int k = 0; k < len; ++k) n.push_back(UChar(u'a' + rng() % 6));
                    names.push_back(n);
                    // The name "bad" gives "<bad abad=1>x", so the attribute name can be derived
                    // from the tag name when checking.
                    doc.append(u"<").append(n).append(u" a").append(n).append(u"=1>x");
                }
                THtmlParser hp(doc, false);
                size_t i = 0;
                while (hp.NextItem())
                    if (hp.TagType == htIdent) {
                        // The range check comes first, so a surplus tag counts as a failure
                        // without reading past names.
                        if (i >= names.size() || hp.Tag != names[i] || hp.Attributes->GetAttribute(UString(u"a").append(names[i])) != u"1")
                            ++failures;
                        ++i;
                    }
                // Catches tags that went missing, which the loop above can't see.
                if (i != names.size()) ++failures;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

// Trees made on threads that end, freed on others, and made again: the
// memory of each node stays its own while it lives.
TEST(HtmlParserThreads, TreesMadeAndFreedOnDifferentThreads) {
    constexpr int kThreads = 6;
    std::vector<THtmlNode*> made(kThreads, nullptr);
    auto parse = [](int t) {
        // The caller owns the returned root and must delete it.
        auto* root = new THtmlNode;
        UString doc;
        for (int i = 0; i < 300; ++i)
            doc += u"<div class=c" + UString(1, UChar(u'a' + t)) + u"><p>text " + UString(1, UChar(u'0' + i % 10)) +
                   u"</p><span>s</span></div>";
        root->Parse(doc);
        return root;
    };
    std::atomic<int> failures{0};
    for (int round = 0; round < 3; ++round) {
        std::vector<std::thread> threads;
        // Thread t clears slot (t + 1) % 6, so each slot has one thread and the vector needs no
        // lock. In the first round the slots are null and delete does nothing.
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                // Frees what another thread made in the round before.
                delete made[size_t((t + 1) % kThreads)];
                made[size_t((t + 1) % kThreads)] = nullptr;
            });
        // All frees must end before the next threads write to the same slots.
        for (auto& th : threads) th.join();
        threads.clear();
        for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { made[size_t(t)] = parse(t); });
        for (auto& th : threads) th.join();
        for (int t = 0; t < kThreads; ++t) {
            // Parses the same text again while the other trees still live; equal output shows
            // their nodes were not overwritten.
            const std::unique_ptr<THtmlNode> again(parse(t));
            if (made[size_t(t)]->GetOuterHTML() != again->GetOuterHTML()) ++failures;
        }
    }
    // Frees the trees of the last round, which no later round picks up.
    for (THtmlNode* n : made) delete n;
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
