// The reader end to end on real pseudo-terminals: line intake, the dropping
// of device frames, hand-over to a main thread, and stopping in every state.

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/ComPort.h"
#include "link/HandOvers.h"
#include "link/LinkState.h"
#include "link/PortEvents.h"
#include "link/ReadThread.h"
#include "platform/Error.h"
#include "support/Pty.h"
#include "support/TempDir.h"

namespace zqx {
namespace {

using namespace std::chrono_literals;
using test::Pty;
using Events = std::vector<std::string>;

// What the reader did, in order: "L:<line>" handed over, "D:<line>" dropped.
class Recorder {
 public:
  // Runs on whichever thread handles a line, the reader's own with a DirectHandOver, so the list
  // is locked. The notify wakes a test blocked in WaitForCount, which counts again under the same
  // lock.
  void Add(std::string event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }
  // Returns false when the time runs out. It is satisfied by count or more events, so it cannot
  // show that too many came; tests follow it with a pause and an exact comparison through Get.
  bool WaitForCount(std::size_t count, std::chrono::milliseconds wait = 5s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, wait, [&] { return events_.size() >= count; });
  }
  // Hands out a copy made under the lock, so a test can compare it while the reader may still be
  // adding events.
  Events Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Events events_;
};

// A pseudo-terminal and the link's port opened on it as the device link does.
struct OpenLink {
  // Failure is thrown because a constructor cannot use the ASSERT macros, which return from the
  // function. A test that gets past this declaration therefore has an open port.
  OpenLink() {
    link.Port = std::make_unique<ComPort>(115200, 1, pty.PortPath());
    link.Port->SetReadTimeout(0);
    if (!link.Port->Open()) throw std::runtime_error("cannot open " + pty.PortPath());
  }
  // Tests declare the OpenLink before their ReadThread, so the reader is destroyed first and the
  // port is closed only after its user is gone. The null check allows for a test that has given up
  // the port.
  ~OpenLink() {
    if (link.Port) link.Port->Close();
  }
  // Declared before link: the constructor needs the terminal's path to open the port, and
  // destruction in reverse order lets the port go before the terminal does.
  Pty pty;
  LinkState link;
};

// Polls on the calling thread, so a condition may also do work there; several tests run the main
// queue inside it. The condition is tried at least once, and the deadline is checked only between
// tries, so a condition that blocks lengthens the wait.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds wait = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// One write to the terminal and the events that must follow from it before the next write is sent.
struct Read {
  std::string bytes;  // what arrives in one read
  Events events;      // what the reader does with it
};

TEST(ReadThread, CutsEachReadIntoLinesAndDropsDeviceFrames) {
  // The rows with a NUL give std::string an explicit length, 7 and 13 bytes, because a plain
  // literal would be cut at the NUL. The first is also written as two literals, since "\034" would
  // be read as a single octal escape.
  struct Case {
    const char* what;
    std::vector<Read> reads;
  } cases[] = {
      {"frame line between data lines", {{"ABC\r\n~x\r\nDEF", {"L:ABC", "D:~x", "L:DEF"}}}},
      {"frame line that looks like data", {{"~123\r\n", {"D:~123"}}, {"456\r\n", {"L:456"}}}},
      {"LF CR: the empty line between is dropped", {{"A\n\rB", {"L:A", "L:B"}}}},
      {"NUL ends the read", {{std::string("12\0" "34\r\n", 7), {"L:12"}}}},
      {"NUL after a frame line hides the data", {{std::string("~AB\0CD\r\n123\r\n", 13), {"D:~AB"}}}},
      {"unfinished line handed on once the device is quiet", {{"1234", {"L:1234"}}, {"56\r\n", {"L:56"}}}},
      {"CR LF split across reads", {{"123\r", {"L:123"}}, {"\n456\r\n", {"L:456"}}}},
      {"CR LF alone", {{"\r\n", {}}, {"Z\r\n", {"L:Z"}}}},
      {"lone Big5 lead byte before CR LF", {{"A\xA4\r\n", {"L:A\xA4"}}}},
      {"whole Big5 character before CR LF", {{"\xBF\xF9\r\n", {"L:\xBF\xF9"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenLink open;
    Recorder recorder;
    // The handler and the recorder it refers to are declared before the reader, so they outlive
    // the thread that calls them.
    DirectHandOver handOver([&](const std::string& line) { recorder.Add("L:" + line); });
    ReadThread reader(open.link, handOver);
    // Set before Start, so that the first line can already be reported if it is dropped.
    reader.SetDroppedLineHook([&](const std::string& line) { recorder.Add("D:" + line); });
    reader.Start();
    // Grows with each read, since the recorder keeps the events of the whole case. For "1234" and
    // then "56\r\n" the test waits for one event, then for two.
    Events expected;
    for (const Read& read : c.reads) {
      open.pty.Write(read.bytes);
      expected.insert(expected.end(), read.events.begin(), read.events.end());
      // Wait until the reader has taken this read before the next one is sent.
      if (read.events.empty()) std::this_thread::sleep_for(300ms);
      // Also keeps two writes from merging. With "1234" the event comes only once the quiet
      // interval has passed, so "56" starts a line of its own and does not complete "123456".
      ASSERT_TRUE(recorder.WaitForCount(expected.size()));
    }
    std::this_thread::sleep_for(250ms);  // nothing more may come
    reader.Stop();
    // The exact comparison catches surplus events, wrong order and a frame line that was handed
    // over when it should have been dropped.
    EXPECT_EQ(recorder.Get(), expected);
  }
}

// The rows bracket the interval: a pause of 40 ms must not end a line, and one of 400 ms must.
// Three pauses of 40 ms make 120 ms in all and still give one line, so the quiet time has to be
// counted from the latest bytes and not from the start of the line.
TEST(ReadThread, HandsOnAnUnfinishedLineOnlyAfterTheQuietInterval) {
  struct Piece {
    std::string bytes;
    // A lower bound, since sleep_for may take longer on a loaded machine. Rows that expect one
    // line depend on the real pause staying under the interval.
    std::chrono::milliseconds gapAfter;
  };
  struct Case {
    const char* what;
    std::vector<Piece> pieces;
    // In the last row the quiet time ends the frame "~AB", so the "C" that follows is a data line
    // and not the tail of the dropped frame.
    Events events;
  } cases[] = {
      {"gap under the interval: one line", {{"12", 10ms}, {"34\r\n", 0ms}}, {"L:1234"}},
      {"gaps under the interval that add up to more: one line",
       {{"1", 40ms}, {"2", 40ms}, {"3", 40ms}, {"4\r\n", 0ms}},
       {"L:1234"}},
      {"gap over the interval: two lines", {{"12", 400ms}, {"34\r\n", 0ms}}, {"L:12", "L:34"}},
      {"frame line left unfinished is still dropped", {{"~AB", 400ms}, {"C\r\n", 0ms}}, {"D:~AB", "L:C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenLink open;
    Recorder recorder;
    DirectHandOver handOver([&](const std::string& line) { recorder.Add("L:" + line); });
    ReadThread reader(open.link, handOver);
    reader.SetDroppedLineHook([&](const std::string& line) { recorder.Add("D:" + line); });
    reader.Start();
    for (const Piece& piece : c.pieces) {
      open.pty.Write(piece.bytes);
      std::this_thread::sleep_for(piece.gapAfter);
    }
    // By now every piece is written, but the last events may still be on their way from the
    // reader's thread.
    ASSERT_TRUE(recorder.WaitForCount(c.events.size()));
    std::this_thread::sleep_for(250ms);  // nothing more may come
    reader.Stop();
    EXPECT_EQ(recorder.Get(), c.events);
  }
}

TEST(ReadThread, StopEndsTheWaitForBytesAtOnce) {
  // Nothing arrives, with and without an unfinished line held: the reader
  // waits on the port until the stop wakes it.
  for (const char* held : {"", "12"}) {
    SCOPED_TRACE(held);
    OpenLink open;
    // FAIL returns only from the handler, not from the test. It marks the test failed if the held
    // "12" is handed on, whether by the quiet interval or by the stop itself.
    DirectHandOver handOver([](const std::string& line) { FAIL() << "handed on: " << line; });
    ReadThread reader(open.link, handOver);
    reader.Start();
    open.pty.Write(held);
    // Long enough for the reader to take the bytes and wait again, yet shorter than the quiet
    // interval, so the stop finds "12" still unfinished.
    std::this_thread::sleep_for(20ms);
    // Stop runs on a second thread so that its duration can be limited here. The future is
    // destroyed before the reader, and its destructor waits for the call, so the reader is not
    // destroyed under a running Stop.
    auto stopped = std::async(std::launch::async, [&] { reader.Stop(); });
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready) << "the stop did not end the wait";
  }
}

TEST(ReadThread, StopWaitsForAHandlerOnTheReaderThread) {
  OpenLink open;
  Recorder recorder;
  // Two signals in opposite directions: entered tells the test that the handler is running, and
  // release lets the handler return. Together they hold the reader inside a handler for as long as
  // the test needs.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  DirectHandOver handOver([&](const std::string& line) {
    recorder.Add("L:" + line);
    // Only the first line signals and blocks. A second set_value on the same promise would throw,
    // and "B" must show up in the recorder if it is wrongly handed over.
    if (line == "A") {
      entered.set_value();
      released.wait();
    }
  });
  ReadThread reader(open.link, handOver);
  reader.Start();
  open.pty.Write("A\r\nB\r\n");
  // Without this wait the stop could come before "A" was handed over, and the test would not reach
  // the state it is about.
  entered.get_future().wait();

  auto stopped = std::async(std::launch::async, [&] { reader.Stop(); });
  // The timeout is the expected result: with the handler still blocked, Stop must not return, or
  // its caller could destroy things the handler is using.
  EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout) << "Stop returned while the handler ran";
  release.set_value();
  // Waits for Stop to return and rethrows here anything it threw on the other thread.
  stopped.get();
  reader.Stop();  // a second Stop does nothing
  EXPECT_EQ(recorder.Get(), (Events{"L:A"})) << "no line is handed over once the stop was asked";
}

TEST(ReadThread, StopAbandonsALineTheMainThreadHasNotRun) {
  OpenLink open;
  // Stands in for the main thread's loop. Nothing in it runs until the test calls one of its run
  // methods, so the test decides when the main thread is busy.
  MainTaskQueue mainQueue;
  Recorder recorder;
  QueuedHandOver handOver(mainQueue.Poster(), [&](const std::string& line) { recorder.Add("L:" + line); });
  ReadThread reader(open.link, handOver);
  reader.Start();
  open.pty.Write("A\r\nB\r\n");
  // Two lines were sent but one task is enough to go on: "B" is not posted while "A" is still
  // waiting to be handled.
  ASSERT_TRUE(WaitUntil([&] { return mainQueue.Size() == 1; }));

  reader.Stop();  // the main thread is busy here and does not run the posted line
  // The task posted for "A" cannot be taken back from the queue, so it still runs and is counted.
  // It must find its line abandoned and leave the handler uncalled.
  EXPECT_EQ(mainQueue.RunPending(), 1u);
  EXPECT_EQ(mainQueue.Size(), 0u);
  EXPECT_TRUE(recorder.Get().empty()) << "an abandoned line must not be handled later";
}

TEST(ReadThread, ReadsOnWhileALineWaitsForTheMainThreadAndStampsEachOnArrival) {
  OpenLink open;
  MainTaskQueue mainQueue;
  // Needs no lock, because the handler runs only inside RunOne, which this test calls on its own
  // thread. The waiting counts are reported by a hook and do have one.
  std::vector<std::pair<std::string, LineHandOver::Arrival>> handled;
  QueuedHandOver handOver(mainQueue.Poster(), [&](const std::string& line, LineHandOver::Arrival arrived) {
    handled.emplace_back(line, arrived);
  });
  std::mutex mutex;
  std::vector<std::size_t> waitingCounts;
  ReadThread reader(open.link, handOver);
  reader.SetWaitingHook([&](std::size_t waiting) {
    std::lock_guard<std::mutex> lock(mutex);
    waitingCounts.push_back(waiting);
  });
  // The latest count reported, or zero before the first report. It is read under the lock because
  // the hook may be adding to the list at the same moment.
  const auto lastWaiting = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return waitingCounts.empty() ? std::size_t{0} : waitingCounts.back();
  };
  reader.Start();
  open.pty.Write("A\r\n");
  ASSERT_TRUE(WaitUntil([&] { return mainQueue.Size() == 1; }));
  // Taken once "A" is in the queue and before "B" is written, so it separates the two arrival
  // times.
  const auto beforeB = std::chrono::steady_clock::now();
  open.pty.Write("B\r\n");  // read while A waits for the main thread
  // A count of 2 means that "B" was read while "A" was still unhandled: a line leaves the count
  // only when the main thread has dealt with it.
  ASSERT_TRUE(WaitUntil([&] { return lastWaiting() == 2; }));

  // Taken after both lines are in and before either is handled. A stamp made at handling time
  // would be later than this, and the check on "B" below would fail.
  const auto handling = std::chrono::steady_clock::now();
  // The queue runs inside the condition, one task at a time, until both lines are handled.
  // Handling "A" is what lets "B" be posted.
  ASSERT_TRUE(WaitUntil([&] {
    mainQueue.RunOne(10ms);
    return handled.size() == 2;
  }));
  reader.Stop();
  EXPECT_EQ(handled[0].first, "A");
  EXPECT_EQ(handled[1].first, "B");
  EXPECT_LT(handled[0].second, beforeB);
  EXPECT_GE(handled[1].second, beforeB);
  EXPECT_LT(handled[1].second, handling) << "stamped when read, not when handled";
  EXPECT_EQ(lastWaiting(), 0u);
}

TEST(ReadThread, StopFromAHandlerRunningANestedLoop) {
  OpenLink open;
  MainTaskQueue mainQueue;
  Recorder recorder;
  bool stopReturned = false;
  // Empty at first because the handler needs the reader and the reader needs the hand-over. The
  // handler refers to this variable, which is filled before Start, so before a line can reach it.
  std::unique_ptr<ReadThread> reader;
  QueuedHandOver handOver(mainQueue.Poster(), [&](const std::string& line) {
    // A line handled after Stop has returned gets a different text, so the final comparison shows
    // it as an error and not as an ordinary extra line.
    recorder.Add(stopReturned ? "after stop:" + line : "L:" + line);
    if (line != "A") return;
    // Like a modal message box: a nested loop, from which the link is ended.
    for (int i = 0; i < 3; ++i) mainQueue.RunOne(20ms);
    // This runs inside the task that handles "A", on the main thread. Stop must not wait here for
    // that line to be finished, because it cannot finish until Stop returns.
    reader->Stop();
    stopReturned = true;
  });
  reader = std::make_unique<ReadThread>(open.link, handOver);
  reader->Start();
  open.pty.Write("A\r\nB\r\n");
  ASSERT_TRUE(WaitUntil([&] {
    mainQueue.RunOne(10ms);
    return stopReturned;
  }));
  // Gives a reader that had not really stopped time to post "B". Running the queue afterwards
  // would then bring it to the recorder.
  std::this_thread::sleep_for(150ms);
  mainQueue.RunPending();
  EXPECT_EQ(recorder.Get(), (Events{"L:A"}));
}

TEST(ReadThread, HandOverServesTheNextReaderAfterAStop) {
  MainTaskQueue mainQueue;
  Recorder recorder;
  // Lives outside the loop and serves both readers in turn, so whatever the first Stop leaves in
  // it must not hold back lines of the second reader.
  QueuedHandOver handOver(mainQueue.Poster(), [&](const std::string& line) { recorder.Add("L:" + line); });
  for (const char* line : {"FIRST", "SECOND"}) {
    SCOPED_TRACE(line);
    OpenLink open;
    ReadThread reader(open.link, handOver);
    reader.Start();
    // Zero in the first round and one in the second, so each round waits for its own line and is
    // not satisfied by the earlier one.
    const std::size_t before = recorder.Get().size();
    open.pty.Write(std::string(line) + "\r\n");
    ASSERT_TRUE(WaitUntil([&] {
      mainQueue.RunOne(10ms);
      return recorder.Get().size() > before;
    }));
    reader.Stop();
  }
  EXPECT_EQ(recorder.Get(), (Events{"L:FIRST", "L:SECOND"}));
}

TEST(ReadThread, HandlerErrorDoesNotEndTheReader) {
  OpenLink open;
  MainTaskQueue mainQueue;
  Recorder recorder;
  QueuedHandOver handOver(mainQueue.Poster(), [&](const std::string& line) {
    // Recorded before the throw, so the failing line counts towards the two that the loop below
    // waits for.
    recorder.Add("L:" + line);
    if (line == "BAD") throw Error("the data file cannot be written");
  });
  ReadThread reader(open.link, handOver);
  reader.Start();
  open.pty.Write("BAD\r\nOK\r\n");
  int errors = 0;
  ASSERT_TRUE(WaitUntil([&] {
    // The handler's exception comes out of RunOne on this thread. Catching it inside the condition
    // lets the polling go on to "OK", which must still arrive after the failure.
    try {
      mainQueue.RunOne(10ms);
    } catch (const Error&) {
      ++errors;  // the main loop shows it
    }
    return recorder.Get().size() >= 2;
  }));
  // "OK" may have been read together with "BAD", so it does not prove that the reader still reads.
  // A line sent after the error does.
  open.pty.Write("NEXT\r\n");
  ASSERT_TRUE(WaitUntil([&] {
    mainQueue.RunOne(10ms);
    return recorder.Get().size() >= 3;
  }));
  reader.Stop();
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(recorder.Get(), (Events{"L:BAD", "L:OK", "L:NEXT"}));
}

// Adds user and system time of all threads in the process, so the reader's share is included.
// System time matters because a loop around a failing poll or read spends much of its time in the
// kernel.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(ReadThread, SurvivesAPortThatHungUpWithoutSpinning) {
  OpenLink open;
  Recorder recorder;
  DirectHandOver handOver([&](const std::string& line) { recorder.Add("L:" + line); });
  ReadThread reader(open.link, handOver);
  reader.Start();
  open.pty.Write("BEFORE\r\n");
  ASSERT_TRUE(recorder.WaitForCount(1));

  open.pty.CloseMaster();  // the device is gone (cable pulled, terminal closed)
  const double cpuBefore = ProcessCpuSeconds();
  // This thread sleeps meanwhile, so the time measured is almost all the reader's. A busy loop
  // would use about one CPU second in this second, far above the limit of 0.3.
  std::this_thread::sleep_for(1s);
  const double cpuUsed = ProcessCpuSeconds() - cpuBefore;
  reader.Stop();
  EXPECT_LT(cpuUsed, 0.3) << "the reader polls a dead port in a busy loop";
  EXPECT_EQ(recorder.Get(), (Events{"L:BEFORE"}));
}

TEST(ReadThread, ReopensALostPortByItsNameOnceTheDeviceIsBack) {
  test::TempDir dir;
  const std::filesystem::path byId = dir.Path() / "usb-reader-if00-port0";
  Pty first;
  // The port is opened through this name and not through the terminal's own path, so pointing the
  // name at another terminal later is enough for a reopening to reach the new device.
  test::PointLinkAt(byId, first.PortPath());
  LinkState link;
  link.Port = std::make_unique<ComPort>(115200, 7, byId.string());
  link.Port->SetReadTimeout(0);
  ASSERT_TRUE(link.Port->Open());
  Recorder recorder;
  DirectHandOver handOver([&](const std::string& line) { recorder.Add("L:" + line); });
  ReadThread reader(link, handOver);
  // Port events go to the same recorder as the lines, so the final comparison also checks their
  // order against each other.
  reader.SetPortEventHook([&](PortEvent event) { recorder.Add(PortEventLogLine(event)); });
  reader.Start();
  first.Write("BEFORE\r\n");
  ASSERT_TRUE(recorder.WaitForCount(1));

  first.Write("CUT OFF");  // a line the unplugging cuts short is no scan
  // Shorter than the quiet interval: "CUT OFF" is still an unfinished line when the device goes,
  // and must be discarded and not handed on.
  std::this_thread::sleep_for(20ms);
  first.CloseMaster();  // the adapter is pulled: its device and its name go away
  std::filesystem::remove(byId);
  // The second event is the report of the loss. From here on the reader is trying to open the name
  // again.
  ASSERT_TRUE(recorder.WaitForCount(2));
  std::this_thread::sleep_for(1500ms);  // attempts to open the missing name fail meanwhile
  EXPECT_FALSE(link.Port->IsOpen());

  Pty second;  // plugged in again, under another device name
  test::PointLinkAt(byId, second.PortPath());
  // Covers the pause between attempts as well: the reader is not told that the name is back and
  // finds out at its next try.
  ASSERT_TRUE(recorder.WaitForCount(3, 3s)) << "not opened again";
  second.Write("AFTER\r\n");
  ASSERT_TRUE(recorder.WaitForCount(4));
  EXPECT_TRUE(link.Port->Write("reply")) << "replies reach the device again";
  EXPECT_EQ(second.ReadCount(5, 2s), "reply");
  // The reader has to end before the port is closed, since it uses the same ComPort. This test
  // holds a LinkState of its own, so no OpenLink does the closing.
  reader.Stop();
  link.Port->Close();
  // The failed attempts leave no entry: one error and one opening stand for the whole outage,
  // however many tries lay between.
  EXPECT_EQ(recorder.Get(), (Events{"L:BEFORE", "COM PORT ERROR", "COM PORT OPEN", "L:AFTER"}));
}

TEST(ReadThread, StopEndsTheWaitForALostPortAtOnce) {
  OpenLink open;
  Recorder recorder;
  DirectHandOver handOver([&](const std::string& line) { recorder.Add("L:" + line); });
  ReadThread reader(open.link, handOver);
  reader.SetPortEventHook([&](PortEvent event) { recorder.Add(PortEventLogLine(event)); });
  reader.Start();
  open.pty.CloseMaster();
  // Once the loss is reported the reader is occupied with the lost port, so the time measured next
  // is that of a stop during the wait for its return.
  ASSERT_TRUE(recorder.WaitForCount(1));
  const auto before = std::chrono::steady_clock::now();
  reader.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
  EXPECT_EQ(recorder.Get(), (Events{"COM PORT ERROR"}));
}

TEST(ReadThread, RunsWithoutAPortAndStopsFromAnyState) {
  // Port stays null here, so the reader must cope with having nothing to read from.
  LinkState noPort;
  DirectHandOver handOver([](const std::string&) { FAIL() << "no port, no lines"; });
  ReadThread reader(noPort, handOver);
  reader.Stop();  // before Start
  ReadThread running(noPort, handOver);
  running.Start();
  std::this_thread::sleep_for(150ms);
  running.Stop();
  running.Stop();
  ReadThread dropped(noPort, handOver);
  dropped.Start();  // the destructor stops it
}

TEST(ReadThread, TenThousandLinesInBurstsArriveWholeInOrderOnce) {
  OpenLink open;
  std::mutex mutex;
  std::vector<std::string> handled;
  std::condition_variable changed;
  DirectHandOver handOver([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    handled.push_back(line);
    changed.notify_all();
  });
  ReadThread reader(open.link, handOver);
  reader.Start();

  constexpr int kLines = 10000;
  std::vector<std::string> sent;
  int next = 0;
  while (next < kLines) {
    // Whole lines, under 1024 bytes, so each burst is taken by one read.
    std::string burst;
    for (; next < kLines; ++next) {
      const std::string line = "L" + std::to_string(next) + "-" + std::string(next % 5, 'x');
      // The 2 is for CR LF, and the comparison keeps a burst below the buffer size. A line that
      // does not fit is not counted as sent; next still points at it, so it opens the following
      // burst.
      if (burst.size() + line.size() + 2 >= ComPort::kReadBufferSize) break;
      burst += line + "\r\n";
      sent.push_back(line);
    }
    open.pty.Write(burst);
    std::unique_lock<std::mutex> lock(mutex);
    // Holds back the next burst until this one is handled, so that two bursts cannot merge into a
    // longer read.
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return handled.size() >= sent.size(); }))
        << "after line " << next;
  }
  reader.Stop();
  // Read without the lock: after Stop the reader no longer calls the handler.
  EXPECT_EQ(handled, sent);
}

TEST(ReadThread, ABurstLongerThanAReadArrivesAsWholeLines) {
  // 600 lines of nine bytes written at once: reads of 1,024 bytes end inside
  // lines, which must still arrive whole.
  OpenLink open;
  Recorder recorder;
  DirectHandOver handOver([&](const std::string& line) { recorder.Add("L:" + line); });
  ReadThread reader(open.link, handOver);
  reader.Start();
  Events expected;
  std::string burst;
  for (int i = 0; i < 600; ++i) {
    // Exactly enough for "S", six digits and the closing NUL; a number of seven digits would be
    // cut by snprintf.
    char line[8];
    std::snprintf(line, sizeof line, "S%06d", i);
    burst += std::string(line) + "\r\n";
    expected.push_back("L:" + std::string(line));
  }
  // 600 lines of 9 bytes make 5,400 bytes. A full first read of 1,024 holds 113 whole lines (1,017
  // bytes) and 7 bytes more: "S000113" without its CR LF, which then opens the next read.
  open.pty.Write(burst);
  ASSERT_TRUE(recorder.WaitForCount(expected.size()));
  std::this_thread::sleep_for(250ms);  // nothing more may come
  reader.Stop();
  EXPECT_EQ(recorder.Get(), expected);
}

TEST(MainTaskQueue, RunsPostedTasksInOrderAndNestedLoopsEndOnTheirOwnQuit) {
  MainTaskQueue queue;
  // Needs no lock: the tasks that add to it run on this thread, inside RunUntilQuit, while the
  // other thread only posts.
  std::vector<int> order;
  std::thread poster([&] {
    // The number is captured by value because the task runs after the loop variable has moved on
    // or is gone.
    for (int i = 1; i <= 3; ++i) queue.Post([&order, i] { order.push_back(i); });
    // Posts 4 and a Quit, then loops itself: 4 runs, the Quit ends the inner loop, 5 is added, and
    // the last Quit ends the outer loop. If the inner Quit ended both, the order would still be
    // right but the later one would be left over.
    queue.Post([&] {
      // A nested loop inside a task ends on its own Quit; the outer loop goes on.
      queue.Post([&] { order.push_back(4); });
      queue.Post([&] { queue.Quit(); });
      queue.RunUntilQuit();
      order.push_back(5);
      queue.Quit();
    });
  });
  queue.RunUntilQuit();
  // A std::thread must be joined before it is destroyed, or the program is terminated.
  poster.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_FALSE(queue.RunOne(0ms));
}

}  // namespace
}  // namespace zqx
