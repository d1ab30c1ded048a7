/*
 * Checks TReverseDNS, a cache that answers GetNameByIP at once from its entries and queues unknown
 * addresses for a resolver thread. It also checks the IPv4 checker and the system resolver.
 * ScriptedResolver answers from a table in a shared ResolverScript, counts calls per address, and
 * can be held at a gate or slowed, so tests can catch the thread in the middle of a lookup. Status
 * texts go to a sink, which is called either on the resolver thread or, with a context object, on
 * that object's thread. A SUSP text with no pending entry marks the thread as asleep, and settle
 * waits for it.
 */
#include "support/TestSupport.h"
#include "util/VantuReverseDns.h"

#include "util/VantuStrings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QList>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <thread>

using namespace wexlo;
using namespace std::chrono_literals;

namespace {

// A resolver answering from a table; it can be held at a closed gate or made slow, and it counts
// its calls per address.
struct ResolverScript {
    // One mutex guards every field. changed wakes the resolver on gate changes and wakes the test
    // each time a lookup begins.
    std::mutex mutex;
    std::condition_variable changed;
    std::map<QString, QString> names;
    std::map<QString, int> calls;
    // While this is false, each ResolveName call blocks after counting itself, which leaves the
    // cache's entry pending.
    bool gateOpen = true;
    // The number of calls past the counting step that have not yet returned. waitInside waits for
    // it to become positive.
    int inside = 0;
    // Slept with the mutex released, so the test can read the script during a slow lookup.
    std::chrono::milliseconds delay{0};

    void setGate(bool open) {
        std::lock_guard lock(mutex);
        gateOpen = open;
        changed.notify_all();
    }
    // Returns false if no lookup began within the timeout, so callers assert on it instead of
    // hanging.
    bool waitInside(std::chrono::milliseconds timeout = 60s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [this] { return inside > 0; });
    }
    int callsFor(const QString& address) {
        std::lock_guard lock(mutex);
        auto it = calls.find(address);
        return it == calls.end() ? 0 : it->second;
    }
    int totalCalls() {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const auto& [address, count] : calls)
            n += count;
        return n;
    }
};

class ScriptedResolver : public IReverseResolver {
public:
    explicit ScriptedResolver(std::shared_ptr<ResolverScript> script)
        : script_(std::move(script)) {}
    // The call is counted and announced before the gate wait, so the test sees a lookup begin even
    // while the gate is closed. inside drops only after the delay, and an address missing from the
    // table gives an empty name.
    QString ResolveName(const QString& Address) override {
        std::unique_lock lock(script_->mutex);
        ++script_->calls[Address];
        ++script_->inside;
        script_->changed.notify_all();
        script_->changed.wait(lock, [this] { return script_->gateOpen; });
        const auto delay = script_->delay;
        lock.unlock();
        std::this_thread::sleep_for(delay);
        lock.lock();
        --script_->inside;
        auto it = script_->names.find(Address);
        return it == script_->names.end() ? QString() : it->second;
    }

private:
    std::shared_ptr<ResolverScript> script_;
};

// Records the state texts on the resolver thread.
class RecordingSink : public IReverseDNSStatus {
public:
    // Called on the resolver thread while tests read the texts from their own thread, hence the
    // mutex.
    void ShowStatus(const QString& Text) override {
        std::lock_guard lock(mutex_);
        texts_ << Text;
    }
    QStringList texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    QString last() const {
        std::lock_guard lock(mutex_);
        return texts_.isEmpty() ? QString() : texts_.last();
    }

private:
    mutable std::mutex mutex_;
    QStringList texts_;
};

// Records the state texts on the thread it lives on.
class UiSink : public QObject, public IReverseDNSStatus {
public:
    // onOwnThread turns false for good the first time a text arrives on any thread other than the
    // object's own.
    void ShowStatus(const QString& Text) override {
        onOwnThread = onOwnThread && QThread::currentThread() == thread();
        texts << Text;
    }
    QStringList texts;
    bool onOwnThread = true;
};

// Runs queued events between checks, so texts bound for a context object on this thread are
// delivered while waiting. Returns false once the timeout passes.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The tests read a Value of # as an entry that is queued but not yet answered.
bool anyPending(const TReverseDNS& cache) {
    for (const auto& entry : cache.Entries())
        if (entry.Value == "#")
            return true;
    return false;
}

// The resolver sleeps with nothing pending.
bool settled(const TReverseDNS& cache, const RecordingSink& sink) {
    return sink.last().startsWith("SUSP") && !anyPending(cache);
}

using Names = std::map<QString, QString>;

// The script is shared so the test keeps its handle after the cache takes ownership of the
// resolver. With no context, the sink is called on the resolver thread.
struct Fixture {
    std::shared_ptr<ResolverScript> script = std::make_shared<ResolverScript>();
    RecordingSink sink;
    std::unique_ptr<TReverseDNS> cache;

    explicit Fixture(std::map<QString, QString> names = {}) {
        script->names = std::move(names);
        cache = std::make_unique<TReverseDNS>(std::make_unique<ScriptedResolver>(script));
        cache->SetRStatus(&sink, nullptr);
    }
    void settle() {
        ASSERT_TRUE(waitUntil([this] { return settled(*cache, sink); }));
    }
};

} // namespace

TEST(IsNotIPv4Test, Table) {
    const char* addresses[] = {"192.168.1.10", "1.0.00.000", "255.255.255.255", "10.0.0.0",
                               "1.2.3.00",     "9.9.9.0000", "127.0.0.1"};
    for (const char* text : addresses)
        EXPECT_FALSE(IsNotIPv4(text)) << text;
    const char* others[] = {"0.1.2.3",
                            "01.2.3.4",
                            "1.02.3.4",
                            "256.1.1.1",
                            "1.1.1",
                            "1.1.1.1.1",
                            "1..1.1",
                            "1.1.1.",
                            "a.b.c.d",
                            "",
                            "1.1.1.256",
                            "1.1.1.0255",
                            "1234.1.1.1",
                            "9.9.9.09",
                            ".1.1.1",
                            "1.1.1.1 ",
                            "1.1.1.99999999999999999999"};
    // Trailing blanks, missing or extra parts, and digit runs too long for any integer are all
    // rejected.
    for (const char* text : others)
        EXPECT_TRUE(IsNotIPv4(text)) << text;
}

TEST(ResolveIPNameTest, LoopbackThroughTheHostsFile) {
    // Relies on the host's hosts file naming the loopback localhost. The zero-padded spelling
    // resolves too when asked with true, and texts that are not addresses give an empty name.
    EXPECT_EQ(ResolveIPName("127.0.0.1", false), "localhost");
    EXPECT_EQ(ResolveIPName("127.000.000.001", true), "localhost");
    EXPECT_EQ(ResolveIPName("x", false), "");
    EXPECT_EQ(ResolveIPName("", false), "");
    EXPECT_EQ(TSystemReverseResolver().ResolveName("127.0.0.1"), "localhost");
}

TEST(ReverseDNSTest, RealResolverNamesTheLoopback) {
    RecordingSink sink;
    TReverseDNS cache;
    cache.SetRStatus(&sink, nullptr);
    // The first call returns the address itself while the lookup is queued. After the thread
    // settles, the cached name comes back.
    EXPECT_EQ(cache.GetNameByIP("127.0.0.1", false), "127.0.0.1");
    ASSERT_TRUE(waitUntil([&] { return settled(cache, sink); }));
    EXPECT_EQ(cache.GetNameByIP("127.0.0.1", false), "localhost");
}

TEST(ReverseDNSTest, FirstLookUpQueuesThenAnswersFromTheCache) {
    Fixture f(Names{{"10.0.0.1", "host-a"}});
    f.script->setGate(false);
    // With the gate closed, the entry stays pending as #, and asking again adds no entry and no
    // second call.
    EXPECT_EQ(f.cache->GetNameByIP("10.0.0.1", true), "10.0.0.1");
    ASSERT_TRUE(f.script->waitInside());
    ASSERT_EQ(f.cache->Entries().size(), 1u);
    EXPECT_EQ(f.cache->Entries()[0].Value, "#");
    EXPECT_EQ(f.cache->GetNameByIP("10.0.0.1", true), "10.0.0.1");
    f.script->setGate(true);
    f.settle();
    EXPECT_EQ(f.cache->GetNameByIP("10.0.0.1", true), "host-a");
    EXPECT_EQ(f.script->callsFor("10.0.0.1"), 1);
    // One pass reads as IDLE with the entry count, QUERY per address, CHECK, then SUSP with the
    // count and the number left without a name.
    EXPECT_EQ(f.sink.texts(), QStringList({"IDLE (Nb=1)", "QUERY 10.0.0.1 (Nb=1/1)",
                                           "CHECK (Nb=1/1)", "SUSP (Nb=1; ?=0)"}));
}

TEST(ReverseDNSTest, RefreshWhileAsleepQueuesNamelessAddressesAgain) {
    Fixture f(Names{{"10.0.0.2", "named"}});
    f.cache->GetNameByIP("10.0.0.9", false);
    f.cache->GetNameByIP("10.0.0.2", false);
    f.settle();
    EXPECT_EQ(f.cache->GetNameByIP("10.0.0.9", false), "");
    EXPECT_EQ(f.sink.last(), "SUSP (Nb=2; ?=1)");

    f.script->setGate(false);
    // The refresh queues only the nameless address again. It reads as the address while pending,
    // and it is asked twice in all while the named one is asked once.
    f.cache->RefreshUnknownDNS();
    EXPECT_EQ(f.cache->GetNameByIP("10.0.0.9", false), "10.0.0.9");
    EXPECT_EQ(f.cache->GetNameByIP("10.0.0.2", false), "named");
    f.script->setGate(true);
    f.settle();
    EXPECT_EQ(f.cache->GetNameByIP("10.0.0.9", false), "");
    EXPECT_EQ(f.script->callsFor("10.0.0.9"), 2);
    EXPECT_EQ(f.script->callsFor("10.0.0.2"), 1);
}

// What changed since a stamp: each address added or answered since, with its name now (empty
// while pending or without one); a stamp of another cache, or one never given, is not known.
TEST(ReverseDNSTest, ChangesSinceAStampTellTheAddressesThatChanged) {
    Fixture f(Names{{"10.0.0.2", "named"}});
    const auto changesSince = [&](uint64_t stamp) {
        std::map<QString, QString> changed;
        const bool known = f.cache->ChangesSince(
            stamp, [&](const QString& address, const QString& name) { changed[address] = name; });
        return known ? std::optional(changed) : std::nullopt;
    };
    // A stamp taken before any change reports an empty map. Queued entries report an empty name
    // until they are answered.
    const uint64_t empty = f.cache->ChangeStamp();
    EXPECT_EQ(changesSince(empty), (std::map<QString, QString>{}));
    f.script->setGate(false);
    f.cache->GetNameByIP("10.0.0.2", false);
    f.cache->GetNameByIP("10.0.0.9", false);
    const uint64_t queued = f.cache->ChangeStamp();
    EXPECT_EQ(changesSince(empty),
              (std::map<QString, QString>{{"10.0.0.2", ""}, {"10.0.0.9", ""}}));
    EXPECT_EQ(changesSince(queued), (std::map<QString, QString>{}));
    f.script->setGate(true);
    f.settle();
    const uint64_t answered = f.cache->ChangeStamp();
    EXPECT_EQ(changesSince(queued),
              (std::map<QString, QString>{{"10.0.0.2", "named"}, {"10.0.0.9", ""}}));
    // Asking for a known address changes nothing; a refresh queues the nameless one again.
    f.cache->GetNameByIP("10.0.0.2", false);
    EXPECT_EQ(f.cache->ChangeStamp(), answered);
    f.script->setGate(false);
    f.cache->RefreshUnknownDNS();
    EXPECT_EQ(changesSince(answered), (std::map<QString, QString>{{"10.0.0.9", ""}}));
    f.script->setGate(true);
    f.settle();

    TReverseDNS other(std::make_unique<ScriptedResolver>(f.script));
    EXPECT_EQ(changesSince(other.ChangeStamp()), std::nullopt);
    EXPECT_EQ(changesSince(f.cache->ChangeStamp() + 1000), std::nullopt);
}

// The log of changes stays within a few times the entries: the changes since a stamp it let go
// are not known, those since a later one still are.
TEST(ReverseDNSTest, ChangesSinceAStampLongAgoAreNotKnown) {
    Fixture f;
    f.script->setGate(false);
    // 3000 addresses at 250 per third octet, from 1 to 250. The table is empty, so every one stays
    // nameless, and each gives one change when queued and another when answered.
    for (int i = 0; i < 3000; ++i)
        f.cache->GetNameByIP(QString("10.0.%1.%2").arg(i / 250).arg(1 + i % 250), false);
    const uint64_t old = f.cache->ChangeStamp();
    f.script->setGate(true);
    f.settle();
    // The nameless addresses are queued and answered again: twice as many changes as entries.
    f.cache->RefreshUnknownDNS();
    f.settle();
    const uint64_t recent = f.cache->ChangeStamp();
    f.cache->GetNameByIP("10.9.9.9", false);
    f.settle();
    std::vector<QString> changed;
    const auto since = [&](uint64_t stamp) {
        changed.clear();
        return f.cache->ChangesSince(
            stamp, [&](const QString& address, const QString&) { changed.push_back(address); });
    };
    EXPECT_FALSE(since(old));
    EXPECT_TRUE(changed.empty());
    EXPECT_TRUE(since(recent));
    EXPECT_EQ(changed, (std::vector<QString>{"10.9.9.9", "10.9.9.9"}));
}

TEST(ReverseDNSTest, RefreshDuringAPassOnlyAsksForAnotherPass) {
    Fixture f(Names{{"10.0.0.3", "later"}});
    f.cache->GetNameByIP("10.0.0.9", false);
    f.settle();
    f.script->setGate(false);
    f.cache->GetNameByIP("10.0.0.3", false);
    ASSERT_TRUE(f.script->waitInside());
    f.cache->RefreshUnknownDNS();
    EXPECT_EQ(f.cache->GetNameByIP("10.0.0.9", false), "");
    f.script->setGate(true);
    f.settle();
    EXPECT_EQ(f.cache->GetNameByIP("10.0.0.3", false), "later");
    EXPECT_EQ(f.cache->GetNameByIP("10.0.0.9", false), "");
    EXPECT_EQ(f.script->callsFor("10.0.0.9"), 1);
}

TEST(ReverseDNSTest, LoopbackGivesLocalhostOnceLookedUp) {
    Fixture f;
    // The script knows no names, so localhost comes from the cache itself. It is given only for
    // the plain spelling asked with true, while the false form and the zero-padded spelling read
    // empty.
    f.script->setGate(false);
    EXPECT_EQ(f.cache->GetNameByIP("127.0.0.1", true), "127.0.0.1");
    EXPECT_EQ(f.cache->GetNameByIP("127.000.000.001", true), "127.000.000.001");
    f.script->setGate(true);
    f.settle();
    EXPECT_EQ(f.cache->GetNameByIP("127.0.0.1", true), "localhost");
    EXPECT_EQ(f.cache->GetNameByIP("127.0.0.1", false), "");
    EXPECT_EQ(f.cache->GetNameByIP("127.000.000.001", true), "");
}

TEST(ReverseDNSTest, RefreshBeforeAnyLookUpDoesNothing) {
    Fixture f;
    f.cache->RefreshUnknownDNS();
    // The resolver works in order: a pass the refresh had started would come before this one.
    f.cache->GetNameByIP("10.0.0.1", false);
    f.settle();
    // A first text counting one entry shows that the refresh made no pass of its own, and the
    // resolver was called once.
    EXPECT_EQ(f.sink.texts().first(), "IDLE (Nb=1)") << f.sink.texts().join(" | ").toStdString();
    EXPECT_EQ(f.script->totalCalls(), 1);
}

TEST(ReverseDNSTest, HundredAddressesAreEachLookedUpOnce) {
    std::map<QString, QString> names;
    QStringList addresses;
    for (int i = 0; i < 100; ++i) {
        const QString address = QStringLiteral("10.1.%1.%2").arg(i / 10).arg(i % 10 + 1);
        addresses << address;
        // Indexes 3, 17, 31, 45, 59, 73 and 87 get no name: 7 of 100, which leaves 93 names and
        // the final ?=7.
        if (i % 14 != 3)
            names[address] = QStringLiteral("h%1.example").arg(i);
    }
    ASSERT_EQ(names.size(), 93u);
    Fixture f(names);
    for (const QString& address : addresses)
        EXPECT_EQ(f.cache->GetNameByIP(address, false), address);
    EXPECT_EQ(f.cache->Entries().size(), 100u);
    f.settle();
    EXPECT_EQ(f.sink.last(), "SUSP (Nb=100; ?=7)");
    for (const QString& address : addresses) {
        EXPECT_EQ(f.script->callsFor(address), 1) << qPrintable(address);
        const auto it = names.find(address);
        EXPECT_EQ(f.cache->GetNameByIP(address, false), it == names.end() ? "" : it->second);
    }
    // The entries come sorted by address text.
    const auto entries = f.cache->Entries();
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_LT(XCompareText(entries[i - 1].Address, entries[i].Address), 0);
}

TEST(ReverseDNSTest, ManyCallersAtOnce) {
    std::map<QString, QString> names;
    for (int i = 0; i < 60; ++i)
        names[QStringLiteral("172.16.0.%1").arg(i + 1)] = QStringLiteral("n%1").arg(i);
    Fixture f(names);
    std::atomic<bool> wrong{false};
    std::vector<std::thread> callers;
    callers.reserve(4);
    // Four threads each ask 600 times over 60 addresses, stepping by 7 from offsets 0, 13, 26 and
    // 39, with refreshes and entry reads mixed in. Each answer must be either the address or its
    // name.
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int k = 0; k < 600; ++k) {
                const int i = (k * 7 + t * 13) % 60;
                const QString address = QStringLiteral("172.16.0.%1").arg(i + 1);
                const QString answer = f.cache->GetNameByIP(address, false);
                if (answer != address && answer != QStringLiteral("n%1").arg(i))
                    wrong = true;
                if (k % 50 == 0)
                    f.cache->RefreshUnknownDNS();
                if (k % 97 == 0)
                    (void)f.cache->Entries();
            }
        });
    }
    for (auto& caller : callers)
        caller.join();
    EXPECT_FALSE(wrong);
    f.settle();
    EXPECT_EQ(f.cache->Entries().size(), 60u);
    for (const auto& [address, name] : names) {
        // Every address has a name, so the refreshes find nothing nameless, and each address must
        // be resolved exactly once.
        EXPECT_EQ(f.script->callsFor(address), 1);
        EXPECT_EQ(f.cache->GetNameByIP(address, false), name);
    }
}

TEST(ReverseDNSTest, DestroyWhileAsleepOrDuringALookUp) {
    {
        Fixture f;
        f.cache->GetNameByIP("10.0.0.1", false);
        f.settle();
        // The resolver sleeps until it is woken: the cache must wake it to end it.
        wexlo::test::HangGuard guard("destroying a sleeping resolver", 20000);
        f.cache.reset();
    }
    {
        Fixture f;
        // A 300 ms lookup is under way when the cache is destroyed. inside back at 0 shows that
        // destruction waited for that lookup to return.
        f.script->delay = 300ms;
        f.cache->GetNameByIP("10.0.0.1", false);
        ASSERT_TRUE(f.script->waitInside());
        {
            wexlo::test::HangGuard guard("destroying during a look-up", 20000);
            f.cache.reset();
        }
        std::lock_guard lock(f.script->mutex);
        EXPECT_EQ(f.script->inside, 0) << "the look-up ended before the cache";
    }
    {
        Fixture f;
        // A cache destroyed with nothing queued never calls the resolver.
        f.cache.reset();
        EXPECT_EQ(f.script->totalCalls(), 0);
    }
}

TEST(ReverseDNSTest, StatusTextsRunOnTheContextThread) {
    auto script = std::make_shared<ResolverScript>();
    script->names = {{"1.2.3.4", "four"}};
    UiSink sink;
    TReverseDNS cache(std::make_unique<ScriptedResolver>(script));
    // With the sink as context, the texts arrive through this thread's events, which waitUntil
    // runs, and onOwnThread must stay true.
    cache.SetRStatus(&sink, &sink);
    cache.GetNameByIP("1.2.3.4", false);
    ASSERT_TRUE(
        waitUntil([&] { return !sink.texts.isEmpty() && sink.texts.last().startsWith("SUSP"); }));
    EXPECT_EQ(sink.texts, QStringList({"IDLE (Nb=1)", "QUERY 1.2.3.4 (Nb=1/1)", "CHECK (Nb=1/1)",
                                       "SUSP (Nb=1; ?=0)"}));
    EXPECT_TRUE(sink.onOwnThread);
    EXPECT_EQ(cache.GetNameByIP("1.2.3.4", false), "four");
}

TEST(ReverseDNSTest, DestroyNeverWaitsForAStalledHandOver) {
    auto script = std::make_shared<ResolverScript>();
    UiSink sink;
    auto cache = std::make_unique<TReverseDNS>(std::make_unique<ScriptedResolver>(script));
    cache->SetRStatus(&sink, &sink);
    cache->GetNameByIP("1.2.3.4", false);
    // This thread runs no events: the resolver now waits for its first text to be shown.
    std::this_thread::sleep_for(50ms);
    {
        // The text waits for this thread's events, which do not run while it destroys.
        wexlo::test::HangGuard guard("destroying with a stalled hand-over", 20000);
        cache.reset();
    }
    // The queued lookup never reached the resolver before the cache was gone.
    EXPECT_EQ(script->totalCalls(), 0);
    // The text left in the queue finds the cache gone and shows nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sink.texts.isEmpty());
}

TEST(ReverseDNSTest, DisconnectOrContextGoneReleasesTheResolver) {
    for (bool destroyContext : {false, true}) {
        auto script = std::make_shared<ResolverScript>();
        script->names = {{"1.2.3.4", "four"}};
        auto sink = std::make_unique<UiSink>();
        TReverseDNS cache(std::make_unique<ScriptedResolver>(script));
        cache.SetRStatus(sink.get(), sink.get());
        cache.GetNameByIP("1.2.3.4", false);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(script->totalCalls(), 0) << "held by the first hand-over";
        // Clearing the status target and destroying the context each free a resolver held at its
        // first hand-over. Lookups then go on with no event loop running, and texts left queued
        // are dropped rather than shown.
        if (destroyContext)
            sink.reset();
        else
            cache.SetRStatus(nullptr, nullptr);
        // Without any event run here, the resolver goes on alone.
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (cache.GetNameByIP("1.2.3.4", false) != "four" &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(cache.GetNameByIP("1.2.3.4", false), "four");
        QCoreApplication::processEvents();
        // Only the run that cleared the target still has a sink to check.
        if (sink) {
            EXPECT_TRUE(sink->texts.isEmpty());
        }
    }
}

// The cache keeps its entries in the order they came and orders them only where the list order
// is read, taking two texts of digits and dots as their codes order them: that order must be the
// string lists' own comparison, for random addresses and runs of digits and dots alike.
TEST(ReverseDNSTest, TextsOfDigitsAndDotsCompareAsTheirCodes) {
    std::mt19937 rng(99);
    const auto text = [&rng] {
        QString t;
        const int n = 1 + static_cast<int>(rng() % 15);
        for (int k = 0; k < n; ++k)
            t += QChar(rng() % 4 == 0 ? u'.' : char16_t(u'0' + rng() % 10));
        return t;
    };
    for (int i = 0; i < 20000; ++i) {
        const QString a = text();
        // One pair in three compares a text with a prefix of itself of 0 to 15 units, which covers
        // equal texts and prefixes. The expectation folds the sign of QString::compare to -1, 0 or
        // 1.
        const QString b = i % 3 == 0 ? a.left(static_cast<qsizetype>(rng() % 16)) : text();
        const int codes = QString::compare(a, b, Qt::CaseSensitive);
        EXPECT_EQ(XCompareText(a, b), codes < 0   ? -1
                                      : codes > 0 ? 1
                                                  : 0)
            << qPrintable(a) << " " << qPrintable(b);
    }
}

// Many addresses queued in no order come out of Entries in list order, each once, and each is
// found again; a text that is no address (letters, other case) is one entry with its equals.
TEST(ReverseDNSTest, ManyAddressesInNoOrderComeOutInListOrder) {
    Fixture f;
    f.script->setGate(false);
    std::mt19937 rng(7);
    QStringList addresses;
    for (int i = 0; i < 3000; ++i)
        addresses << QStringLiteral("10.%1.%2.%3").arg(rng() % 4).arg(rng() % 256).arg(rng() % 256);
    for (const QString& a : addresses)
        EXPECT_EQ(f.cache->GetNameByIP(a, false), a);
    EXPECT_EQ(f.cache->GetNameByIP("Host", false), "Host");
    EXPECT_EQ(f.cache->GetNameByIP("host", false), "host");
    QStringList distinct = addresses;
    distinct.removeDuplicates();
    const auto entries = f.cache->Entries();
    ASSERT_EQ(entries.size(), static_cast<size_t>(distinct.size()) + 1);
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_LT(XCompareText(entries[i - 1].Address, entries[i].Address), 0);
    // Opening the gate lets the blocked lookup return, so the cache can be destroyed at the end of
    // the test.
    f.script->setGate(true);
}
