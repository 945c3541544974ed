// The page server's rules, each with a request that must be refused and a check that
// nothing changed: the state's version stays and no answer reaches the host.
#include "sim/browser/page_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "sim/browser/browser_engineer.h"

namespace sim::browser {
namespace {

// As long as what random_token() makes, but fixed and plain: it goes into URLs without escaping,
// and a test gets a wrong token by changing one character.
const std::string token(64, 'a');

// A stand-in plug-in's thread, freed and joined if a failed assertion leaves it waiting.
struct JoinedOnFailure {
  // Both members are references, so the exchange and the thread must outlive this object: declare
  // it after them in a test.
  Exchange& exchange;
  std::thread& plugin;
  // A failed ASSERT returns from the test at once, past its own join. A std::thread destroyed
  // while still joinable ends the whole process through std::terminate, so the join has to happen
  // here.
  ~JoinedOnFailure() {
    // On the normal path the test has joined the thread itself; then the exchange is left alone.
    if (!plugin.joinable()) return;
    // The interrupt comes before the join: the thread may be waiting in the exchange for an answer
    // that will not come now, and the join would wait with it.
    exchange.interrupt();
    plugin.join();
  }
};

// Gives each test its own exchange, a running server on it and an HTTP client. The test's thread
// plays the page through client_; where a host is needed, a second thread plays the plug-in on the
// same exchange_. A menu request is at hand from the start, so an answer has something to be
// refused or accepted for.
class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerSetup setup;
    setup.token = token;
    // The inner braces make a key and its value, so the session is an object; the test of
    // uncompressed sending expects it as {"components":[]}, without spaces.
    setup.session = {{"components", Json::array()}};
    // Ready text, unlike the session: a test compares the served body with it character by
    // character.
    setup.parts = R"({"work_part":null,"shapes":[]})";
    setup.page = {{"/", {"text/html; charset=utf-8", "<!doctype html><title>page</title>"}},
                  {"/page/serve.js", {"text/javascript; charset=utf-8", "// js"}}};
    // One path is known and every other gets 404, so a test can tell a file that is served from
    // one that is not. Requests spell the known path D%3A%5Czema.fpdf.
    setup.file = [](const std::string& path) {
      return path == "D:\\zema.fpdf" ? ServedFile{200, "$$HEAD"} : ServedFile{404, ""};
    };
    server_ = std::make_unique<PageServer>(exchange_, setup);
    std::string why;
    // A fatal failure here makes gtest skip the test's body, so no test runs against a server that
    // did not start.
    ASSERT_TRUE(server_->start(why)) << why;
    // The id is kept because an answer must name the request it belongs to. The menu has one
    // option, and menu_answer() chooses number 1.
    request_id_ = exchange_.put_request({{"kind", "menu"}, {"options", {"repeat"}}});
    // Built after start(), since the port is asked of the running server.
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    // A poll may wait for the server's whole poll_wait, longer on a busy machine.
    client_->set_read_timeout(std::chrono::seconds(60));
  }
  void TearDown() override {
    exchange_.interrupt();  // frees a stand-in plug-in that still waits
    server_->stop();
  }

  // Headers is a multimap and the argument a copy: the token is added beside what the caller
  // gives, and the caller's headers stay as they were.
  httplib::Headers authorised(httplib::Headers more = {}) {
    more.emplace("X-Zema-Token", token);
    return more;
  }
  // Adds neither token nor Origin of its own, so that each test decides which of them is missing
  // or wrong. The result holds no response if the connection failed, hence the ASSERT_TRUE(res)
  // before a body is read.
  httplib::Result answer(const std::string& body, httplib::Headers headers, const char* type = "application/json") {
    return client_->Post("/api/answer", headers, body, type);
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server_->port()); }
  std::string origin() const { return "http://" + host(); }
  // A right answer to the request at hand: when it is refused, the cause lies in the headers, the
  // type or the query, not in the body.
  std::string menu_answer() const {
    return Json({{"request", request_id_}, {"action", "option"}, {"number", 1}}).dump();
  }

  // Nothing reached the host: the version is the one before, and no answer waits.
  void expect_unchanged(std::uint64_t version) {
    EXPECT_EQ(exchange_.state()["version"], version);
    std::atomic<bool> got{false};
    // next_answer() blocks while there is no answer, so it runs on its own thread. An answer
    // wrongly let through would be taken within the 50 ms and set got; otherwise the interrupt
    // ends the wait without a value. Since this interrupts the test's exchange, tests call it as
    // their last step.
    std::thread plugin([&] { got = exchange_.next_answer().has_value(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    exchange_.interrupt();
    plugin.join();
    EXPECT_FALSE(got);
  }

  Exchange exchange_;
  std::unique_ptr<PageServer> server_;
  std::unique_ptr<httplib::Client> client_;
  std::uint64_t request_id_ = 0;
};

TEST_F(PageServerTest, ListensOnLoopbackWithALongRandomToken) {
  // rfind with position 0 looks for the prefix at the start alone, so 0 means the URL begins with
  // it.
  EXPECT_EQ(server_->url().rfind("http://127.0.0.1:" + std::to_string(server_->port()) + "/?token=", 0), 0u);
  std::string a = random_token(), b = random_token();
  EXPECT_EQ(a.size(), 64u);  // 256 bits
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(same_in_constant_time(a, a));
  EXPECT_FALSE(same_in_constant_time(a, b));
  // Texts of different length are unequal, even when one is the tail of the other.
  EXPECT_FALSE(same_in_constant_time(a, a.substr(1)));
}

TEST_F(PageServerTest, APortInUseIsToldAndNothingListens) {
  ServerSetup setup;
  setup.token = token;
  // The port the first server holds, so the second start() has to fail.
  setup.port = server_->port();
  PageServer second(exchange_, setup);
  std::string why;
  EXPECT_FALSE(second.start(why));
  // The message must name the port, or the user could not tell which one is taken.
  EXPECT_NE(why.find(std::to_string(server_->port())), std::string::npos);
  EXPECT_EQ(client_->Get("/api/state", authorised())->status, 200);  // the first still serves
}

TEST_F(PageServerTest, EveryPathOfTheRunWithoutTheTokenIsRefused) {
  std::string wrong = token;
  // Right in length and in 63 of its 64 characters, so a comparison of the length or of a prefix
  // alone would let it pass.
  wrong.back() = 'b';
  // The requests are well formed, and the file exists for the callback, so a 403 can come from the
  // token alone.
  for (const char* path : {"/api/state", "/api/session", "/api/parts", "/api/file?path=D%3A%5Czema.fpdf",
                           "/api/records?path=D%3A%5Czema.fpdf", "/api/state?after=1", "/api/admitted?request=1"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(client_->Get(path)->status, 403);
    EXPECT_EQ(client_->Get(path, {{"X-Zema-Token", wrong}})->status, 403);
    // A cookie is no credential: every server on this machine's other ports is sent it.
    EXPECT_EQ(client_->Get(path, {{"Cookie", "zema_token=" + token}})->status, 403);
  }
  // The same path with the token opens, which shows that the refusals above were not for the path.
  EXPECT_EQ(client_->Get("/api/parts", authorised())->body, R"({"work_part":null,"shapes":[]})");
  EXPECT_EQ(client_->Get("/?token=" + wrong)->status, 403);
  EXPECT_EQ(client_->Get("/api/state?token=" + token)->status, 403);  // the URL's token opens the page only
  std::uint64_t version = exchange_.state()["version"];
  // The Origin is the server's own; what is missing is the token, and in the next line it stands
  // in a cookie, where it does not count.
  EXPECT_EQ(answer(menu_answer(), {{"Origin", origin()}})->status, 403);
  EXPECT_EQ(answer(menu_answer(), {{"Origin", origin()}, {"Cookie", "zema_token=" + token}})->status, 403);
  expect_unchanged(version);
}

// The page's own files hold nothing of the run: they are served to anyone on this
// machine who asks with the right Host, so that the page can load and take its token.
TEST_F(PageServerTest, ThePrintedUrlHandsTheTokenToThePageInTheFragmentAndSetsNoCookie) {
  // httplib's client does not follow redirects unless told to, so the 303 itself can be looked at.
  auto opened = client_->Get("/?token=" + token);
  ASSERT_EQ(opened->status, 303);
  // A browser keeps what follows the # to itself: the request for / that comes next does not carry
  // the token.
  EXPECT_EQ(opened->get_header_value("Location"), "/#token=" + token);
  EXPECT_FALSE(opened->has_header("Set-Cookie"));
  // Asked without a token, as a browser does when it follows the redirect.
  auto page = client_->Get("/");
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>page</title>"), std::string::npos);
  EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
  // Looked for as a part of the header, so further directives may stand beside it.
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
  EXPECT_EQ(client_->Get("/page/serve.js")->status, 200);
  auto state = client_->Get("/api/state", authorised());
  ASSERT_EQ(state->status, 200);
  EXPECT_EQ(Json::parse(state->body)["request"]["kind"], "menu");
}

TEST_F(PageServerTest, AHostOtherThanTheLoopbackWithThePortIsRefused) {
  std::string port = std::to_string(server_->port());
  // Each entry is wrong in its own way: a foreign name with the right port, the right address with
  // a wrong port or none, another loopback address, the IPv6 form, and a name that merely begins
  // with localhost.
  for (const std::string& bad :
       std::vector<std::string>{"evil.example:" + port, "127.0.0.1:1", "127.0.0.1", "localhost", "127.0.0.2:" + port,
                                "[::1]:" + port, "localhost.evil.example:" + port}) {
    SCOPED_TRACE(bad);
    // The Host given here replaces the one httplib would write, while the connection still goes to
    // 127.0.0.1. The token is right, so the 403 is for the Host.
    EXPECT_EQ(client_->Get("/api/state", authorised({{"Host", bad}}))->status, 403);
    EXPECT_EQ(client_->Get("/?token=" + token, {{"Host", bad}})->status, 403);
  }
  EXPECT_EQ(client_->Get("/api/state", authorised({{"Host", "localhost:" + port}}))->status, 200);
  // Host names do not depend on case, so this must pass like the line before.
  EXPECT_EQ(client_->Get("/api/state", authorised({{"Host", "LOCALHOST:" + port}}))->status, 200);
  std::uint64_t version = exchange_.state()["version"];
  EXPECT_EQ(answer(menu_answer(), authorised({{"Host", "evil.example:" + port}}))->status, 403);
  expect_unchanged(version);
}

TEST_F(PageServerTest, AnAnswerFromAnotherOriginIsRefused) {
  std::uint64_t version = exchange_.state()["version"];
  // In turn: another host, this host with another port, the "null" a browser sends for an opaque
  // origin, the right Origin contradicted by Sec-Fetch-Site, and Sec-Fetch-Site alone without an
  // Origin.
  for (httplib::Headers headers :
       {httplib::Headers{{"Origin", "http://evil.example"}}, httplib::Headers{{"Origin", "http://127.0.0.1:1"}},
        httplib::Headers{{"Origin", "null"}}, httplib::Headers{{"Origin", origin()}, {"Sec-Fetch-Site", "cross-site"}},
        httplib::Headers{{"Sec-Fetch-Site", "same-site"}}}) {
    EXPECT_EQ(answer(menu_answer(), authorised(headers))->status, 403);
  }
  // Token and Origin are right, so this is 400 and not 403. A plain HTML form can send these two
  // types to another site without a preflight, which application/json cannot.
  EXPECT_EQ(answer(menu_answer(), authorised({{"Origin", origin()}}), "text/plain")->status, 400);
  EXPECT_EQ(answer(menu_answer(), authorised({{"Origin", origin()}}), "application/x-www-form-urlencoded")->status,
            400);
  expect_unchanged(version);
}

TEST_F(PageServerTest, MalformedAnswersAreRefusedWith400AndChangeNothing) {
  // The id of the request at hand, put into the bodies so that they fail for their form and not as
  // answers to another request, which would give 409.
  const std::string id = std::to_string(request_id_);
  const std::vector<std::string> bodies = {
      "",
      "not json",
      "[1, 2]",
      R"({"action": "ok"})",
      R"({"request": -1, "action": "ok"})",
      R"({"request": "1", "action": "ok"})",
      R"({"request": )" + id + "}",
      R"({"request": )" + id + R"(, "action": "explode"})",
      R"({"request": )" + id + R"(, "action": "ok", "extra": 1})",
      R"({"request": )" + id + R"(, "action": "option"})",
      R"({"request": )" + id + R"(, "action": "option", "number": "1"})",
      R"({"request": )" + id + R"(, "action": "press", "response": 1.5})",
      R"({"request": )" + id + R"(, "action": "set", "item": "MARSHRUT"})",
      R"({"request": )" + id + R"(, "action": "set", "item": "MARSHRUT", "value": {"a": 1}})",
      R"({"request": )" + id + R"(, "action": "set", "item": "MARSHRUT", "value": "two\nlines"})",
      R"({"request": )" + id + R"(, "action": "set", "item": "MARSHRUT", "value": "emoji 😀"})",
      R"({"request": )" + id + R"(, "action": "set", "item": 5, "value": 1})",
      R"({"request": )" + id + R"(, "action": "pick"})",
      R"({"request": )" + id + R"(, "action": "pick", "name": "\u0000"})",
  };
  std::uint64_t version = exchange_.state()["version"];
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    auto res = answer(body, authorised({{"Origin", origin()}}));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    // A refusal must also say why, in a non-empty error text.
    EXPECT_FALSE(Json::parse(res->body)["error"].get<std::string>().empty());
  }
  // A version or id must be a whole unsigned number: "1x" fails for what follows the digit, and
  // the number of twenty nines because it exceeds the largest 64-bit value, 18446744073709551615.
  for (const char* path : {"/api/state?after=x", "/api/state?after=-1", "/api/state?after=", "/api/state?after=1x",
                           "/api/state?after=99999999999999999999", "/api/admitted?request=x", "/api/admitted",
                           "/api/admitted?request=-1"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(client_->Get(path, authorised())->status, 400);
  }
  // Here the body is right and the query wrong. The answer must be refused before it reaches the
  // host, which expect_unchanged() below confirms.
  for (const char* after : {"x", "-1", ""}) {
    SCOPED_TRACE(after);
    auto res = client_->Post(std::string("/api/answer?after=") + after, authorised({{"Origin", origin()}}),
                             menu_answer(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
  }
  expect_unchanged(version);
}

TEST_F(PageServerTest, ABodyOverTheBoundIsRefused) {
  std::uint64_t version = exchange_.state()["version"];
  // The name alone is 70 * 1024 = 71,680 characters. The JSON is well formed, so 413 speaks of the
  // size and not of the form.
  std::string big = R"({"request": 1, "action": "pick", "name": ")" + std::string(70 * 1024, 'x') + "\"}";
  auto res = answer(big, authorised({{"Origin", origin()}}));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  expect_unchanged(version);
}

// The page's files and the run's data go out as they are, whatever the browser would
// take: nothing is compressed per request (at 100,000 components that cost half a
// minute before the session's first byte).
TEST_F(PageServerTest, ThePageAndTheSessionAreSentUncompressedWhateverTheBrowserTakes) {
  // Offers the common encodings, so a server that compressed on request would do it here.
  const httplib::Headers takes = authorised({{"Accept-Encoding", "br, gzip, deflate, zstd"}});
  struct Case {
    const char* path;
    std::string body;
  };
  for (const Case& c : std::vector<Case>{{"/", "<!doctype html><title>page</title>"},
                                         {"/page/serve.js", "// js"},
                                         {"/api/session", R"({"components":[]})"}}) {
    SCOPED_TRACE(c.path);
    auto res = client_->Get(c.path, takes);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(res->has_header("Content-Encoding"));
    EXPECT_EQ(res->body, c.body);
  }
}

TEST_F(PageServerTest, NothingIsServedButThePageAndTheRun) {
  // Asked with the token, so none of these may end as 403. They mix paths that climb out with
  // "..", names that are not served, calls that lack their path, broken percent escapes (%5, %ZZ)
  // and a file the callback does not know.
  for (const char* path :
       {"/page/missing.js", "/page/../CMakeLists.txt", "/etc/passwd", "/api/../../etc/passwd", "/page/", "/api/record",
        "/api/transcript", "/index.html", "/api/file", "/api/file?path=%5", "/api/file?path=%ZZ",
        "/api/file?path=D%3A%5Cother.txt", "/api/fpdf", "/api/records", "/api/records?path=D%3A%5Cother.txt"}) {
    SCOPED_TRACE(path);
    auto res = client_->Get(path, authorised());
    ASSERT_TRUE(res);
    // Which of the two depends on whether the request is malformed or its target is missing; the
    // test accepts both.
    EXPECT_TRUE(res->status == 404 || res->status == 400) << res->status;
  }
  EXPECT_EQ(client_->Get("/page/serve.js", authorised())->get_header_value("Content-Type"),
            "text/javascript; charset=utf-8");
  // The known file is served, so the 404 for other.txt is no general refusal of files.
  EXPECT_EQ(client_->Get("/api/file?path=D%3A%5Czema.fpdf", authorised())->body, "$$HEAD");
  // A browser's own ask for an icon: no icon, and no refusal for its console to log.
  auto icon = client_->Get("/favicon.ico");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 204);
  EXPECT_EQ(icon->body, "");
}

TEST_F(PageServerTest, AnAnswerToAnotherRequestIsRefused) {
  std::uint64_t version = exchange_.state()["version"];
  // Well formed, but for an id that is not at hand: the conflict is told as 409, apart from the
  // 400 for bad form.
  std::string stale = Json({{"request", request_id_ + 1}, {"action", "cancel"}}).dump();
  auto res = answer(stale, authorised({{"Origin", origin()}}));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 409);
  expect_unchanged(version);
}

TEST_F(PageServerTest, AnAnswerReachesTheHostAndComesBackWithItsOutcome) {
  // The host's side needs its own thread: next_answer() blocks until the post is in, and the post
  // blocks until its reply comes.
  std::thread plugin([&] {
    std::optional<Answer> got = exchange_.next_answer();
    // Inside the lambda a failed ASSERT leaves the lambda alone, not the test.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->verb, "option");
    EXPECT_EQ(got->body["number"], 1);
    exchange_.finish_answer("");
    exchange_.clear_request();
  });
  auto res = answer(menu_answer(), authorised({{"Origin", origin()}}));
  plugin.join();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(PageServerTest, APollWaitsUntilTheStateMoves) {
  std::uint64_t version = exchange_.state()["version"];
  std::thread plugin([&] {
    // The delay lets the poll arrive first and wait. Should the status come first on a busy
    // machine, the version has already moved and the poll is answered at once, so the test holds
    // either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    exchange_.status_shown("ready");
  });
  auto res = client_->Get("/api/state?after=" + std::to_string(version), authorised());
  plugin.join();
  ASSERT_EQ(res->status, 200);
  Json state = Json::parse(res->body);
  EXPECT_GT(state["version"].get<std::uint64_t>(), version);
  EXPECT_EQ(state["status_line"], "ready");
}

// The selection's mask reaches the page's state as the transcript carries it: the
// triples the plug-in set, or null when it set none.
TEST_F(PageServerTest, ASelectionShowsItsMaskInTheState) {
  // Takes away the menu from SetUp, so that the request the page sees next is the selection.
  exchange_.clear_request();
  struct Case {
    // The optional keeps two cases apart: an empty mask is shown as [], no mask as null.
    std::optional<std::vector<std::array<int, 3>>> mask;
    Json shown;
  };
  const std::vector<Case> cases = {
      {std::vector<std::array<int, 3>>{{63, 0, 0}}, Json::parse("[[63, 0, 0]]")},
      {std::vector<std::array<int, 3>>{{63, 0, 0}, {70, 2, 5}}, Json::parse("[[63, 0, 0], [70, 2, 5]]")},
      {std::vector<std::array<int, 3>>{}, Json::array()},
      {std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.dump());
    // Read before the plug-in's thread starts. Whether the selection is put before or after the
    // poll arrives, it is newer than this version, so the poll cannot miss it.
    std::uint64_t seen = exchange_.state()["version"];
    BrowserEngineer engineer(exchange_, [](const std::string&) {});
    SelectionRequest request;
    request.title = "pick";
    request.mask = c.mask;
    request.admitted = [] { return std::vector<std::string>{"R35-01"}; };
    std::thread plugin([&] { EXPECT_EQ(engineer.answer_selection(request).kind, SelectionAnswer::Kind::cancel); });
    // Declared after plugin and so destroyed before it: the thread is joined by the time its own
    // destructor runs, and while engineer and request, which it uses, still exist.
    JoinedOnFailure joined{exchange_, plugin};
    auto polled = client_->Get("/api/state?after=" + std::to_string(seen), authorised());
    ASSERT_TRUE(polled);
    ASSERT_EQ(polled->status, 200);
    Json state = Json::parse(polled->body);
    ASSERT_EQ(state["request"]["kind"], "selection");
    EXPECT_EQ(state["request"]["mask"], c.shown);
    // The id comes from the polled state, as the page has to learn it; the menu's id would be out
    // of date.
    Json cancel = {{"request", state["request"]["id"]}, {"action", "cancel"}};
    EXPECT_EQ(answer(cancel.dump(), authorised({{"Origin", origin()}}))->status, 200);
    // Leaves joined nothing to do, and ends the thread before this round's engineer and request
    // go.
    plugin.join();
  }
}

// A state asked for after a version carries what moved since, and nothing else: each
// part of the state that changed after that version, whole, and only the message boxes
// shown since.
TEST_F(PageServerTest, AStateAfterAVersionCarriesOnlyWhatMovedSince) {
  // The versions noted between the steps below are the points the cases ask from; the order of the
  // steps decides what each case expects.
  const std::uint64_t asked = exchange_.state()["version"];  // the menu is at hand
  exchange_.status_shown("working");
  const std::uint64_t status_shown = exchange_.state()["version"];
  // Each box moves the version by itself, so messages_shown - 1 lies between the two.
  exchange_.message_box_shown("first");
  exchange_.message_box_shown("second");
  const std::uint64_t messages_shown = exchange_.state()["version"];
  exchange_.set_files(Json::array({{{"path", "D:\\zema.fpdf"}, {"size", 6}, {"time", 1}}}));
  const std::uint64_t files_set = exchange_.state()["version"];
  // The last change of all, so the request is newer than every version in the cases and is in each
  // reply.
  exchange_.clear_request();
  struct Case {
    std::uint64_t after;
    std::vector<std::string> parts;  // of status_line, messages, request, files
    std::vector<std::string> messages;
  };
  // For messages_shown - 1, the status and "first" are older and stay out; "second", the files and
  // the cleared request are newer and come. For files_set the request alone is left.
  const std::vector<Case> cases = {
      {0, {"status_line", "messages", "request", "files"}, {"first", "second"}},
      {asked, {"status_line", "messages", "request", "files"}, {"first", "second"}},
      {status_shown, {"messages", "request", "files"}, {"first", "second"}},
      {messages_shown - 1, {"messages", "request", "files"}, {"second"}},
      {messages_shown, {"request", "files"}, {}},
      {files_set, {"request"}, {}},
  };
  const std::uint64_t now = exchange_.state()["version"];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    auto polled = client_->Get("/api/state?after=" + std::to_string(c.after), authorised());
    ASSERT_TRUE(polled);
    ASSERT_EQ(polled->status, 200);
    Json state = Json::parse(polled->body);
    EXPECT_EQ(state["version"], now);
    EXPECT_EQ(state["after"], c.after);
    for (const char* always : {"run", "ended", "interrupted"}) EXPECT_TRUE(state.contains(always)) << always;
    // Checks both directions: a listed part must be there, and a part not listed must be absent.
    for (const char* part : {"status_line", "messages", "request", "files"})
      EXPECT_EQ(state.contains(part), std::count(c.parts.begin(), c.parts.end(), part) == 1) << part;
    std::vector<std::string> texts;
    // When no messages part was sent, the empty array stands in, and texts is compared as empty.
    for (const Json& m : state.value("messages", Json::array())) texts.push_back(m["text"]);
    EXPECT_EQ(texts, c.messages);
    if (state.contains("request")) {
      // A request that is gone is sent as null, not left out; otherwise the page could not tell
      // "gone" from "not moved".
      EXPECT_TRUE(state["request"].is_null());  // nothing is asked now
    }
  }
  // Without a version, the whole state, as the page needs it first.
  Json whole = Json::parse(client_->Get("/api/state", authorised())->body);
  EXPECT_FALSE(whole.contains("after"));
  EXPECT_EQ(whole["status_line"], "working");
  EXPECT_EQ(whole["messages"].size(), 2u);
  EXPECT_TRUE(whole.contains("request"));
}

// What a selection admits is sent once, apart from its state: the request carries the
// count, each pick's reply what moved, however many names the mask admits.
TEST_F(PageServerTest, ASelectionsNamesAreServedOnceApartAndEachPickRepliesWithWhatMoved) {
  exchange_.clear_request();
  std::vector<std::string> names;
  // With SKIN-1 that makes 100,001 names, over half a million characters, so a reply that carried
  // them would far exceed the 1024 bytes allowed for a pick below.
  for (int k = 1; k <= 100000; ++k) names.push_back("F" + std::to_string(k));
  names.push_back("SKIN-1");
  BrowserEngineer engineer(exchange_, [](const std::string&) {});
  SelectionRequest request;
  request.title = "pick";
  request.admitted = [&] { return names; };
  // Written by the plug-in's thread, so it may be read only after the join.
  SelectionAnswer outcome;
  const std::uint64_t before = exchange_.state()["version"];
  std::thread plugin([&] { outcome = engineer.answer_selection(request); });
  JoinedOnFailure joined{exchange_, plugin};
  auto polled = client_->Get("/api/state?after=" + std::to_string(before), authorised());
  ASSERT_TRUE(polled);
  Json state = Json::parse(polled->body);
  ASSERT_EQ(state["request"]["kind"], "selection");
  const std::uint64_t id = state["request"]["id"];
  EXPECT_EQ(state["request"]["admitted_count"], names.size());
  EXPECT_FALSE(state["request"].contains("admitted"));

  auto admitted = client_->Get("/api/admitted?request=" + std::to_string(id), authorised());
  ASSERT_TRUE(admitted);
  ASSERT_EQ(admitted->status, 200);
  Json listed = Json::parse(admitted->body);
  EXPECT_EQ(listed["request"], id);
  EXPECT_EQ(listed["names"].get<std::vector<std::string>>(), names);
  // The names belong to one request; a neighbouring id gets none of them.
  EXPECT_EQ(client_->Get("/api/admitted?request=" + std::to_string(id + 1), authorised())->status, 404);

  // Each reply's version becomes the next pick's after, so the page keeps up through its replies
  // without polling in between.
  std::uint64_t seen = state["version"];
  for (const char* name : {"F7", "F99999", "SKIN-1"}) {
    SCOPED_TRACE(name);
    Json pick = {{"request", id}, {"action", "pick"}, {"name", name}};
    auto res = client_->Post("/api/answer?after=" + std::to_string(seen), authorised({{"Origin", origin()}}),
                             pick.dump(), "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    EXPECT_LT(res->body.size(), 1024u);
    Json reply = Json::parse(res->body)["state"];
    EXPECT_EQ(reply["after"], seen);
    // Neither has moved since seen, so both stay out of the reply.
    EXPECT_FALSE(reply.contains("status_line"));
    EXPECT_FALSE(reply.contains("files"));
    // Picks are added at the end, so the newest is the last.
    EXPECT_EQ(reply["request"]["picked"].back(), name);
    EXPECT_EQ(reply["request"]["admitted_count"], names.size());
    seen = reply["version"];
  }
  // Ends the selection: answer_selection() returns, and the join below can finish.
  Json ok = {{"request", id}, {"action", "ok"}};
  EXPECT_EQ(answer(ok.dump(), authorised({{"Origin", origin()}}))->status, 200);
  plugin.join();
  // The host gets the names in the order they were picked.
  EXPECT_EQ(outcome.names, (std::vector<std::string>{"F7", "F99999", "SKIN-1"}));
  // Once the selection is answered, its names are no longer served.
  EXPECT_EQ(client_->Get("/api/admitted?request=" + std::to_string(id), authorised())->status, 404);
}

}  // namespace
}  // namespace sim::browser
