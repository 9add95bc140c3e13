#include "http_client.hpp"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>

namespace qm::platform::http {

// Detached request threads may still be working when the process exits: the library state must not be
// torn down under them at exit, and it is set up once on the thread that starts requests.
void init() {
    static std::once_flag once;
    std::call_once(once, [] {
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

namespace {

constexpr int MAX_REDIRECTS = 10;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

struct UrlParts {
    std::string scheme, host, port;
};

// Parsed by the same library that will fetch it, so both agree on what the host is.
std::optional<UrlParts> parse_url(const std::string& url) {
    CURLU* h = curl_url();
    if (!h) return std::nullopt;
    std::optional<UrlParts> out;
    if (curl_url_set(h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(h, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(h, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            curl_url_get(h, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
            out = UrlParts{lower(scheme), lower(host), port ? port : ""};
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(h);
    return out;
}

bool loopback(const std::string& host) {
    return host == "localhost" || host == "[::1]" || host == "::1" || host.rfind("127.", 0) == 0;
}

const char* kind_word(CURLcode code) {
    switch (code) {
        case CURLE_URL_MALFORMAT: return "Bad URL";
        case CURLE_COULDNT_RESOLVE_HOST: return "Dns Failed";
        case CURLE_COULDNT_CONNECT: return "Connection Failed";
        case CURLE_TOO_MANY_REDIRECTS: return "Too Many Redirects";
        // The scheme was checked before sending, so this can only be a reply without a status line.
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_WEIRD_SERVER_REPLY: return "Bad Status";
        default: return "Network Error";
    }
}

struct Sink {
    std::string body;
    std::size_t max = 0;
    bool capped = false;
    bool headers_done = false;
    bool status_seen = false;  // the status line of the reply being read
    bool bad_header = false;
};

// Control characters other than a tab make a header line malformed (and, sent, could split it).
bool control_in(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

// One header line of a reply, its line break removed: "Name: value", or a folded continuation.
bool header_ok(std::string_view line) {
    if (control_in(line)) return false;
    if (line[0] == ' ' || line[0] == '\t') return true;
    const std::size_t colon = line.find(':');
    return colon != std::string_view::npos && colon > 0 && line.find_first_of(" \t") > colon;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    sink->headers_done = true;
    const size_t room = sink->max - sink->body.size();
    if (n > room) {
        // Stop reading at the limit; the rest is never fetched.
        sink->body.append(data, room);
        sink->capped = true;
        return 0;
    }
    sink->body.append(data, n);
    return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (n <= 2 && (n == 0 || data[0] == '\r' || data[0] == '\n')) {
        sink->headers_done = true;
        sink->status_seen = false;  // an interim reply may be followed by another status line
        return n;
    }
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (!sink->status_seen) {
        sink->status_seen = true;
        return n;
    }
    if (line.empty() || !header_ok(line)) {
        sink->bad_header = true;
        return 0;  // stops the transfer
    }
    return n;
}

Outcome no_answer(const char* word) {
    Outcome o;
    o.kind = Outcome::Kind::NoAnswer;
    o.reason = word;
    return o;
}

}  // namespace

void end_thread() { OPENSSL_thread_stop(); }

Outcome perform(const Request& request) {
    init();
    const auto start = std::chrono::steady_clock::now();

    const std::optional<UrlParts> origin = parse_url(request.url);
    if (!origin) return no_answer("Bad URL");
    if (origin->scheme != "http" && origin->scheme != "https") return no_answer("Unknown Scheme");
    const bool plain_allowed = origin->scheme == "http" && loopback(origin->host);

    // A token that would break its header line is never sent.
    if (request.token && control_in(*request.token)) return no_answer("Bad Header");

    std::string url = request.url;
    std::string method = request.method;
    std::optional<std::string> body = request.body;
    bool send_token = request.token.has_value();

    for (int hop = 0;; ++hop) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const auto left = request.total_timeout - elapsed;
        if (left.count() <= 0) return no_answer("Network Error");

        CURL* curl = curl_easy_init();
        if (!curl) return no_answer("Network Error");
        Sink sink;
        sink.max = request.max_body;

        curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, "Accept: application/json");
        std::string auth;
        if (send_token && request.token) {
            auth = "Authorization: Bearer " + *request.token;
            headers = curl_slist_append(headers, auth.c_str());
        }
        // An empty value removes a header the library would add by itself.
        headers = curl_slist_append(headers, body ? "Content-Type: application/json" : "Content-Type:");
        headers = curl_slist_append(headers, "Expect:");

        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!request.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(request.connect_timeout.count()));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(left.count()));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
        if (body) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
            if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else if (method == "GET") {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        } else if (method == "POST") {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
        } else {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        const CURLcode code = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        std::string location;
        if (const char* loc = nullptr; curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &loc) == CURLE_OK && loc)
            location = loc;
        curl_easy_cleanup(curl);
        curl_slist_free_all(headers);

        const bool answered = code == CURLE_OK || (code == CURLE_WRITE_ERROR && sink.capped);
        // A header line the library refused itself comes after a good status line.
        if (sink.bad_header || (code == CURLE_WEIRD_SERVER_REPLY && sink.status_seen && !sink.headers_done))
            return no_answer("Bad Header");
        if (!answered) {
            if (sink.headers_done && status >= 200) {
                Outcome o;
                o.kind = Outcome::Kind::ReadFailed;
                o.status = std::uint16_t(status);
                o.reason = curl_easy_strerror(code);
                return o;
            }
            return no_answer(kind_word(code));
        }

        if (status >= 300 && status < 400 && !location.empty()) {
            if (hop + 1 > MAX_REDIRECTS) return no_answer("Too Many Redirects");
            const std::optional<UrlParts> next = parse_url(location);
            if (!next) return no_answer("Bad URL");
            // Never downgrade to plain text, except between loopback hosts when the base itself was.
            const bool ok = next->scheme == "https" || (next->scheme == "http" && plain_allowed && loopback(next->host));
            if (!ok) return no_answer("Network Error");
            // The token goes only where the request was first sent.
            if (next->scheme != origin->scheme || next->host != origin->host || next->port != origin->port)
                send_token = false;
            if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
                method = "GET";
                body.reset();
            }
            url = location;
            continue;
        }

        Outcome o;
        o.kind = Outcome::Kind::Reply;
        o.status = std::uint16_t(status);
        o.body = std::move(sink.body);
        return o;
    }
}

}  // namespace qm::platform::http
