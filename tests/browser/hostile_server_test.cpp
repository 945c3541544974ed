// The page server under hostile peers on loopback: slow heads, idle connections past the
// descriptor limit, huge announced bodies and headers, long polls that pile up, two tabs
// that answer at the same moment, and outputs planted as links. Every peer, file and link
// is made by the case, bounded in count and time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "sim/browser/page_server.h"
#include "sim/model/drives.h"

namespace sim::browser {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string token(64, 'c');

// A peer's socket, closed when it goes.
class Peer {
 public:
  // With `receive_buffer`, the peer's socket takes at most about that much unread: a peer
  // that reads nothing then stops the server's writes soon.
  explicit Peer(int port, int receive_buffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ >= 0 && receive_buffer > 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  }
  ~Peer() {
    if (fd_ >= 0) ::close(fd_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Whether the server has closed this connection (or reset it) within `wait`; with
  // `first_bytes`, also the end of the wait as soon as something has come.
  bool closed_within(milliseconds wait, bool first_bytes = false) {
    auto until = Clock::now() + wait;
    for (;;) {
      if (first_bytes && !received_.empty()) return false;
      auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) return false;
      char buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return true;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // What the server answered, up to its close or `wait`.
  std::string answer(milliseconds wait = milliseconds(5000)) {
    closed_within(wait);
    return received_;
  }
  // One whole answer's body, read as fast as it comes (with `read_more` false, only among
  // what has been taken); nullopt when the server closes first or the answer is not a 200
  // or `wait` is up. What follows it stays received.
  std::optional<std::string> whole_answer(milliseconds wait, bool read_more = true) {
    auto until = Clock::now() + wait;
    for (;;) {
      std::size_t head_end = received_.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        if (received_.rfind("HTTP/1.1 200 ", 0) != 0) return std::nullopt;
        std::size_t length_at = received_.find("Content-Length: ");
        if (length_at == std::string::npos || length_at > head_end) return std::nullopt;
        std::size_t length = std::stoul(received_.substr(length_at + 16, 20));
        if (received_.size() >= head_end + 4 + length) {
          std::string body = received_.substr(head_end + 4, length);
          received_.erase(0, head_end + 4 + length);
          return body;
        }
      }
      if (!read_more) return std::nullopt;
      auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) return std::nullopt;
      char buffer[65536];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return std::nullopt;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Takes at most `bytes` of what has come, without waiting.
  void take(std::size_t bytes) {
    std::string buffer(bytes, '\0');
    ssize_t n = ::recv(fd_, buffer.data(), bytes, MSG_DONTWAIT);
    if (n > 0) received_.append(buffer, 0, static_cast<std::size_t>(n));
  }
  // The status of the answer that has come (0 for none).
  int status(milliseconds wait = milliseconds(5000)) {
    auto until = Clock::now() + wait;
    while (received_.find("\r\n") == std::string::npos && Clock::now() < until)
      if (closed_within(milliseconds(50), true)) break;
    if (received_.rfind("HTTP/1.1 ", 0) != 0 || received_.size() < 12) return 0;
    return std::stoi(received_.substr(9, 3));
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string received_;
};

std::string get(int port, const std::string& path, bool with_token = true, const std::string& more = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
         (with_token ? "X-Zema-Token: " + token + "\r\n" : "") + more + "\r\n";
}

class HostileServerTest : public ::testing::Test {
 protected:
  void start(ServerLimits limits = {}) {
    ServerSetup setup;
    setup.token = token;
    setup.session = {{"components", Json::array()}};
    setup.page = {{"/", {"text/html; charset=utf-8", html}}, {"/page/serve.js", {"text/javascript", script}}};
    setup.limits = limits;
    server_ = std::make_unique<PageServer>(exchange_, setup);
    std::string why;
    ASSERT_TRUE(server_->start(why)) << why;
    port_ = server_->port();
  }
  void TearDown() override {
    exchange_.interrupt();
    if (server_) server_->stop();
  }
  // How long an honest request takes to be answered 200.
  milliseconds honest_request() {
    auto began = Clock::now();
    Peer honest(port_);
    EXPECT_TRUE(honest.send(get(port_, "/api/session", true, "Connection: close\r\n")));
    EXPECT_EQ(honest.status(), 200);
    return std::chrono::duration_cast<milliseconds>(Clock::now() - began);
  }
  // How long the honest page takes to come whole, its HTML and then its script on one
  // connection as a browser asks for them, tried again while the server refuses or cuts
  // it; nullopt when `patience` is up first.
  std::optional<milliseconds> honest_page(milliseconds patience) {
    auto began = Clock::now();
    for (;;) {
      auto left = std::chrono::duration_cast<milliseconds>(began + patience - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      Peer honest(port_);
      if (honest.send(get(port_, "/", false) + get(port_, "/page/serve.js", false))) {
        std::optional<std::string> first = honest.whole_answer(left);
        std::optional<std::string> second = first ? honest.whole_answer(left) : std::nullopt;
        if (first == html && second == script) return std::chrono::duration_cast<milliseconds>(Clock::now() - began);
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
  }

  const std::string html = "<!doctype html><title>page</title>";
  // The page's script, larger than the real one: more than the sockets' buffers on the
  // way to a peer take unread.
  const std::string script = std::string(8 << 20, 's');
  Exchange exchange_;
  std::unique_ptr<PageServer> server_;
  int port_ = 0;
};

// Slow heads: peers that send one byte of the head at a time hold no thread, and each is
// let go when the deadline for its whole head has passed.
TEST_F(HostileServerTest, SlowHeadsDelayNoOneAndAreCutAtTheHeadsDeadline) {
  ServerLimits limits;
  limits.head_deadline = milliseconds(1000);
  start(limits);
  std::vector<std::unique_ptr<Peer>> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<Peer>(port_));
    ASSERT_TRUE(slow.back()->send("GET /api/state HTTP/1.1\r\nX"));
  }
  std::atomic<bool> dribbling{true};
  std::thread dribble([&] {
    while (dribbling) {
      for (auto& peer : slow) peer->send("x");
      std::this_thread::sleep_for(milliseconds(100));
    }
  });
  EXPECT_LT(honest_request().count(), 3000);
  auto began = Clock::now();
  for (auto& peer : slow) EXPECT_TRUE(peer->closed_within(milliseconds(10000)));
  dribbling = false;
  dribble.join();
  EXPECT_LT(std::chrono::duration_cast<milliseconds>(Clock::now() - began).count(), 6000);
}

// Idle connections past the descriptor limit: the server holds no more than its cap, a
// quarter of the limit at most whatever cap it is given, the rest are closed at once or
// take the place of the oldest idle one, the process can still open its files, and an
// honest request is answered. The peers live in a process of their own, so that their
// descriptors are not this one's.
TEST_F(HostileServerTest, IdleConnectionsPastTheDescriptorLimitLeaveTheFilesAndTheHonestRequestTheirDescriptors) {
  struct rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  struct Case {
    rlim_t descriptors;
    std::size_t cap;  // the server's own cap
  };
  for (const Case& c : {Case{256, 64}, Case{128, 1000}}) {
    SCOPED_TRACE(c.descriptors);
    struct rlimit lowered = before;
    lowered.rlim_cur = c.descriptors;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    ServerLimits limits;
    limits.connections = c.cap;
    start(limits);
    EXPECT_LE(server_->connection_cap(), c.descriptors / 4);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t peers = ::fork();
    ASSERT_GE(peers, 0);
    if (peers == 0) {
      // The peers' process: 600 connections, held idle until it is killed, or until this
      // one ends however it does.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      struct rlimit mine = before;
      mine.rlim_cur = std::min<rlim_t>(before.rlim_max, 2048);
      ::setrlimit(RLIMIT_NOFILE, &mine);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_port = htons(static_cast<std::uint16_t>(port_));
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      for (int i = 0; i < 600; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd >= 0) ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
      }
      (void)!::write(ready[1], "r", 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char r = 0;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    ::close(ready[0]);
    std::this_thread::sleep_for(milliseconds(300));  // the server has taken what it takes
    // The sockets this process holds: the listener, the connections the server took, and
    // one it may be taking in from the peers' backlog at this moment.
    std::size_t sockets = 0;
    std::error_code no_folder;
    for (fs::directory_iterator entry("/proc/self/fd", no_folder), end; !no_folder && entry != end;
         entry.increment(no_folder)) {
      std::error_code ignored;
      if (fs::read_symlink(entry->path(), ignored).string().rfind("socket:", 0) == 0) ++sockets;
    }
    EXPECT_FALSE(no_folder) << "no descriptor left to read a folder: " << no_folder.message();
    EXPECT_LE(sockets, c.descriptors / 4 + 2);
    std::vector<int> files;
    for (int i = 0; i < 32; ++i) files.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    for (int fd : files) {
      EXPECT_GE(fd, 0);
      if (fd >= 0) ::close(fd);
    }
    EXPECT_LT(honest_request().count(), 3000);
    ::kill(peers, SIGKILL);
    ::waitpid(peers, nullptr, 0);
    server_->stop();
    ::setrlimit(RLIMIT_NOFILE, &before);
  }
}

// Slow readers: 70 peers ask for the page's script, more than the sockets' buffers take,
// and read none of it; a peer keeps opening connections that do the same, holding the last
// 64 it opened. So the server is full of writers that make no way. The honest page still
// comes whole within a second, each time it is asked.
TEST_F(HostileServerTest, SlowReadersAndAReopeningPeerLeaveTheHonestPageWithinASecond) {
  start();
  const std::string ask = get(port_, "/page/serve.js", false);
  std::vector<std::unique_ptr<Peer>> slow;
  for (int i = 0; i < 70; ++i) {
    slow.push_back(std::make_unique<Peer>(port_, 4096));
    ASSERT_TRUE(slow.back()->send(ask));
  }
  std::atomic<bool> reopening{true};
  std::thread reopener([&] {
    std::vector<std::unique_ptr<Peer>> held(64);
    for (std::size_t i = 0; reopening; ++i) {
      std::unique_ptr<Peer>& peer = held[i % held.size()];
      peer = std::make_unique<Peer>(port_, 4096);
      peer->send(ask);
      std::this_thread::sleep_for(milliseconds(5));
    }
  });
  std::this_thread::sleep_for(milliseconds(1000));  // the server's writes to them have stopped
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    std::optional<milliseconds> took = honest_page(milliseconds(40000));
    ASSERT_TRUE(took) << "the honest page was not had in 40 s";
    std::printf("the honest page under attack: %lld ms\n", static_cast<long long>(took->count()));
    EXPECT_LT(took->count(), 1000);
  }
  reopening = false;
  reopener.join();
}

// A peer that takes nothing of its answer is let go at a step's deadline, long before the
// whole answer's; one that takes its answer steadily, however long the whole takes, gets
// all of it. The step's deadline leaves the steady reader room to be scheduled late on a
// loaded machine (two cores, the sanitizers); its reads take longer than that in all.
TEST_F(HostileServerTest, AnAnswerNobodyReadsIsLetGoAtAStepsDeadlineOneReadSlowlyComesWhole) {
  ServerLimits limits;
  limits.write_step_deadline = milliseconds(1500);
  limits.write_deadline = milliseconds(60000);
  start(limits);
  const std::string ask = get(port_, "/page/serve.js", false);
  Peer stalled(port_, 4096), steady(port_, 65536);
  ASSERT_TRUE(stalled.send(ask));
  ASSERT_TRUE(steady.send(ask));
  auto began = Clock::now();
  std::optional<std::string> taken;
  while (!taken && Clock::now() - began < milliseconds(20000)) {
    std::this_thread::sleep_for(milliseconds(10));
    steady.take(48 << 10);
    taken = steady.whole_answer(milliseconds(0), false);
  }
  EXPECT_TRUE(taken == script) << "the steady reader got " << (taken ? taken->size() : 0) << " bytes";
  EXPECT_GT(Clock::now() - began, limits.write_step_deadline);  // more than one step's deadline in all
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_FALSE(stalled.whole_answer(milliseconds(5000))) << "the answer nobody read was written whole";
}

// Bodies and heads that announce more than the bounds: refused from what has come, never
// read to their end.
TEST_F(HostileServerTest, HugeBodiesAndHeadsAreRefusedBeforeTheyAreRead) {
  start();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  {
    SCOPED_TRACE("a POST that announces 1 GiB, without the token");
    Peer peer(port_);
    ASSERT_TRUE(peer.send("POST /api/answer HTTP/1.1\r\n" + host +
                          "Content-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n{"));
    EXPECT_EQ(peer.status(), 413);
    EXPECT_TRUE(peer.closed_within(milliseconds(20000)));
  }
  {
    SCOPED_TRACE("header lines without end, without the token");
    Peer peer(port_);
    ASSERT_TRUE(peer.send("GET / HTTP/1.1\r\n" + host));
    std::size_t sent = 0;
    const std::string line = "X-Filler: " + std::string(100, 'f') + "\r\n";
    while (sent < (64u << 20) && peer.send(line)) sent += line.size();  // stops when the server has closed
    EXPECT_LT(sent, 64u << 20);
    EXPECT_EQ(peer.status(), 431);
  }
  {
    SCOPED_TRACE("more header fields than the cap, in a small head");
    Peer peer(port_);
    std::string head = "GET / HTTP/1.1\r\n" + host;
    for (int i = 0; i < 100; ++i) head += "X-" + std::to_string(i) + ": 1\r\n";
    ASSERT_TRUE(peer.send(head + "\r\n"));
    EXPECT_EQ(peer.status(), 431);
  }
  {
    SCOPED_TRACE("a chunked body without end, with the token");
    Peer peer(port_);
    ASSERT_TRUE(peer.send("POST /api/answer HTTP/1.1\r\n" + host + "X-Zema-Token: " + token +
                          "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk = "2000\r\n" + std::string(0x2000, ' ') + "\r\n";
    std::size_t sent = 0;
    while (sent < (64u << 20) && peer.send(chunk)) sent += chunk.size();
    EXPECT_LT(sent, 64u << 20);
    EXPECT_EQ(peer.status(), 413);
  }
  EXPECT_LT(honest_request().count(), 3000);
}

// Long polls wait on a timer each: however many there are, another request is answered
// at once, and each poll is answered when the state moves. Past the connection cap, the
// oldest poll makes room: it is answered at once with the state as it is, as when its
// time is up, so its page polls again; none is dropped unanswered.
TEST_F(HostileServerTest, LongPollsHoldNoWorkerOthersNeed) {
  start();
  for (int count : {40, 70}) {
    SCOPED_TRACE(count);
    const std::uint64_t version = exchange_.state()["version"];
    std::vector<std::unique_ptr<Peer>> polls;
    for (int i = 0; i < count; ++i) {
      polls.push_back(std::make_unique<Peer>(port_));
      ASSERT_TRUE(polls.back()->send(get(port_, "/api/state?after=" + std::to_string(version))));
    }
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_LT(honest_request().count(), 1000);
    exchange_.status_shown("moved");
    for (auto& poll : polls) EXPECT_EQ(poll->status(milliseconds(20000)), 200);
  }
}

// Two tabs answer the same request at the same moment: one answer is taken, the other is
// refused with 409 and never lands on the request that follows.
TEST_F(HostileServerTest, TwoTabsAnsweringTheSameRequestGetOneAnswerTakenAndTheOtherRefused) {
  start();
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE(attempt);
    const std::uint64_t grip = exchange_.put_request({{"kind", "dialog"}});
    std::vector<std::string> taken;
    // The host works a nested dialog: the answer that ends it is taken and told so, the
    // dialog goes (the order leaves a moment where its id is still at hand), and the
    // dialog below is asked again under a new id.
    std::thread host([&] {
      std::optional<Answer> first = exchange_.next_answer();
      if (!first) return;
      taken.push_back(first->verb);
      exchange_.finish_answer("");
      std::this_thread::sleep_for(milliseconds(attempt % 3));
      exchange_.clear_request();
      exchange_.put_request({{"kind", "dialog"}, {"below", true}});
      std::optional<Answer> next = exchange_.next_answer();
      if (next) taken.push_back(next->verb);
      exchange_.finish_answer("");
    });
    Outcome ok, cancel;
    std::thread tab_a([&] { ok = exchange_.submit({grip, "ok", {}}, milliseconds(20000)); });
    std::thread tab_b([&] { cancel = exchange_.submit({grip, "cancel", {}}, milliseconds(20000)); });
    tab_a.join();
    tab_b.join();
    EXPECT_EQ(std::min(ok.http_status, cancel.http_status), 200);
    EXPECT_EQ(std::max(ok.http_status, cancel.http_status), 409);
    // The dialog below gets the answer meant for it, and no other.
    Json at_hand = exchange_.state()["request"];
    for (auto until = Clock::now() + milliseconds(20000); !at_hand.contains("below") && Clock::now() < until;) {
      std::this_thread::sleep_for(milliseconds(1));
      at_hand = exchange_.state()["request"];
    }
    if (!at_hand.contains("below")) {
      ADD_FAILURE() << "the dialog below was not asked again: " << at_hand.dump();
      exchange_.interrupt();
      host.join();
      return;
    }
    const std::uint64_t below = at_hand["id"];
    EXPECT_NE(below, grip);
    EXPECT_EQ(exchange_.submit({below, "back", {}}, milliseconds(20000)).http_status, 200);
    host.join();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[1], "back");
    exchange_.clear_request();
  }
}

// The outputs as the page is shown them: no link followed (to a file outside, to the
// process's environment, through a drive folder), a regular file only, bounded in size.
TEST(HostileOutputs, LinksFifosAndHugeFilesInTheOutputFolderAreNotServed) {
  const fs::path root = fs::temp_directory_path() / ("zema-hostile-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path out = root / "out", outside = root / "outside";
  fs::create_directories(out / "D");
  fs::create_directories(out / "C" / "Temp");
  fs::create_directories(outside);
  std::ofstream(outside / "secret.txt") << "secret\n";
  std::ofstream(out / "C" / "Temp" / "prterr.txt") << "log\n";
  using Found = OutputFile::Found;
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::vector<std::string> at;
    Found found;
  };
  const Case cases[] = {
      {"a link to a file outside",
       [&] { fs::create_symlink(outside / "secret.txt", out / "D" / "prterr.txt"); },
       {"D", "prterr.txt"},
       Found::none},
      {"a link to the process's environment",
       [&] { fs::create_symlink("/proc/self/environ", out / "D" / "zema.fpdf"); },
       {"D", "zema.fpdf"},
       Found::none},
      {"a drive folder that is a link",
       [&] { fs::create_symlink(outside, out / "E"); },
       {"E", "secret.txt"},
       Found::none},
      {"a FIFO",
       [&] { ASSERT_EQ(::mkfifo((out / "D" / "fifo.fpdf").c_str(), 0600), 0); },
       {"D", "fifo.fpdf"},
       Found::none},
      {"a folder", [&] { fs::create_directories(out / "D" / "folder.fpdf"); }, {"D", "folder.fpdf"}, Found::none},
      {"a 300 MB file (sparse: no disk spent)",
       [&] {
         std::ofstream(out / "D" / "big.fpdf").close();
         ASSERT_EQ(::truncate((out / "D" / "big.fpdf").c_str(), 300ll << 20), 0);
       },
       {"D", "big.fpdf"},
       Found::too_large},
      {"a regular file", [] {}, {"C", "Temp", "prterr.txt"}, Found::file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    OutputFile file = find_output(out, c.at, true, 64ull << 20);
    EXPECT_EQ(file.found, c.found);
    EXPECT_EQ(file.bytes.find("secret"), std::string::npos);
    if (c.found != Found::file) {
      EXPECT_TRUE(file.bytes.empty());
    }
  }
  EXPECT_EQ(find_output(out, {"C", "Temp", "prterr.txt"}, true, 64).bytes, "log\n");
  fs::remove_all(root);
}

}  // namespace
}  // namespace sim::browser
