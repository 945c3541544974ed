// The page server: Boost.Beast on one Asio event loop. Each connection is read under a
// deadline and within its caps before any rule looks at it; then the checks every
// request passes, the page's files, the run's state (long polling: a poll is a timer that
// the state's move past the page's version ends early), the run's outputs and the
// answers. What may block (handing an answer to the host, reading an output) runs on a
// small pool beside the loop, so the loop always serves the others. An answer is written
// a step at a time, each step under a deadline of its own, and a full server makes room
// for a newcomer by letting go of the connection that has gone longest without moving.
#include "sim/browser/page_server.h"

#include <sys/random.h>
#include <sys/resource.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <list>
#include <set>
#include <string_view>
#include <vector>

#include "plugin/text/cp1251.h"

namespace sim::browser {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
// An answer as it is written: its body is shared with whatever holds it, so that a page
// file or the assembly's text is not copied for each peer that asks for it.
using SharedBody = http::span_body<const char>;
using Written = http::response<SharedBody>;
using Clock = std::chrono::steady_clock;

constexpr const char* token_header = "X-Zema-Token";

std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

bool has_control_character(const std::string& utf8) {
  for (unsigned char c : utf8)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// A text of the page checked for what the host can take: one line, in Windows-1251.
bool acceptable_text(const Json& text, std::string& why) {
  if (!text.is_string()) {
    why = "a text is expected";
    return false;
  }
  const std::string& s = text.get_ref<const std::string&>();
  if (has_control_character(s)) {
    why = "the text has a control character";
    return false;
  }
  if (!cp1251::from_utf8(s)) {
    why = "the text has a character Windows-1251 can't hold";
    return false;
  }
  return true;
}

}  // namespace

std::string random_token() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("no random bits for the token: ") + std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += digits[b >> 4];
    token += digits[b & 15];
  }
  return token;
}

bool same_in_constant_time(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference =
        static_cast<unsigned char>(difference | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
  return difference == 0;
}

std::optional<Answer> parse_answer(const std::string& body, std::string& why) {
  Json j = Json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    why = "the body is not a JSON object";
    return std::nullopt;
  }
  if (!j.contains("request") || !j["request"].is_number_unsigned()) {
    why = "\"request\": the id of the request at hand is missing";
    return std::nullopt;
  }
  if (!j.contains("action") || !j["action"].is_string()) {
    why = "\"action\" is missing";
    return std::nullopt;
  }
  Answer answer;
  answer.request = j["request"].get<std::uint64_t>();
  answer.verb = j["action"].get<std::string>();
  // The fields each action takes, and what they must be.
  std::set<std::string> fields;
  if (answer.verb == "set") {
    fields = {"item", "value"};
    if (!j.contains("item") || !acceptable_text(j["item"], why)) {
      why = "\"item\": " + (why.empty() ? std::string("an item id is expected") : why);
      return std::nullopt;
    }
    if (!j.contains("value")) {
      why = "\"value\" is missing";
      return std::nullopt;
    }
    const Json& v = j["value"];
    if (v.is_string()) {
      if (!acceptable_text(v, why)) {
        why = "\"value\": " + why;
        return std::nullopt;
      }
    } else if (!(v.is_number_integer() || (v.is_number_float() && std::isfinite(v.get<double>())))) {
      why = "\"value\": a text or a finite number is expected";
      return std::nullopt;
    }
  } else if (answer.verb == "press") {
    fields = {"response"};
    if (!j.contains("response") || !j["response"].is_number_integer() ||
        std::llabs(j["response"].get<long long>()) > 1000000) {
      why = "\"response\": a button's response number is expected";
      return std::nullopt;
    }
  } else if (answer.verb == "pick") {
    fields = {"name"};
    if (!j.contains("name") || !acceptable_text(j["name"], why)) {
      why = "\"name\": " + (why.empty() ? std::string("an object's name is expected") : why);
      return std::nullopt;
    }
  } else if (answer.verb == "option") {
    fields = {"number"};
    if (!j.contains("number") || !j["number"].is_number_integer() ||
        std::llabs(j["number"].get<long long>()) > 1000000) {
      why = "\"number\": an option's number is expected";
      return std::nullopt;
    }
  } else if (answer.verb != "ok" && answer.verb != "cancel" && answer.verb != "back") {
    why = "\"action\": one of set, ok, cancel, press, pick, back, option is expected";
    return std::nullopt;
  }
  for (const auto& [key, value] : j.items())
    if (key != "request" && key != "action" && !fields.count(key)) {
      why = "\"" + key + "\" is not a field of the answer " + answer.verb;
      return std::nullopt;
    }
  answer.body = std::move(j);
  return answer;
}

namespace {

// The value of `key` in a query "a=1&b=2", if it is given.
std::optional<std::string> query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    std::size_t end = query.find('&');
    std::string_view pair = query.substr(0, end);
    std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == key) return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// A query value with its %XX escapes undone; nullopt for a malformed escape.
std::optional<std::string> percent_decoded(std::string_view text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int high = digit(text[i + 1]), low = digit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// A version number or a request's id as a query gives it: digits only, within 64 bits.
std::optional<std::uint64_t> number_in_query(const std::string& text) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  errno = 0;
  unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return n;
}

bool is_page_path(std::string_view path) {
  if (path == "/") return true;
  constexpr std::string_view prefix = "/page/";
  if (path.substr(0, prefix.size()) != prefix || path.size() == prefix.size()) return false;
  for (char c : path.substr(prefix.size()))
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
  return path.find("..") == std::string_view::npos;
}

Response with_content(int status, std::string body, std::string_view type) {
  Response res{static_cast<http::status>(status), 11};
  res.set(http::field::content_type, beast::string_view(type.data(), type.size()));
  res.body() = std::move(body);
  return res;
}

Response refusal(int status, const std::string& why) {
  return with_content(status, Json({{"error", why}}).dump(), "application/json");
}

// The descriptors this process may hold.
std::size_t descriptor_limit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace

struct PageServer::Impl {
  struct Connection;

  Exchange& exchange;
  ServerSetup setup;
  const ServerLimits& limits;
  std::shared_ptr<const std::string> session_json, parts;
  std::map<std::string, std::shared_ptr<const std::string>> page_bytes;
  std::size_t cap = 0;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> open_connections{0};  // alive, a closed one until its last handler has run
  std::atomic<std::size_t> held{0};              // connections whose socket is open

  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_pause{io};
  // The loop's own: the connections (for the cap) and the long polls that wait.
  std::list<std::weak_ptr<Connection>> connections;
  std::vector<std::weak_ptr<Connection>> polls;
  asio::thread_pool blocking{2};  // handing answers to the host, reading outputs
  std::thread loop, watcher;

  Impl(Exchange& x, ServerSetup s)
      : exchange(x),
        setup(std::move(s)),
        limits(setup.limits),
        session_json(std::make_shared<const std::string>(setup.session.dump())),
        parts(std::make_shared<const std::string>(std::move(setup.parts))) {
    setup.session = nullptr;  // served as its text from now on: a large assembly is not held twice
    for (auto& [path, file] : setup.page) page_bytes[path] = std::make_shared<const std::string>(std::move(file.bytes));
    cap = std::max<std::size_t>(4, std::min(limits.connections, descriptor_limit() / 4));
  }

  std::uint64_t version() const { return exchange.wait_past(0, std::chrono::milliseconds(0)); }

  bool host_allowed(const Request& req) const {
    std::string host = cp1251::ascii_lowercase(view(req[http::field::host]));
    std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
  }

  bool origin_allowed(const Request& req) const {
    std::string suffix = ":" + std::to_string(port);
    if (req.count(http::field::origin)) {
      std::string origin = cp1251::ascii_lowercase(view(req[http::field::origin]));
      if (origin != "http://127.0.0.1" + suffix && origin != "http://localhost" + suffix) return false;
    }
    if (req.count("Sec-Fetch-Site")) {
      std::string_view site = view(req["Sec-Fetch-Site"]);
      if (site != "same-origin" && site != "none") return false;
    }
    return true;
  }

  bool authenticated(const Request& req) const {
    return req.count(token_header) && same_in_constant_time(std::string(req[token_header]), setup.token);
  }

  // The rules that need the head only, applied before any body is read: the whole
  // answer for a request they refuse (or redirect), nothing for one that goes on.
  std::optional<Response> answer_from_head(const Request& req) const {
    if (!host_allowed(req)) return refusal(403, "this server answers to 127.0.0.1:" + std::to_string(port) + " only");
    if (req.method() != http::verb::get && req.method() != http::verb::post)
      return refusal(405, "this server takes GET and POST only");
    std::string_view target = view(req.target());
    std::string_view path = target.substr(0, target.find('?'));
    std::string_view query = path.size() < target.size() ? target.substr(path.size() + 1) : std::string_view();
    // The printed URL: its token moves into the fragment, which the page keeps and no
    // request carries, and the address bar loses it.
    if (req.method() == http::verb::get && path == "/") {
      if (std::optional<std::string> token = query_value(query, "token")) {
        if (!same_in_constant_time(*token, setup.token)) return refusal(403, "the token is not this run's");
        Response res = with_content(303, "", "text/plain");
        res.set(http::field::location, "/#token=" + setup.token);
        return res;
      }
    }
    if (req.method() == http::verb::get && (is_page_path(path) || path == "/favicon.ico")) return std::nullopt;
    if (!authenticated(req)) return refusal(403, "open the URL that zema-host printed");
    if (req.method() == http::verb::post) {
      if (!origin_allowed(req)) return refusal(403, "answers are taken from this page only");
      if (view(req[http::field::content_type]).rfind("application/json", 0) != 0)
        return refusal(400, "an answer is a JSON body (application/json)");
    }
    return std::nullopt;
  }

  // The whole state, or what moved since the version the page has.
  Response state_response(std::optional<std::uint64_t> after) {
    Json state = exchange.state(after);
    exchange.delivered(state["version"].get<std::uint64_t>());
    return with_content(200, state.dump(), "application/json");
  }

  void route(const std::shared_ptr<Connection>& connection, const Request& req);
  void accept();
  void admit(tcp::socket socket);
  bool make_room();
  void wake_polls();
};

// One peer's connection: its requests read one at a time, each head under a deadline and
// within its caps, then its body within the body's bound, then its answer written.
struct PageServer::Impl::Connection : std::enable_shared_from_this<Connection> {
  // What the connection waits for: the peer (head, body), the host or an output (working),
  // the state's move (polling), or the peer's taking its answer (writing).
  enum class Phase { head, body, working, polling, writing };

  Impl& server;
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::string_body>> parser;
  std::shared_ptr<const std::string> body;  // the answer's, while it is written
  std::optional<Written> response;
  std::optional<http::serializer<false, SharedBody>> serializer;
  Clock::time_point write_until;
  asio::steady_timer poll_timer;
  Phase phase = Phase::head;
  // When the connection last moved: its head began to be awaited, its poll began, or a
  // step of its answer was taken. A full server lets go of the one that moved longest ago.
  Clock::time_point since = Clock::now();
  bool polling = false;
  std::uint64_t poll_seen = 0;
  bool keep_alive = false;
  bool leaving = false;  // answered now to make room, then closed
  bool closed = false;

  Connection(Impl& s, tcp::socket socket)
      : server(s),
        stream(std::move(socket)),
        buffer(s.limits.head_bytes + s.limits.body_bytes + 4096),
        poll_timer(s.io) {
    ++server.open_connections;
    ++server.held;
  }
  ~Connection() {
    if (!closed) --server.held;
    --server.open_connections;
  }

  // Whether a full server may let this one go for a newcomer: not while the host or an
  // output is at work for it, nor twice.
  bool may_make_room() const { return !closed && !leaving && phase != Phase::working; }

  void read_head() {
    phase = Phase::head;
    since = Clock::now();
    parser.emplace();
    parser->header_limit(static_cast<std::uint32_t>(server.limits.head_bytes));
    parser->body_limit(server.limits.body_bytes);
    stream.expires_after(server.limits.head_deadline);
    http::async_read_header(stream, buffer, *parser,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
  }

  void on_head(beast::error_code ec) {
    if (ec == http::error::header_limit)
      return answer(refusal(431, "the request's head is over " + std::to_string(server.limits.head_bytes) + " bytes"),
                    false);
    if (ec == http::error::body_limit) return answer(body_too_large(), false);
    if (ec) {
      // A request the parser refuses is told why; a peer that went away, or was too
      // slow, is let go.
      const bool refused_by_parser = ec.category() == make_error_code(http::error::bad_target).category() &&
                                     ec != http::error::end_of_stream && ec != http::error::partial_message;
      if (refused_by_parser) return answer(refusal(400, "a malformed request"), false);
      return close();
    }
    const Request& req = parser->get();
    keep_alive = req.keep_alive();
    if (static_cast<std::size_t>(std::distance(req.begin(), req.end())) > server.limits.header_fields)
      return answer(
          refusal(431, "the request has over " + std::to_string(server.limits.header_fields) + " header fields"),
          false);
    if (boost::optional<std::uint64_t> length = parser->content_length(); length && *length > server.limits.body_bytes)
      return answer(body_too_large(), false);
    if (std::optional<Response> refused = server.answer_from_head(req))
      return answer(std::move(*refused), parser->is_done());
    if (parser->is_done()) return dispatch();
    phase = Phase::body;
    stream.expires_after(server.limits.body_deadline);
    http::async_read(stream, buffer, *parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == http::error::body_limit) return self->answer(self->body_too_large(), false);
      if (ec) return self->close();
      self->dispatch();
    });
  }

  Response body_too_large() const {
    return refusal(413, "a body is at most " + std::to_string(server.limits.body_bytes) + " bytes");
  }

  void dispatch() {
    phase = Phase::working;
    stream.expires_never();
    server.route(shared_from_this(), parser->get());
  }

  // A long poll: answered when the state moves past `seen`, or when the time is up.
  void poll(std::uint64_t seen) {
    phase = Phase::polling;
    since = Clock::now();
    polling = true;
    poll_seen = seen;
    server.polls.push_back(weak_from_this());
    poll_timer.expires_after(server.limits.poll_wait);
    poll_timer.async_wait([self = shared_from_this()](beast::error_code) {
      if (!self->polling) return;
      self->polling = false;
      if (!self->closed) self->answer(self->server.state_response(self->poll_seen), true);
    });
    if (server.version() > seen) poll_timer.cancel();
  }

  // A long poll let go to make room: answered at once with the state as it is (as when
  // its time is up, so the page polls again), and closed when that is written.
  void end_poll_now() {
    leaving = true;
    poll_timer.cancel();
  }

  void answer(Response res, bool may_keep_alive) {
    auto bytes = std::make_shared<const std::string>(std::move(res.body()));
    write(std::move(res.base()), std::move(bytes), may_keep_alive);
  }

  void answer_with(int status, std::shared_ptr<const std::string> bytes, std::string_view type) {
    http::response_header<> head;
    head.result(static_cast<http::status>(status));
    head.set(http::field::content_type, beast::string_view(type.data(), type.size()));
    write(std::move(head), std::move(bytes), true);
  }

  // Writes the answer, then reads the next request (or closes, when the peer asked to,
  // when a body was left unread, or when it is let go to make room). The whole answer has
  // its deadline, and so has each step of it: a peer that takes nothing for a step's
  // deadline is let go long before the whole answer's.
  void write(http::response_header<>&& head, std::shared_ptr<const std::string> bytes, bool may_keep_alive) {
    if (closed) return;
    phase = Phase::writing;
    since = Clock::now();
    body = std::move(bytes);
    Written& res = response.emplace(std::move(head));
    res.body() = SharedBody::value_type(body->data(), body->size());
    res.version(11);
    res.keep_alive(may_keep_alive && keep_alive && !server.stopping && !leaving);
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Referrer-Policy", "no-referrer");
    res.set("X-Frame-Options", "DENY");
    res.set("Content-Security-Policy",
            "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; object-src 'none'; "
            "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    res.prepare_payload();
    serializer.emplace(res);
    write_until = since + server.limits.write_deadline;
    write_step();
  }

  void write_step() {
    const Clock::time_point now = Clock::now();
    if (now >= write_until) return close();
    stream.expires_after(std::min<Clock::duration>(server.limits.write_step_deadline, write_until - now));
    http::async_write_some(stream, *serializer, [self = shared_from_this()](beast::error_code ec, std::size_t written) {
      if (ec) return self->close();
      if (written > 0) self->since = Clock::now();
      if (!self->serializer->is_done()) return self->write_step();
      const bool keep = self->response->keep_alive();
      self->serializer.reset();
      self->response.reset();
      self->body.reset();
      if (!keep) return self->close();
      self->read_head();
    });
  }

  void close() {
    if (closed) return;
    closed = true;
    --server.held;
    polling = false;
    poll_timer.cancel();
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.close();
  }
};

void PageServer::Impl::route(const std::shared_ptr<Connection>& connection, const Request& req) {
  std::string_view target = view(req.target());
  std::string_view path = target.substr(0, target.find('?'));
  std::string_view query = path.size() < target.size() ? target.substr(path.size() + 1) : std::string_view();
  // What may block goes to the pool; its answer comes back to the loop.
  auto beside = [this, connection](std::function<Response()> work) {
    asio::post(blocking, [this, connection, work = std::move(work)] {
      Response res = work();
      asio::post(io, [connection, res = std::move(res)]() mutable { connection->answer(std::move(res), true); });
    });
  };
  if (req.method() == http::verb::get) {
    if (is_page_path(path)) {
      auto file = setup.page.find(std::string(path));
      if (file == setup.page.end()) return connection->answer(refusal(404, "no such file"), true);
      return connection->answer_with(200, page_bytes[file->first], file->second.content_type);
    }
    // The page names no icon of its own (an empty one in its head); a browser that asks
    // anyway is told there is none, not refused.
    if (path == "/favicon.ico") return connection->answer(Response{http::status::no_content, 11}, true);
    if (path == "/api/session") return connection->answer_with(200, session_json, "application/json");
    if (path == "/api/parts") return connection->answer_with(200, parts, "application/json");
    if (path == "/api/state") {
      std::optional<std::string> after = query_value(query, "after");
      if (!after) return connection->answer(state_response(std::nullopt), true);
      std::optional<std::uint64_t> seen = number_in_query(*after);
      if (!seen) return connection->answer(refusal(400, "\"after\": a version number is expected"), true);
      return connection->poll(*seen);
    }
    if (path == "/api/admitted") {
      std::optional<std::uint64_t> id = number_in_query(query_value(query, "request").value_or(""));
      if (!id) return connection->answer(refusal(400, "\"request\": a request's id is expected"), true);
      std::shared_ptr<const std::string> names = exchange.admitted(*id);
      if (!names) return connection->answer(refusal(404, "no selection with that id is at hand"), true);
      return connection->answer(
          with_content(200, "{\"request\":" + std::to_string(*id) + ",\"names\":" + *names + "}", "application/json"),
          true);
    }
    if (path == "/api/file" || path == "/api/records") {
      std::optional<std::string> host_path = percent_decoded(query_value(query, "path").value_or(""));
      if (!host_path || host_path->empty())
        return connection->answer(refusal(400, "\"path\": a file's host path is expected"), true);
      const bool records = path == "/api/records";
      return beside([this, records, host_path = std::move(*host_path)] {
        const auto& serve = records ? setup.records : setup.file;
        ServedFile file = serve ? serve(host_path) : ServedFile{404, ""};
        if (file.status != 200)
          return refusal(file.status,
                         !file.text.empty() ? file.text : "the plug-in has opened no such file in this run");
        return with_content(200, std::move(file.text), records ? "application/json" : "text/plain; charset=utf-8");
      });
    }
    return connection->answer(refusal(404, "no such file"), true);
  }
  if (path == "/api/answer") {
    std::optional<std::uint64_t> after;
    if (std::optional<std::string> given = query_value(query, "after")) {
      after = number_in_query(*given);
      if (!after) return connection->answer(refusal(400, "\"after\": a version number is expected"), true);
    }
    std::string why;
    std::optional<Answer> parsed = parse_answer(req.body(), why);
    if (!parsed) return connection->answer(refusal(400, why), true);
    return beside([this, after, answer = std::move(*parsed)]() mutable {
      Outcome outcome = exchange.submit(std::move(answer), limits.answer_wait);
      Json reply = {{"error", outcome.error}, {"state", exchange.state(after)}};
      return with_content(outcome.http_status, reply.dump(), "application/json");
    });
  }
  connection->answer(refusal(404, "no such file"), true);
}

void PageServer::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (stopping || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, or the like: the peers wait in the backlog a moment.
      accept_pause.expires_after(std::chrono::milliseconds(50));
      accept_pause.async_wait([this](beast::error_code e) {
        if (!e) accept();
      });
      return;
    }
    admit(std::move(socket));
    accept();
  });
}

// A connection over the cap takes the place of the one that has gone longest without
// moving: an idle or slow peer's, a writer's whose peer takes nothing of its answer, or a
// long poll's (answered now, so its page polls again). Where every one is at work for the
// host or on an output, the newcomer is closed at once.
void PageServer::Impl::admit(tcp::socket socket) {
  connections.remove_if([](const std::weak_ptr<Connection>& c) { return c.expired(); });
  if (held >= cap && !make_room()) {
    beast::error_code ignored;
    socket.close(ignored);
    return;
  }
  auto connection = std::make_shared<Connection>(*this, std::move(socket));
  connections.push_back(connection);
  connection->read_head();
}

bool PageServer::Impl::make_room() {
  std::shared_ptr<Connection> stillest;
  for (const auto& weak : connections)
    if (auto c = weak.lock(); c && c->may_make_room() && (!stillest || c->since < stillest->since)) stillest = c;
  if (!stillest) return false;
  if (stillest->phase == Connection::Phase::polling)
    stillest->end_poll_now();
  else
    stillest->close();
  return true;
}

void PageServer::Impl::wake_polls() {
  const std::uint64_t now = version();
  std::vector<std::weak_ptr<Connection>> still;
  for (const auto& weak : polls) {
    auto c = weak.lock();
    if (!c || !c->polling) continue;
    if (c->poll_seen < now)
      c->poll_timer.cancel();
    else
      still.push_back(weak);
  }
  polls = std::move(still);
}

PageServer::PageServer(Exchange& exchange, ServerSetup setup)
    : impl_(std::make_unique<Impl>(exchange, std::move(setup))) {}

PageServer::~PageServer() { stop(); }

bool PageServer::start(std::string& error) {
  Impl& s = *impl_;
  beast::error_code ec;
  const int wanted = s.setup.port > 0 ? s.setup.port : 0;
  tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(wanted));
  s.acceptor.open(at.protocol(), ec);
  // SO_REUSEADDR only: with SO_REUSEPORT a second listener could share a port in use.
  if (!ec) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(at, ec);
  if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = wanted > 0 ? "can't listen on 127.0.0.1:" + std::to_string(wanted) + " (is the port in use?)"
                       : "can't listen on a port of 127.0.0.1 (" + ec.message() + ")";
    return false;
  }
  s.port = port_ = s.acceptor.local_endpoint().port();
  s.accept();
  s.loop = std::thread([&s] { s.io.run(); });
  // The long polls are woken from here when the state moves: the exchange tells its
  // moves to a waiting thread, and this one hands them to the loop.
  s.watcher = std::thread([&s] {
    std::uint64_t last = s.version();
    while (!s.stopping) {
      std::uint64_t now = s.exchange.wait_past(last, std::chrono::milliseconds(100));
      if (now != last) {
        last = now;
        asio::post(s.io, [&s] { s.wake_polls(); });
      }
    }
  });
  return true;
}

void PageServer::stop() {
  if (!impl_ || !impl_->loop.joinable()) return;
  Impl& s = *impl_;
  s.stopping = true;
  asio::post(s.io, [&s] {
    beast::error_code ignored;
    s.acceptor.close(ignored);
    s.accept_pause.cancel();
    for (const auto& weak : s.connections)
      if (auto c = weak.lock()) c->close();
  });
  s.watcher.join();
  s.blocking.join();  // an answer in flight is bounded by the answer's wait
  // The loop has closed every connection; what is left in it is given a moment, then it stops.
  for (int waited = 0; s.open_connections > 0 && waited < 200; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  s.io.stop();
  s.loop.join();
}

std::string PageServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + impl_->setup.token;
}

std::size_t PageServer::connection_cap() const { return impl_->cap; }

}  // namespace sim::browser
