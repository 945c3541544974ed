// The page server: the checks every request passes, then the page's files, the run's
// state (long polling: a poll waits until the state moves past the version the page has),
// the run's outputs, and the answers.
#include "sim/browser/page_server.h"

#include <httplib.h>
#include <sys/random.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>

#include "plugin/text/cp1251.h"

namespace sim::browser {

namespace {

constexpr std::size_t body_limit = 64 * 1024;
constexpr const char* cookie_name = "zema_token";
constexpr const char* token_header = "X-Zema-Token";
constexpr auto poll_wait = std::chrono::seconds(15);
constexpr auto answer_wait = std::chrono::seconds(10);

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The value of one cookie in a Cookie header, or empty.
std::string cookie_value(const std::string& header, const std::string& name) {
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(at, end - at);
    std::size_t first = pair.find_first_not_of(' ');
    if (first != std::string::npos) pair = pair.substr(first);
    std::size_t eq = pair.find('=');
    if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    at = end + 1;
  }
  return "";
}

void refuse(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content(Json({{"error", why}}).dump(), "application/json");
}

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

struct PageServer::Impl {
  Exchange& exchange;
  ServerSetup setup;
  httplib::Server server;
  std::thread thread;
  std::string session_json;

  Impl(Exchange& x, ServerSetup s) : exchange(x), setup(std::move(s)), session_json(setup.session.dump()) {}

  bool host_allowed(const httplib::Request& req, int port) const {
    std::string host = lower(req.get_header_value("Host"));
    std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
  }

  bool origin_allowed(const httplib::Request& req, int port) const {
    std::string suffix = ":" + std::to_string(port);
    if (req.has_header("Origin")) {
      std::string origin = lower(req.get_header_value("Origin"));
      if (origin != "http://127.0.0.1" + suffix && origin != "http://localhost" + suffix) return false;
    }
    if (req.has_header("Sec-Fetch-Site")) {
      std::string site = req.get_header_value("Sec-Fetch-Site");
      if (site != "same-origin" && site != "none") return false;
    }
    return true;
  }

  bool authenticated(const httplib::Request& req) const {
    if (req.has_header(token_header) && same_in_constant_time(req.get_header_value(token_header), setup.token))
      return true;
    std::string cookie = cookie_value(req.get_header_value("Cookie"), cookie_name);
    return !cookie.empty() && same_in_constant_time(cookie, setup.token);
  }

  void routes(int port) {
    server.set_payload_max_length(body_limit);
    server.set_keep_alive_timeout(2);
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    server.set_default_headers(
        {{"Cache-Control", "no-store"},
         {"X-Content-Type-Options", "nosniff"},
         {"Referrer-Policy", "no-referrer"},
         {"X-Frame-Options", "DENY"},
         {"Content-Security-Policy",
          "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; object-src 'none'; "
          "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"}});
    server.set_pre_routing_handler([this, port](const httplib::Request& req, httplib::Response& res) {
      if (!host_allowed(req, port)) {
        refuse(res, 403, "this server answers to 127.0.0.1:" + std::to_string(port) + " only");
        return httplib::Server::HandlerResponse::Handled;
      }
      // The printed URL: its token becomes the page's cookie, and the address bar loses it.
      if (req.method == "GET" && req.path == "/" && req.has_param("token")) {
        if (!same_in_constant_time(req.get_param_value("token"), setup.token)) {
          refuse(res, 403, "the token is not this run's");
          return httplib::Server::HandlerResponse::Handled;
        }
        res.status = 303;
        res.set_header("Location", "/");
        res.set_header("Set-Cookie",
                       std::string(cookie_name) + "=" + setup.token + "; Path=/; HttpOnly; SameSite=Strict");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (!authenticated(req)) {
        refuse(res, 403, "open the URL that zema-host printed");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (req.method != "GET" && req.method != "HEAD") {
        if (!origin_allowed(req, port)) {
          refuse(res, 403, "answers are taken from this page only");
          return httplib::Server::HandlerResponse::Handled;
        }
        if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
          refuse(res, 400, "an answer is a JSON body (application/json)");
          return httplib::Server::HandlerResponse::Handled;
        }
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Get(R"(/|/page/[A-Za-z0-9._-]+)", [this](const httplib::Request& req, httplib::Response& res) {
      auto file = setup.page.find(req.path);
      if (file == setup.page.end()) return refuse(res, 404, "no such file");
      res.set_content(file->second.bytes, file->second.content_type.c_str());
    });
    server.Get("/api/session", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(session_json, "application/json");
    });
    server.Get("/api/state", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.has_param("after")) {
        const std::string after = req.get_param_value("after");
        char* end = nullptr;
        errno = 0;
        unsigned long long seen = std::strtoull(after.c_str(), &end, 10);
        if (after.empty() || *end != '\0' || errno == ERANGE || after[0] == '-')
          return refuse(res, 400, "\"after\": a version number is expected");
        exchange.wait_past(seen, poll_wait);
      }
      Json state = exchange.state();
      exchange.delivered(state["version"].get<std::uint64_t>());
      res.set_content(state.dump(), "application/json");
    });
    server.Get("/api/fpdf", [this](const httplib::Request&, httplib::Response& res) {
      auto text = setup.fpdf ? setup.fpdf() : std::nullopt;
      if (!text) return refuse(res, 404, "no FPDF file has been written yet");
      res.set_content(*text, "text/plain; charset=utf-8");
    });
    server.Get("/api/log", [this](const httplib::Request&, httplib::Response& res) {
      auto text = setup.log ? setup.log() : std::nullopt;
      if (!text) return refuse(res, 404, "no log has been written yet");
      res.set_content(*text, "text/plain; charset=utf-8");
    });
    server.Post("/api/answer", [this](const httplib::Request& req, httplib::Response& res) {
      std::string why;
      std::optional<Answer> answer = parse_answer(req.body, why);
      if (!answer) return refuse(res, 400, why);
      Outcome outcome = exchange.submit(std::move(*answer), answer_wait);
      res.status = outcome.http_status;
      Json reply = {{"error", outcome.error}, {"state", exchange.state()}};
      res.set_content(reply.dump(), "application/json");
    });
  }
};

PageServer::PageServer(Exchange& exchange, ServerSetup setup)
    : impl_(std::make_unique<Impl>(exchange, std::move(setup))) {}

PageServer::~PageServer() { stop(); }

bool PageServer::start(std::string& error) {
  // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which would let a
  // second listener share a port that is in use instead of being refused.
  impl_->server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof yes);
  });
  if (impl_->setup.port > 0) {
    if (!impl_->server.bind_to_port("127.0.0.1", impl_->setup.port)) {
      error = "can't listen on 127.0.0.1:" + std::to_string(impl_->setup.port) + " (is the port in use?)";
      return false;
    }
    port_ = impl_->setup.port;
  } else {
    port_ = impl_->server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
      error = "can't listen on a port of 127.0.0.1";
      return false;
    }
  }
  impl_->routes(port_);
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // A stop before the loop runs would be lost, and the thread never joined.
  for (int waited = 0; !impl_->server.is_running() && waited < 5000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void PageServer::stop() {
  if (!impl_ || !impl_->thread.joinable()) return;
  impl_->server.stop();
  impl_->thread.join();
}

std::string PageServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + impl_->setup.token;
}

}  // namespace sim::browser
