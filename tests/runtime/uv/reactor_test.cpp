// The reactor with fake sources: timeouts, the order of completions, timers and sockets in
// one iteration, wake-ups asked while it dispatches, interests that leave a source unpolled,
// readiness nobody wants, idle sources left unread, and the re-entrant lock.

#include "runtime/uv/reactor.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "tests/runtime/uv/uv_test_support.h"

namespace vorpa::runtime::uv::test {
namespace {

TEST(ReactorTimeout, RoundsUpToWholeMilliseconds) {
    const struct {
        uint64_t remaining_ns;
        int timeout_ms;
    } cases[] = {
        {1, 1},
        {1500000, 2},
        {2000000, 2},
        {999999, 1},
        {2147483647ull * 1000000, 2147483647},
        {2147483648ull * 1000000, 2147483647},
        {UINT64_MAX, 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(poll_timeout_ms(c.remaining_ns), c.timeout_ms);
}

// What the fakes saw, in order.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> entries;

    void add(const std::string& entry) {
        std::lock_guard<std::mutex> guard(mutex);
        entries.push_back(entry);
    }
    std::vector<std::string> read() {
        std::lock_guard<std::mutex> guard(mutex);
        return entries;
    }
};

class Note final : public Completion {
  public:
    Note(Journal& journal, std::string text, std::unique_ptr<Completion> then = nullptr)
        : journal_(journal), text_(std::move(text)), then_(std::move(then)) {}
    void complete() override {
        journal_.add(text_);
        if (then_) event_loop().post(std::move(then_));
    }

  private:
    Journal& journal_;
    std::string text_;
    std::unique_ptr<Completion> then_;
};

class FakeTimer final : public TimerTarget {
  public:
    FakeTimer(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
    void fire(uint64_t generation) override {
        journal_.add(name_ + " " + std::to_string(generation));
        if (unregisters_ != 0) event_loop().unregister_timer(unregisters_);
    }
    bool running() const override { return false; }
    void prefetch_for_fire(int) const override {}
    // Its firing unregisters the timer `id`, as a timer whose firing frees another does.
    void unregister_when_fired(uint64_t id) { unregisters_ = id; }

  private:
    Journal& journal_;
    std::string name_;
    uint64_t unregisters_ = 0;
};

template <class Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 5000 && !condition(); ++i)
        usleep(1000);
    return condition();
}

TEST(ReactorIteration, CompletionsThenTimersInOrder) {
    Journal journal;
    Reactor& reactor = event_loop();
    FakeTimer a(journal, "a"), b(journal, "b"), c(journal, "c");
    uint64_t ids[3];
    {
        // Nothing runs while the lock is held, so all of it lands in one iteration.
        EventLoopGuard guard(reactor.lock());
        ids[0] = reactor.register_timer(&a);
        ids[1] = reactor.register_timer(&b);
        ids[2] = reactor.register_timer(&c);
        reactor.schedule_timer(ids[1], 7, 0);
        reactor.schedule_timer(ids[0], 8, 0);
        reactor.schedule_timer(ids[2], 9, 0);
        reactor.unregister_timer(ids[2]);
        reactor.post(std::make_unique<Note>(journal, "first",
                                            std::make_unique<Note>(journal, "posted by first")));
    }
    ASSERT_TRUE(eventually([&] { return journal.read().size() >= 4; }));
    usleep(20000);
    EXPECT_EQ(journal.read(), (std::vector<std::string>{"first", "posted by first", "b 7", "a 8"}));
    EventLoopGuard guard(reactor.lock());
    reactor.unregister_timer(ids[0]);
    reactor.unregister_timer(ids[1]);
}

// A timer registered after another was unregistered may take its place; the entries the
// first one left in the heap must not reach it.
TEST(ReactorTimers, EntriesOfAnUnregisteredTimerDoNotReachItsSuccessor) {
    Journal journal;
    Reactor& reactor = event_loop();
    FakeTimer gone(journal, "gone"), successor(journal, "successor");
    uint64_t ids[2];
    {
        EventLoopGuard guard(reactor.lock());
        ids[0] = reactor.register_timer(&gone);
        reactor.schedule_timer(ids[0], 1, 0);
        reactor.unregister_timer(ids[0]);
        reactor.unregister_timer(ids[0]);  // twice changes nothing
        ids[1] = reactor.register_timer(&successor);
        reactor.schedule_timer(ids[1], 2, 10000000);
    }
    EXPECT_NE(ids[0], ids[1]);
    ASSERT_TRUE(eventually([&] { return !journal.read().empty(); }));
    usleep(20000);
    EXPECT_EQ(journal.read(), (std::vector<std::string>{"successor 2"}));
    EventLoopGuard guard(reactor.lock());
    reactor.unregister_timer(ids[1]);
}

// A timer scheduled while the loop polls wakes it only when it is due before the poll's own
// deadline; either way each fires on time.
// The due firings of a burst are taken a few at a time; across those groups they keep the
// heap's order, and a firing that unregisters a timer due in the same group or a later one
// keeps that timer from firing.
TEST(ReactorTimers, ABurstFiresInOrderAndAFiringMayUnregisterALaterTimer) {
    Journal journal;
    Reactor& reactor = event_loop();
    constexpr int kTimers = 40;
    std::vector<std::unique_ptr<FakeTimer>> timers;
    std::vector<uint64_t> ids;
    std::vector<std::string> expected;
    {
        EventLoopGuard guard(reactor.lock());
        for (int i = 0; i < kTimers; ++i) {
            timers.push_back(std::make_unique<FakeTimer>(journal, "t" + std::to_string(i)));
            ids.push_back(reactor.register_timer(timers.back().get()));
        }
        // Scheduled in reverse, so t39 fires first: the heap, not registration, decides.
        timers[36]->unregister_when_fired(ids[34]);  // in the same group
        timers[26]->unregister_when_fired(ids[20]);  // in the next one
        for (int i = kTimers - 1; i >= 0; --i)
            reactor.schedule_timer(ids[static_cast<size_t>(i)], 1, 0);
    }
    for (int i = kTimers - 1; i >= 0; --i) {
        if (i != 34 && i != 20) expected.push_back("t" + std::to_string(i) + " 1");
    }
    ASSERT_TRUE(eventually([&] { return journal.read().size() >= expected.size(); }));
    usleep(20000);
    EXPECT_EQ(journal.read(), expected);
    EventLoopGuard guard(reactor.lock());
    for (const uint64_t id : ids)
        reactor.unregister_timer(id);
}

TEST(ReactorTimers, EarlierTimerShortensTheRunningPoll) {
    Journal journal;
    Reactor& reactor = event_loop();
    FakeTimer late(journal, "late"), later(journal, "later"), early(journal, "early");
    uint64_t ids[3];
    {
        EventLoopGuard guard(reactor.lock());
        ids[0] = reactor.register_timer(&late);
        ids[1] = reactor.register_timer(&later);
        ids[2] = reactor.register_timer(&early);
        reactor.schedule_timer(ids[0], 1, 400000000);
    }
    usleep(20000);  // the loop polls until the late timer is due
    const uint64_t start = monotonic_now_ns();
    {
        EventLoopGuard guard(reactor.lock());
        reactor.schedule_timer(ids[1], 2, 450000000);
        reactor.schedule_timer(ids[2], 3, 10000000);
    }
    ASSERT_TRUE(eventually([&] { return journal.read().size() == 1; }));
    EXPECT_LT(monotonic_now_ns() - start, 300000000u) << "the early timer waited for the late one";
    ASSERT_TRUE(eventually([&] { return journal.read().size() == 3; }));
    EXPECT_EQ(journal.read(), (std::vector<std::string>{"early 3", "late 1", "later 2"}));
    EventLoopGuard guard(reactor.lock());
    for (uint64_t id : ids)
        reactor.unregister_timer(id);
}

// A wake-up asked while the loop, woken already, waits for the lock to dispatch: its byte is
// drained with the first one, and a later post must still wake the loop.
TEST(ReactorWakeUps, WakeUpDuringDispatchDoesNotSilenceLaterOnes) {
    Journal journal;
    Reactor& reactor = event_loop();
    reactor.post(std::make_unique<Note>(journal, "settled"));
    ASSERT_TRUE(eventually([&] { return journal.read().size() == 1; }));
    usleep(20000);  // back in its poll with nothing to do
    {
        EventLoopGuard guard(reactor.lock());
        reactor.wake();
        usleep(50000);  // the loop leaves its poll and waits for the lock
        reactor.wake();
    }
    usleep(50000);  // the loop drains both bytes and polls again
    reactor.post(std::make_unique<Note>(journal, "after"));
    EXPECT_TRUE(eventually([&] { return journal.read().size() == 2; }))
        << "the post did not wake the loop";
}

// A pipe whose reading end wants what the test sets.
class FakeSource final : public PollSource {
  public:
    FakeSource(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {
        EXPECT_EQ(pipe(ends_), 0);
    }
    ~FakeSource() {
        close(ends_[0]);
        close(ends_[1]);
    }
    Interest interest() override {
        ++asked;
        return Interest{ends_[0], want_read.load(), false};
    }
    void on_ready(bool readable, bool writable) override {
        journal_.add(name_ + (readable ? " r" : "") + (writable ? " w" : ""));
        char byte;
        if (read(ends_[0], &byte, 1) != 1) journal_.add(name_ + " read failed");
    }
    void fill() { EXPECT_EQ(write(ends_[1], "x", 1), 1); }
    // Closes the writing end: the reading end reports a hang-up.
    void hang_up() {
        close(ends_[1]);
        ends_[1] = -1;
    }

    std::atomic<bool> want_read{false};
    std::atomic<int> asked{0};  // calls of interest: one or two per iteration of the loop

  private:
    Journal& journal_;
    std::string name_;
    int ends_[2] = {-1, -1};
};

// Two sources registered in this order, unregistered when it goes.
struct RegisteredPair {
    RegisteredPair(Journal& journal, const std::string& first_name, const std::string& second_name)
        : first(journal, first_name), second(journal, second_name) {
        EventLoopGuard guard(reactor.lock());
        first_id = reactor.register_socket(&first);
        second_id = reactor.register_socket(&second);
    }
    ~RegisteredPair() {
        EventLoopGuard guard(reactor.lock());
        first.want_read = false;
        second.want_read = false;
        reactor.unregister_socket(first_id);
        reactor.unregister_socket(second_id);
    }
    RegisteredPair(const RegisteredPair&) = delete;
    RegisteredPair& operator=(const RegisteredPair&) = delete;

    Reactor& reactor = event_loop();
    FakeSource first, second;
    uint64_t first_id = 0, second_id = 0;
};

TEST(ReactorSockets, InterestDecidesPollingAndIdsOrderDispatch) {
    Journal journal;
    RegisteredPair pair(journal, "first", "second");
    Reactor& reactor = pair.reactor;
    FakeSource& first = pair.first;
    FakeSource& second = pair.second;
    first.fill();
    second.fill();
    reactor.wake();
    usleep(30000);
    EXPECT_TRUE(journal.read().empty()) << "sources that want nothing are not polled";
    {
        EventLoopGuard guard(reactor.lock());
        second.want_read = true;
        first.want_read = true;
    }
    reactor.wake();
    ASSERT_TRUE(eventually([&] { return journal.read().size() >= 2; }));
    {
        EventLoopGuard guard(reactor.lock());
        first.want_read = false;
        second.want_read = false;
    }
    EXPECT_EQ(journal.read(), (std::vector<std::string>{"first r", "second r"}));
}

// A source stays in the poll set while it wants nothing; readiness it does not want then
// (bytes, a hang-up) must neither reach it nor keep the loop busy, and wanting again works.
TEST(ReactorSockets, ReadinessNobodyWantsLeavesTheLoopIdle) {
    Journal journal;
    Reactor& reactor = event_loop();
    FakeSource source(journal, "source");
    uint64_t id;
    {
        EventLoopGuard guard(reactor.lock());
        id = reactor.register_socket(&source);
        source.want_read = true;
        reactor.wake_for(id, source.interest());
    }
    source.fill();
    ASSERT_TRUE(eventually([&] { return journal.read().size() == 1; }));
    {
        EventLoopGuard guard(reactor.lock());
        source.want_read = false;
    }
    source.fill();
    source.hang_up();
    usleep(50000);
    const int asked = source.asked.load();
    usleep(100000);
    EXPECT_LT(source.asked.load() - asked, 20) << "the loop spins on unwanted readiness";
    EXPECT_EQ(journal.read(), (std::vector<std::string>{"source r"}));
    {
        EventLoopGuard guard(reactor.lock());
        source.want_read = true;
        reactor.wake_for(id, source.interest());
    }
    // At the end of the pipe it is ready for as long as it wants to read.
    ASSERT_TRUE(eventually([&] { return journal.read().size() >= 2; }));
    EventLoopGuard guard(reactor.lock());
    source.want_read = false;
    reactor.unregister_socket(id);
    EXPECT_EQ(journal.read()[1], "source r");
}

// Before each poll only the sources whose interest may have grown are read again: a source
// that wants nothing costs nothing per iteration, however busy another one keeps the loop.
TEST(ReactorSockets, AnIdleSourceIsNotReadAgainOnEveryIteration) {
    Journal journal;
    RegisteredPair pair(journal, "idle", "busy");
    FakeSource& idle = pair.first;
    FakeSource& busy = pair.second;
    {
        EventLoopGuard guard(pair.reactor.lock());
        busy.want_read = true;
    }
    pair.reactor.wake();
    ASSERT_TRUE(eventually([&] { return idle.asked.load() > 0; }));
    const int asked = idle.asked.load();
    constexpr size_t kIterations = 50;
    for (size_t i = 1; i <= kIterations; ++i) {
        busy.fill();
        ASSERT_TRUE(eventually([&] { return journal.read().size() == i; }));
    }
    EXPECT_LT(idle.asked.load() - asked, 10) << "every iteration read the idle source";
}

TEST(EventLoopLockTest, ReentrantForItsOwnerOnly) {
    EventLoopLock lock;
    lock.lock();
    lock.lock();
    std::atomic<bool> other_has_it{false};
    std::thread other([&] {
        lock.lock();
        other_has_it = true;
        lock.unlock();
    });
    lock.unlock();
    usleep(20000);
    EXPECT_FALSE(other_has_it) << "free only after the outermost unlock";
    lock.unlock();
    other.join();
    EXPECT_TRUE(other_has_it);
}

}  // namespace
}  // namespace vorpa::runtime::uv::test
