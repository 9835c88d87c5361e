/*
 * Sends HTTP requests through libcurl and hands the final response to an HttpReceiver piece by
 * piece, and takes addresses apart or rebuilds them. The three request functions end in perform,
 * which blocks until the transfer is over; meanwhile libcurl calls on_header and on_body, which
 * share one Transfer. The receiver gets the head once, before any body bytes, and an error it
 * answers ends the transfer. The texts of perform's own errors name addresses with the user name
 * and password removed. The address functions need no transfer: some go through libcurl's parser,
 * others read the text as written.
 */
#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "base/text.h"

namespace qm::platform {
namespace {

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Only `text` is folded, so `prefix` must be given in lower case; letters outside ASCII are
// compared as they are.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool contains_ignoring_case(std::string_view text, std::string_view needle) {
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i)
    if (starts_with_ignoring_case(text.substr(i), needle)) return true;
  return false;
}

// The decimal value of a Content-Length header; none when it is not one.
std::optional<std::uint64_t> parse_length(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                            value.back() == '\t'))
    value.remove_suffix(1);
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  // The number must fill the whole value: "120\r\n" is trimmed to 120, while "12, 12", "-1" or a
  // number past 64 bits gives none.
  if (value.empty() || error != std::errc() || end != value.data() + value.size())
    return std::nullopt;
  return length;
}

// The state of one transfer, shared with libcurl's callbacks.
struct Transfer {
  CURL* easy = nullptr;
  HttpReceiver* receiver = nullptr;
  bool follow_redirects = true;
  // Set before the receiver is asked, so that even a refused head is not delivered twice.
  bool head_delivered = false;
  // Of the response whose header lines are being read.
  bool location_seen = false;
  // Its Location value, trimmed.
  std::string location;
  std::optional<std::uint64_t> content_length;
  bool chunked = false;
  // What the receiver answered when it refused; libcurl itself only learns that a callback stopped
  // the transfer.
  std::optional<std::string> receiver_error;

  std::string effective_url() const {
    char* url = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url) return {};
    return url_without_credentials(url);
  }

  bool deliver_head() {
    head_delivered = true;
    HttpResponseHead head;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    head.status = static_cast<int>(status);
    // A chunked body's length is what the chunks hold, whatever else was announced.
    if (!chunked) head.content_length = content_length;
    head.url = effective_url();
    // libcurl works out where a redirect leads only once the transfer is over.
    if (!follow_redirects && status >= 300 && status < 400 && location_seen)
      if (auto target = resolve_url(head.url, location)) head.location = std::move(*target);
    if (auto accepted = receiver->on_head(head); !accepted) {
      receiver_error = std::move(accepted).error();
      return false;
    }
    return true;
  }
};

// Watches the header lines of each response: the end of the final one's
// headers is where its head goes to the receiver. Interim answers (1xx) and
// redirects that will be followed are passed over.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (transfer.head_delivered) return line.size();  // trailers
  // A status line starts another response on the same transfer. Without the reset, a followed 302
  // with a Content-Length of 154 would lend its length to a 200 that announces none.
  if (line.starts_with("HTTP/")) {
    transfer.location_seen = false;
    transfer.location.clear();
    transfer.content_length.reset();
    transfer.chunked = false;
  } else if (starts_with_ignoring_case(line, "location:")) {
    transfer.location_seen = true;
    transfer.location = std::string(trim(line.substr(9)));
  } else if (starts_with_ignoring_case(line, "content-length:")) {
    transfer.content_length = parse_length(line.substr(15));
  } else if (starts_with_ignoring_case(line, "transfer-encoding:")) {
    transfer.chunked = contains_ignoring_case(line, "chunked");
  } else if (line == "\r\n" || line == "\n") {
    // The blank line ends a header block. A 100 is passed over, and so is a 302 with a Location
    // when redirects are followed; a 304 without one, or that same 302 when they are not followed,
    // goes to the receiver.
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    bool interim = status < 200;
    bool followed =
        transfer.follow_redirects && status >= 300 && status < 400 && transfer.location_seen;
    // Answering fewer bytes than were given makes libcurl stop the transfer.
    if (!interim && !followed && !transfer.deliver_head()) return 0;
  }
  return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (!transfer.head_delivered && !transfer.deliver_head()) return 0;
  std::string_view bytes(data, size * count);
  if (auto taken = transfer.receiver->on_data(bytes); !taken) {
    transfer.receiver_error = std::move(taken).error();
    return 0;
  }
  return bytes.size();
}

// Empty for a status not listed, which http_status_error_text then prints as the bare number.
std::string_view status_reason(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 410:
      return "Gone";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return {};
  }
}

Result<UrlHandle> parsed_url(std::string_view text) {
  UrlHandle handle(curl_url());
  if (!handle) return fail(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
  // libcurl needs a terminated string, which a view does not promise. The flag lets schemes pass
  // that libcurl cannot transfer; perform limits the schemes of a request itself.
  auto code = curl_url_set(handle.get(), CURLUPART_URL, std::string(text).c_str(),
                           CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return fail(curl_url_strerror(code));
  return handle;
}

Result<std::string> url_text(CURLU* handle) {
  char* text = nullptr;
  auto code = curl_url_get(handle, CURLUPART_URL, &text, 0);
  if (code != CURLUE_OK) return fail(curl_url_strerror(code));
  std::string result(text);
  curl_free(text);
  return result;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Sorts libcurl's codes into causes a caller can tell apart. A proxy whose name is not found
// counts as name resolution, and a code not listed, such as too many redirects, as kOther.
HttpCause cause_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpCause::kTimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpCause::kNameResolution;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return HttpCause::kConnection;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return HttpCause::kSecureConnection;
    default:
      return HttpCause::kOther;
  }
}

bool holds_line_break(std::string_view text) {
  // The length is given because the text holds a null character. A line break in a value would
  // start another header line, and a null would cut it short in the C string libcurl receives.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// One request, as HttpRequest describes it.
std::expected<void, HttpError> perform(const HttpRequest& request, const HttpLimits& limits,
                                       HttpReceiver& receiver) {
  initialise_curl_once();
  const auto& url = request.url;
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& header : request.headers) {
    if (holds_line_break(header.name) || holds_line_break(header.value))
      return std::unexpected(
          HttpError{HttpFailure::kRequest,
                    fmt::format("invalid value of header {} for url {}",
                                holds_line_break(header.name) ? "(unnamed)" : header.name,
                                url_without_credentials(url))});
    auto line = header.name + ": " + header.value;
    auto* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) return std::unexpected(HttpError{HttpFailure::kClient, "curl_slist_append failed"});
    // The call answers the head of the list, which is the old pointer unless the list was empty.
    // Releasing first keeps reset from freeing the list just extended; on failure above, `headers`
    // still owns the old one.
    headers.release();
    headers.reset(grown);
  }
  bool typed = std::ranges::any_of(request.headers, [](const HttpHeader& header) {
    // A prefix test on a name of exactly 12 characters is a full comparison, so
    // "Content-Type-Options" does not count.
    return header.name.size() == 12 && starts_with_ignoring_case(header.name, "content-type");
  });
  if (request.body && !typed) {
    // "Content-Type:" with no value keeps libcurl from sending its form type.
    auto* grown = curl_slist_append(headers.get(), "Content-Type:");
    if (!grown) return std::unexpected(HttpError{HttpFailure::kClient, "curl_slist_append failed"});
    headers.release();
    headers.reset(grown);
  }
  // Declared after `headers` and so destroyed before it: the handle points into that list.
  Easy easy(curl_easy_init());
  if (!easy) return std::unexpected(HttpError{HttpFailure::kClient, "curl_easy_init failed"});
  Transfer transfer{
      .easy = easy.get(), .receiver = &receiver, .follow_redirects = request.follow_redirects};
  char error_buffer[CURL_ERROR_SIZE] = {};
  auto* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  // Holds the first address and, with the next option, each redirect to these two schemes,
  // whatever else libcurl was built with.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  // Covers the whole transfer, connecting and body included; libcurl takes 0 as no limit.
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
  // Worker threads must not get signals from the resolver's time-outs.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // A proxy's answer to CONNECT is not the resource's head.
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  if (headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  if (request.body) {
    // The size is given so that a body holding null bytes is sent whole. libcurl reads the body
    // where it lies, so it must last until curl_easy_perform returns; setting it also turns the
    // request into a POST.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
  }

  auto code = curl_easy_perform(handle);
  // Asked before `code`: when a callback refuses, libcurl reports only a write error of its own,
  // and the receiver's text would be lost.
  if (transfer.receiver_error)
    return std::unexpected(HttpError{HttpFailure::kReceiver, std::move(*transfer.receiver_error)});
  if (code != CURLE_OK) {
    std::string detail = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
    auto where = transfer.effective_url();
    if (where.empty()) where = url_without_credentials(url);
    return std::unexpected(
        HttpError{transfer.head_delivered ? HttpFailure::kBody : HttpFailure::kRequest,
                  fmt::format("{} for url {}", detail, where), cause_of(code)});
  }
  // A transfer that ended well without a callback having delivered the head delivers it here, so
  // success means the receiver accepted one.
  if (!transfer.head_delivered && !transfer.deliver_head())
    return std::unexpected(HttpError{HttpFailure::kReceiver, std::move(*transfer.receiver_error)});
  return {};
}

}  // namespace

std::expected<void, HttpError> http_get(const std::string& url, const HttpLimits& limits,
                                        HttpReceiver& receiver) {
  return perform({.url = url}, limits, receiver);
}

std::expected<void, HttpError> http_post_json(const std::string& url, std::string_view body,
                                              const HttpLimits& limits, HttpReceiver& receiver) {
  // The copied body lives in a temporary that lasts until perform returns, which is as long as
  // libcurl needs it.
  return perform(
      {.url = url, .headers = {{"Content-Type", "application/json"}}, .body = std::string(body)},
      limits, receiver);
}

std::expected<void, HttpError> http_send(const HttpRequest& request, const HttpLimits& limits,
                                         HttpReceiver& receiver) {
  return perform(request, limits, receiver);
}

Status HttpBodyCollector::on_head(const HttpResponseHead& head) {
  // Recorded before the check, so a refused head leaves its status too. With kSuccessOnly the
  // refusal ends the transfer before a body is gathered.
  status_ = head.status;
  if (taken_ == Statuses::kSuccessOnly && (head.status < 200 || head.status > 299))
    return fail(http_status_error_text(head));
  return ok();
}

Status HttpBodyCollector::on_data(std::string_view bytes) {
  // Checked before appending, so the body never grows past the limit: with 10 bytes allowed and 8
  // held, 2 more are taken and 3 are refused.
  if (limit_ && body_.size() + bytes.size() > limit_->bytes) return fail(limit_->too_long);
  body_.append(bytes);
  return ok();
}

// 404 gives "HTTP status client error (404 Not Found)" and then the address; an unlisted 418 gives
// just "(418)". Each status below 500 is worded as a client error.
std::string http_status_error_text(const HttpResponseHead& head) {
  auto kind = head.status >= 500 ? "server" : "client";
  auto reason = status_reason(head.status);
  return fmt::format("HTTP status {} error ({}{}{}) for url {}", kind, head.status,
                     reason.empty() ? "" : " ", reason, head.url);
}

std::string url_without_credentials(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  auto authority = scheme_end + 3;
  auto authority_end = url.find_first_of("/?#", authority);
  if (authority_end == std::string_view::npos) authority_end = url.size();
  auto at = url.substr(authority, authority_end - authority).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, authority)) + std::string(url.substr(authority + at + 1));
}

Result<std::string> parse_absolute_url(std::string_view text) {
  auto handle = QM_TRY(parsed_url(text));
  return url_text(handle.get());
}

Result<std::string> url_with_query_parameter(std::string_view url, std::string_view name,
                                             std::string_view value) {
  auto handle = QM_TRY(parsed_url(url));
  auto pair = fmt::format("{}={}", name, value);
  // URLENCODE encodes the part after the first '=' as a form value.
  auto code = curl_url_set(handle.get(), CURLUPART_QUERY, pair.c_str(),
                           CURLU_APPENDQUERY | CURLU_URLENCODE);
  if (code != CURLUE_OK) return fail(curl_url_strerror(code));
  return url_text(handle.get());
}

// Answers the address as it was given when it cannot be parsed, has no query or lacks the
// parameter, so a caller gets no error to handle.
std::string url_without_query_parameter(std::string_view url, std::string_view name) {
  auto handle = parsed_url(url);
  if (!handle) return std::string(url);
  char* query = nullptr;
  if (curl_url_get(handle->get(), CURLUPART_QUERY, &query, 0) != CURLUE_OK || !query)
    return std::string(url);
  std::string_view all(query);
  std::string kept;
  bool dropped = false;
  while (true) {
    auto end = all.find('&');
    auto pair = all.substr(0, end);
    auto key = pair.substr(0, pair.find('='));
    // Names are compared as they stand in the query, without decoding. Dropping k from
    // a=1&k=2&k=3&b=4 leaves a=1&b=4, since each match goes.
    if (key == name) {
      dropped = true;
    } else if (!pair.empty()) {
      if (!kept.empty()) kept += '&';
      kept += pair;
    }
    if (end == std::string_view::npos) break;
    all.remove_prefix(end + 1);
  }
  curl_free(query);
  if (!dropped) return std::string(url);
  curl_url_set(handle->get(), CURLUPART_QUERY, kept.empty() ? nullptr : kept.c_str(), 0);
  auto text = url_text(handle->get());
  return text ? *text : std::string(url);
}

namespace {

std::optional<std::string> url_part(CURLU* handle, CURLUPart part, unsigned int flags) {
  char* text = nullptr;
  if (curl_url_get(handle, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string result(text);
  curl_free(text);
  return result;
}

}  // namespace

std::optional<std::string> url_origin(std::string_view url) {
  auto handle = parsed_url(url);
  if (!handle) return std::nullopt;
  auto scheme = url_part(handle->get(), CURLUPART_SCHEME, 0);
  auto host = url_part(handle->get(), CURLUPART_HOST, 0);
  // The scheme's usual port is filled in, so an address with :443 and one without give the same
  // https origin; a scheme with no known port ends in a bare colon.
  auto port = url_part(handle->get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host) return std::nullopt;
  return ascii_lower(fmt::format("{}://{}:{}", *scheme, *host, port.value_or("")));
}

std::optional<std::string> url_host(std::string_view url) {
  // Read from the text as written: the page's rules ask for the host the user
  // typed, and the parser would take "https:///v1" for the host "v1".
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  auto authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  std::string_view host;
  // An IPv6 host keeps its brackets, whose colons would otherwise be taken for the start of the
  // port: [::1]:80 gives [::1].
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.empty()) return std::nullopt;
  // Refuses characters up to the space and the marks listed; bytes above ASCII pass, as the
  // comparison is made on unsigned values.
  for (unsigned char c : host)
    if (c <= ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
        c == '{' || c == '|' || c == '}' || c == '%')
      return std::nullopt;
  return std::string(host);
}

// Against a base ending in /a/b, the reference c leads to /a/c, while a complete address replaces
// the base. deliver_head uses it for a Location that is not followed.
Result<std::string> resolve_url(std::string_view base, std::string_view reference) {
  auto handle = QM_TRY(parsed_url(base));
  // On a handle that holds an address, a relative one is resolved against it.
  auto code = curl_url_set(handle.get(), CURLUPART_URL, std::string(reference).c_str(),
                           CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return fail(curl_url_strerror(code));
  return url_text(handle.get());
}

}  // namespace qm::platform
