/*
 * Performs one blocking HTTP exchange per Do call through a fresh libcurl easy handle, after a
 * one-time libcurl global setup triggered from the Client constructor. Do configures the handle
 * from the Client's options and the Request, then gives three callbacks their state: OnBody
 * appends to the Response through a BodySink that enforces the size cap, OnHeader collects the
 * final answer's header lines into the same Response, and OnProgress polls the request's cancel
 * flag. A failed transfer becomes a TransportError whose cause is chosen in a fixed order:
 * cancellation, then body overflow, then libcurl's own message.
 */
#include "platform/httpclient/http_client.hpp"

#include <curl/curl.h>

#include <mutex>

namespace httpclient {
namespace {

// If curl_global_init fails, the lambda throws and std::call_once leaves the flag unset, so the
// next Client construction tries the setup again.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) {
      throw TransportError(std::string("curl_global_init: ") + curl_easy_strerror(rc));
    }
  });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct BodySink {
  Response* res;
  std::size_t cap;  // 0: no bound
  bool overflow = false;
};

// Returning fewer bytes than offered makes libcurl end the transfer with an error; the overflow
// flag lets Do tell that case apart. Example: cap 100 with 90 bytes held and a 20-byte chunk gives
// 110 > 100, so nothing of that chunk is kept.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  if (sink->cap != 0 && sink->res->body.size() + size * n > sink->cap) {
    sink->overflow = true;
    return 0;  // stops the transfer
  }
  sink->res->body.append(data, size * n);
  return size * n;
}

// An all-blank string returns empty; otherwise e is also found, and e - b + 1 spans the first to
// the last non-blank character.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  size_t e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Called once per header line, including the status line and the blank line that ends the block;
// lines without a colon are skipped, names keep their case, and a value keeps any colons after the
// first.
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* res = static_cast<Response*>(user);
  std::string line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    res->headers.clear();  // a new answer (after an interim 1xx): keep only the final one's headers
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    res->headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return size * n;
}

// A non-zero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which Do reports as a
// cancellation; the byte counts are ignored.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* flag = static_cast<std::atomic<bool>*>(user);
  return flag->load(std::memory_order_relaxed) ? 1 : 0;
}

}  // namespace

Client::Client(Options opts) : opts_(opts) { GlobalInit(); }

Response Client::Do(const Request& req) const {
  // The unique_ptr frees the handle on every exit from Do, including each throw below.
  std::unique_ptr<CURL, EasyDeleter> h(curl_easy_init());
  if (!h) throw TransportError("unable to create a transfer handle");
  CURL* c = h.get();

  Response res;
  char errbuf[CURL_ERROR_SIZE];
  // Cleared first so that an empty buffer after a failure means libcurl wrote no detail and
  // curl_easy_strerror is used instead.
  errbuf[0] = '\0';

  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // Keeps libcurl from using signals for its time-outs, which matters when Do runs on several
  // threads at once.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  if (opts_.maxRedirects > 0) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, opts_.maxRedirects);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  } else {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  }
  BodySink sink{&res, opts_.maxBodyBytes};
  if (opts_.maxBodyBytes > 0) {
    // Refused up front when the announced length is already too large.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(opts_.maxBodyBytes));
  }
  // The same value bounds the connect phase and the whole transfer.
  long ms = static_cast<long>(opts_.timeout.count());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ms);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &res);
  if (req.cancel) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, req.cancel.get());
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }

  if (req.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // POSTFIELDS does not copy the body, so req.body must stay unchanged until curl_easy_perform
    // returns; CUSTOMREQUEST only replaces the verb, e.g. PUT, and keeps this body handling.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    if (req.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  std::unique_ptr<curl_slist, ListDeleter> list;
  auto add = [&](const std::string& line) {
    // curl_slist_append returns the head of the list (the same head after the first call).
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    if (head == nullptr) throw TransportError("unable to build the request headers");
    if (head != list.get()) list.reset(head);
  };
  for (const auto& [name, value] : req.headers) add(name + ": " + value);
  add("Expect:");  // no 100-continue round trip for larger bodies
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());

  CURLcode rc = curl_easy_perform(c);
  // Cancellation is checked first, and the overflow flag before the generic message, because both
  // of those cases also end the transfer with an error code.
  if (rc != CURLE_OK) {
    if (rc == CURLE_ABORTED_BY_CALLBACK) throw TransportError("request cancelled");
    if (sink.overflow || rc == CURLE_FILESIZE_EXCEEDED) {
      throw TransportError("response body exceeds " + std::to_string(opts_.maxBodyBytes) + " bytes");
    }
    std::string cause = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    while (!cause.empty() && (cause.back() == '\n' || cause.back() == '\r')) cause.pop_back();
    throw TransportError(cause);
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &res.status);
  return res;
}

}  // namespace httpclient
