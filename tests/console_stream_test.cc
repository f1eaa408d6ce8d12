// The console history and the live event stream, read the way a browser
// reads them.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "support/panel_harness.h"

namespace cobbleden {
namespace {

using testing::PanelHarness;

// One open event stream on a raw socket.
class EventStream {
 public:
  // A small receive buffer makes a browser that falls behind.
  explicit EventStream(int port, int receive_buffer = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connect, because the receive window TCP offers is settled from the handshake on;
    // 0 keeps the system's default size.
    if (receive_buffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string req = "GET /api/console/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
    // Nothing is read here: the reply waits in the socket until ReadUntil is called. MSG_NOSIGNAL
    // turns a closed peer into a failed expectation instead of a SIGPIPE that ends the whole test
    // run.
    EXPECT_EQ(send(fd_, req.data(), req.size(), MSG_NOSIGNAL), ssize_t(req.size()));
  }
  ~EventStream() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    // Marks the descriptor as gone, so the destructor after an explicit Close cannot close a
    // number the process has since reused.
    fd_ = -1;
  }

  // Reads until `text` has arrived (or the deadline passes); gives all read.
  const std::string& ReadUntil(const std::string& text, int timeout_ms = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The search covers everything read since the stream opened, so text that arrived earlier
    // returns at once. A timeout or a closed stream is not reported: callers have to check the
    // returned data.
    while (data_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      // Short waits keep the deadline checked even when the stream stays silent.
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[65536];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      data_.append(buf, size_t(n));
    }
    return data_;
  }

  // The JSON of every "data: " line received so far.
  std::vector<Json> Events() const {
    std::vector<Json> out;
    size_t pos = 0;
    while ((pos = data_.find("data: ", pos)) != std::string::npos) {
      size_t end = data_.find('\n', pos);
      out.push_back(*ParseJson(data_.substr(pos + 6, end - pos - 6)));
      // Resumes at the line's end, so a "data: " inside a payload is not taken for another event.
      pos = end;
    }
    return out;
  }

 private:
  int fd_ = -1;
  std::string data_;
};

// The count includes "." and "..", and for /proc/self/fd the descriptor opendir itself holds, so
// only a comparison of two counts means anything. A folder that cannot be opened counts as 0.
size_t CountEntries(const char* dir) {
  size_t n = 0;
  if (DIR* d = opendir(dir)) {
    while (readdir(d)) n++;
    closedir(d);
  }
  return n;
}

// The condition is tested before the clock, so it runs at least once and a success on the last try
// still counts.
template <typename Pred>
bool Eventually(Pred pred, int timeout_ms = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(ConsoleStream, HistoryHoldsTheReadyLine) {
  PanelHarness panel;
  Json history = panel.Get("/api/console/history").json();
  ASSERT_TRUE(history["lines"].is_array());
  ASSERT_EQ(history["lines"].size(), 1u);
  EXPECT_EQ(history["lines"][0]["text"], "Cobbleden is ready at " + panel.app().url());
  EXPECT_EQ(history["lines"][0]["kind"], "panel");
  // Keys in record order: time, text, kind.
  std::string body = panel.Get("/api/console/history").body;
  EXPECT_LT(body.find("\"time\""), body.find("\"text\""));
  EXPECT_LT(body.find("\"text\""), body.find("\"kind\""));
}

TEST(ConsoleStream, StreamsStartWithRetryAndCarryEveryLineInOneOrder) {
  PanelHarness panel;
  EventStream a(panel.port());
  EventStream b(panel.port());
  const std::string& head = a.ReadUntil("retry: 1500\n\n");
  EXPECT_NE(head.find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_NE(head.find("Cache-Control: no-store"), std::string::npos);
  // The body starts with the retry line.
  size_t body = head.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_NE(head.find("retry: 1500\n\n", body), std::string::npos);
  b.ReadUntil("retry: 1500\n\n");
  // Both listeners have to be registered before the first Publish, or a stream could miss the
  // early lines and the counts below would differ.
  ASSERT_TRUE(Eventually([&] { return panel.app().events().listener_count() == 2; }));

  const std::string tricky = "say \"hi\" <b> back\\slash";
  for (int i = 0; i < 20; i++) panel.app().events().Publish("line " + std::to_string(i), i % 2 ? "warn" : "info");
  panel.app().events().Publish(tricky, "panel");
  // The wire carries JSON, so the single backslash of the text arrives doubled.
  a.ReadUntil("back\\\\slash");
  b.ReadUntil("back\\\\slash");
  std::vector<Json> ea = a.Events(), eb = b.Events();
  // 20 numbered lines and the tricky one; the ready line held in the history is not replayed to a
  // new stream.
  ASSERT_EQ(ea.size(), 21u);
  ASSERT_EQ(eb.size(), 21u);
  for (size_t i = 0; i < ea.size(); i++) EXPECT_EQ(ea[i]["text"], eb[i]["text"]);
  EXPECT_EQ(ea.back()["text"], tricky);
  EXPECT_EQ(ea.back()["kind"], "panel");
  // "x" is already in the response headers, so this returns the raw bytes without waiting. The
  // escapes have to be looked for there, since parsing turns them back into angle brackets.
  EXPECT_NE(a.ReadUntil("x").find("\\u003cb\\u003e"), std::string::npos);
}

TEST(ConsoleStream, AStreamThatFellBehindCountsWhatItLostAndEndsWithTheLatestLine) {
  PanelHarness panel;
  EventStream slow(panel.port(), 4096);
  slow.ReadUntil("retry: 1500\n\n");
  ASSERT_TRUE(Eventually([&] { return panel.app().events().listener_count() == 1; }));
  // A burst far larger than the socket buffers, published while the stream
  // reads nothing, then quiet.
  const int burst = 20000;
  const std::string pad(1000, 'x');
  // Each line is over 1,000 bytes, so the burst comes to more than 20 MB against a 4,096-byte
  // receive buffer request.
  for (int i = 0; i < burst; i++) panel.app().events().Publish("burst " + std::to_string(i) + " " + pad, "info");
  panel.app().events().Publish("burst over", "info");
  slow.ReadUntil("burst over", 30000);
  std::vector<Json> events = slow.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["text"], "burst over");
  int received = 0, lost = 0, notices = 0, last = -1;
  for (const Json& e : events) {
    std::string text = e["text"].get<std::string>();
    // The closing line shares the prefix but has no number, and stoi would throw on it.
    if (text.rfind("burst ", 0) == 0 && text != "burst over") {
      int n = std::stoi(text.substr(6));
      EXPECT_GT(n, last);
      last = n;
      received++;
    } else if (e["kind"] == "panel") {
      // A notice has its count after one leading character, and stoi stops at the first non-digit.
      lost += std::stoi(text.substr(1));
      notices++;
    }
  }
  // Without a notice the stream never fell behind, and the sum below would prove nothing about
  // losses.
  EXPECT_GE(notices, 1);
  EXPECT_EQ(last, burst - 1);  // the burst's own last line, not a notice
  // Every line is either delivered or counted as lost: with 300 received, the notices have to add
  // up to 19,700.
  EXPECT_EQ(received + lost, burst);
}

TEST(ConsoleStream, DroppedStreamsLeaveNoListenersThreadsOrDescriptors) {
  PanelHarness panel;
  {
    // One stream comes and goes before the baseline is taken, so whatever the panel keeps after
    // its first stream is not mistaken for a leak.
    EventStream warm(panel.port());
    warm.ReadUntil("retry: 1500\n\n");
  }
  ASSERT_TRUE(Eventually([&] { return panel.app().events().listener_count() == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const size_t threads = CountEntries("/proc/self/task");
  const size_t fds = CountEntries("/proc/self/fd");

  // Rounds of as many streams as may be open at once, plus one more that is
  // refused while they are.
  for (int round = 0; round < 16; round++) {
    std::vector<std::unique_ptr<EventStream>> streams;
    for (int i = 0; i < 64; i++) streams.push_back(std::make_unique<EventStream>(panel.port()));
    // All 64 have to be answered before the extra one connects, so that the limit is really
    // reached.
    for (auto& s : streams) s->ReadUntil("retry: 1500\n\n");
    EventStream extra(panel.port());
    EXPECT_NE(extra.ReadUntil("too many console streams").find("HTTP/1.1 429"), std::string::npos);
    streams.clear();
    // The refused stream is still open here, so a count of 0 also shows that it never became a
    // listener. The next round needs all 64 places free again.
    ASSERT_TRUE(Eventually([&] { return panel.app().events().listener_count() == 0; }, 10000));
  }  // 1,024 streams opened and dropped, nothing ever published
  EXPECT_TRUE(Eventually([&] { return panel.app().events().listener_count() == 0; }, 10000));
  // Threads and descriptors may go a little after their listener, so the counts are polled; fewer
  // than the baseline is fine too.
  EXPECT_TRUE(Eventually([&] { return CountEntries("/proc/self/task") <= threads; }, 10000))
      << CountEntries("/proc/self/task") << " threads, was " << threads;
  EXPECT_TRUE(Eventually([&] { return CountEntries("/proc/self/fd") <= fds; }, 10000))
      << CountEntries("/proc/self/fd") << " descriptors, was " << fds;
}

}  // namespace
}  // namespace cobbleden
