/*
 * Turns JSON text into sign-in records, token answers and users, writes records and statuses back
 * as JSON, works out expiry times and encodes form bodies. The three parsers go through
 * parse_strict and then through shared field readers, returning the first problem as text. A value
 * of the wrong type is reported by its kind and not its content, which keeps token text out of the
 * message. exchange_expiry and refresh_expiry turn a parsed token answer and the current time into
 * an absolute expiry; nothing here keeps state between calls.
 */
#include "dilmo_auth/auth_record.h"

#include <curl/curl.h>

#include <limits>
#include <set>

namespace velk::dilmo_auth {

using nlohmann::ordered_json;

namespace {

// Seconds assumed after an exchange when neither `expires_in` nor the token itself gives an
// expiry.
constexpr int64_t kDefaultLifetime = 3600;
// Lower bound in seconds for the lifetime taken from a refresh answer.
constexpr int64_t kMinimumRefreshLifetime = 60;

// Signed overflow is undefined in C++, so the room left is tested by subtraction before adding. An
// enormous `expires_in` thus gives the largest time instead of a wrapped, negative one.
int64_t saturating_add(int64_t a, int64_t b) {
  if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
  if (b < 0 && a < std::numeric_limits<int64_t>::min() - b) return std::numeric_limits<int64_t>::min();
  return a + b;
}

// The kind of a JSON value, without its content.
std::string kind_of(const ordered_json& value) {
  switch (value.type()) {
    case ordered_json::value_t::null: return "null";
    case ordered_json::value_t::boolean: return "a boolean";
    case ordered_json::value_t::number_integer:
    case ordered_json::value_t::number_unsigned: return "an integer";
    case ordered_json::value_t::number_float: return "a floating point number";
    case ordered_json::value_t::string: return "a string";
    case ordered_json::value_t::array: return "a sequence";
    case ordered_json::value_t::object: return "a map";
    default: return "bytes";
  }
}

// For example "invalid type for `sub`: an integer, expected a string".
std::string invalid_type(std::string_view key, const ordered_json& value, std::string_view wanted) {
  return "invalid type for `" + std::string(key) + "`: " + kind_of(value) + ", expected " + std::string(wanted);
}

// Parses JSON text, refusing a key given twice in any object.
Result<ordered_json> parse_strict(std::string_view text) {
  // One key set for each object still open, so a name may recur at another level: {"a":{"a":1}}
  // passes, {"a":1,"a":2} is refused.
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> repeated;
  ordered_json::parser_callback_t track = [&](int, ordered_json::parse_event_t event, ordered_json& parsed) {
    using Event = ordered_json::parse_event_t;
    if (event == Event::object_start) open_objects.emplace_back();
    if (event == Event::object_end && !open_objects.empty()) open_objects.pop_back();
    // On a key event `parsed` holds the key itself. The parser would accept a repeated key without
    // complaint, so the first one is remembered here and reported after parsing.
    if (event == Event::key && !open_objects.empty() && !repeated &&
        !open_objects.back().insert(parsed.get<std::string>()).second)
      repeated = parsed.get<std::string>();
    // True keeps the value: the callback only watches and filters nothing out.
    return true;
  };
  // The last argument turns exceptions off; a syntax error yields a discarded value instead. That
  // is tested first, so broken text with a repeated key is reported as invalid JSON.
  ordered_json value = ordered_json::parse(text.begin(), text.end(), track, false);
  if (value.is_discarded()) return std::unexpected(std::string("the text is not valid JSON"));
  if (repeated) return std::unexpected("duplicate field `" + *repeated + "`");
  return value;
}

// A JSON object read with parse_strict; `what` names it in the error of any other value.
Result<ordered_json> parse_record(std::string_view text, std::string_view what) {
  auto parsed = parse_strict(text);
  // Arrays, strings and numbers are valid JSON and pass parse_strict, so they have to be stopped
  // here.
  if (parsed && !parsed->is_object())
    return std::unexpected("invalid type: " + kind_of(*parsed) + ", expected " + std::string(what));
  return parsed;
}

// A null pointer means the key is absent, unlike a pointer to a JSON null. The pointer refers into
// `object`, which must outlive it unchanged.
const ordered_json* member(const ordered_json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A JSON null is a wrong type here, while an empty string is accepted.
Result<std::string> required_string(const ordered_json& object, std::string_view key) {
  const ordered_json* value = member(object, key);
  if (!value) return std::unexpected("missing field `" + std::string(key) + "`");
  if (!value->is_string()) return std::unexpected(invalid_type(key, *value, "a string"));
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_string(const ordered_json& object, std::string_view key) {
  const ordered_json* value = member(object, key);
  // A missing key and an explicit null give the same result.
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::unexpected(invalid_type(key, *value, "a string or null"));
  return std::optional<std::string>(value->get<std::string>());
}

// An integer that fits a signed 64-bit number.
std::optional<int64_t> as_int64(const ordered_json& value) {
  // The parser stores non-negative integers as unsigned, and is_number_integer is true for both
  // kinds, so this branch takes the signed ones, such as negative numbers.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  // Compared as unsigned before the cast: 9223372036854775807 passes, one more gives nullopt. A
  // float such as 3600.0 is refused as well.
  if (value.is_number_unsigned() && value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return static_cast<int64_t>(value.get<uint64_t>());
  return std::nullopt;
}

// The access token (required) and the refresh token (string, null or missing) of a record.
Result<void> read_tokens(const ordered_json& object, std::string& access_token,
                         std::optional<std::string>& refresh_token) {
  auto access = required_string(object, "access_token");
  if (!access) return std::unexpected(access.error());
  auto refresh = optional_string(object, "refresh_token");
  if (!refresh) return std::unexpected(refresh.error());
  // Assigned only after both fields were read, so a failure leaves the caller's strings untouched.
  access_token = std::move(*access);
  refresh_token = std::move(*refresh);
  return {};
}

// Tokens travel in request headers (the access token as "Bearer …", the AI token through
// plugins): one that carries a control character (CR, LF, NUL…) is refused, never sent.
Result<void> refuse_control_characters(std::string_view key, const std::optional<std::string>& token) {
  if (!token) return {};
  // The cast matters where char is signed: bytes of non-ASCII text would be negative there and
  // count as control characters.
  for (char c : *token)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return std::unexpected("invalid value for `" + std::string(key) + "`: a control character in a token");
  return {};
}

Result<DilmoUser> user_from(const ordered_json& object) {
  // parse_user passes on any JSON value and a stored record may hold anything under `user`, so the
  // object test stands here for both.
  if (!object.is_object()) return std::unexpected("invalid type: " + kind_of(object) + ", expected a user record");
  DilmoUser user;
  auto sub = required_string(object, "sub");
  if (!sub) return std::unexpected(sub.error());
  user.sub = std::move(*sub);
  // Pairs each key with the field it fills, so the three optional strings follow one rule.
  for (auto [key, field] : {std::pair{"name", &user.name}, {"email", &user.email}, {"ai_token", &user.ai_token}}) {
    auto value = optional_string(object, key);
    if (!value) return std::unexpected(value.error());
    *field = std::move(*value);
  }
  // Copied as raw JSON without a type test; when the key is missing the field keeps its initial
  // value.
  if (const ordered_json* quota = member(object, "ai_quota")) user.ai_quota = *quota;
  return user;
}

ordered_json optional_json(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

// Absent strings are written as null rather than left out, so the same five keys appear in the
// same order in both the stored record and the status.
ordered_json user_json(const DilmoUser& user) {
  ordered_json out = ordered_json::object();
  out["sub"] = user.sub;
  out["name"] = optional_json(user.name);
  out["email"] = optional_json(user.email);
  out["ai_token"] = optional_json(user.ai_token);
  out["ai_quota"] = user.ai_quota;
  return out;
}

// Standard base64url without padding; nullopt for any other character.
std::optional<std::string> decode_base64url(std::string_view text) {
  // Four characters carry three bytes. A remainder of one character holds only six bits, too few
  // for a byte, so no valid text has that length.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '-') v = 62;
    else if (c == '_') v = 63;
    else return std::nullopt;
    // Only the lowest `count` bits are still to be written; older ones are masked off below or
    // shifted out of the unsigned value.
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    // "TWE" has the values 19, 22 and 4: after the second, 12 bits are held and 77 ("M") goes out,
    // leaving 4; after the third, 10 are held and 97 ("a") goes out. The last 2 bits are dropped.
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  return out;
}

}  // namespace

AuthStatus AuthStatus::from(const StoredAuth& auth) {
  // The access and refresh tokens are left out, but the user is copied whole, including its
  // `ai_token`.
  return AuthStatus{true, auth.user, auth.expires_at, std::nullopt};
}

AuthStatus AuthStatus::signed_out(std::optional<std::string> reason) {
  return AuthStatus{false, std::nullopt, std::nullopt, std::move(reason)};
}

// All or nothing: the first missing or mistyped field fails the whole record.
Result<StoredAuth> parse_stored_auth(std::string_view text) {
  auto parsed = parse_record(text, "a sign-in record");
  if (!parsed) return std::unexpected(parsed.error());
  const ordered_json& object = *parsed;
  StoredAuth auth;
  if (auto tokens = read_tokens(object, auth.access_token, auth.refresh_token); !tokens)
    return std::unexpected(tokens.error());
  const ordered_json* expires = member(object, "expires_at");
  if (!expires) return std::unexpected(std::string("missing field `expires_at`"));
  // Required and absolute here, so null is an error, unlike `expires_in` in a token answer.
  auto expires_at = as_int64(*expires);
  if (!expires_at) return std::unexpected(invalid_type("expires_at", *expires, "a 64-bit integer"));
  auth.expires_at = *expires_at;
  const ordered_json* user = member(object, "user");
  if (!user) return std::unexpected(std::string("missing field `user`"));
  auto read_user = user_from(*user);
  if (!read_user) return std::unexpected(read_user.error());
  auth.user = std::move(*read_user);
  return auth;
}

Result<DilmoUser> parse_user(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  auto user = user_from(*parsed);
  if (user)
    if (auto clean = refuse_control_characters("ai_token", user->ai_token); !clean) return std::unexpected(clean.error());
  return user;
}

Result<TokenResponse> parse_token_response(std::string_view text) {
  auto parsed = parse_record(text, "a token answer");
  if (!parsed) return std::unexpected(parsed.error());
  const ordered_json& object = *parsed;
  TokenResponse answer;
  if (auto tokens = read_tokens(object, answer.access_token, answer.refresh_token); !tokens)
    return std::unexpected(tokens.error());
  // The access token is wrapped in an optional so that both pairs have one type; an absent refresh
  // token passes the check.
  for (auto [key, token] : {std::pair{"access_token", std::optional(answer.access_token)}, {"refresh_token", answer.refresh_token}})
    if (auto clean = refuse_control_characters(key, token); !clean) return std::unexpected(clean.error());
  // A missing or null lifetime is no error: the field keeps its initial value, and the expiry
  // functions deal with it.
  if (const ordered_json* expires = member(object, "expires_in"); expires && !expires->is_null()) {
    auto seconds = as_int64(*expires);
    if (!seconds) return std::unexpected(invalid_type("expires_in", *expires, "a 64-bit integer"));
    answer.expires_in = *seconds;
  }
  return answer;
}

Result<std::string> serialize_stored_auth(const StoredAuth& auth) {
  ordered_json out = ordered_json::object();
  out["access_token"] = auth.access_token;
  out["refresh_token"] = optional_json(auth.refresh_token);
  out["expires_at"] = auth.expires_at;
  out["user"] = user_json(auth.user);
  try {
    // By default dump throws on a string that is not valid UTF-8. Turning that into an error means
    // no altered token is written out as if it were the real one.
    return out.dump();
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(std::string("the record holds text that is not valid UTF-8"));
  }
}

std::string serialize_status(const AuthStatus& status) {
  ordered_json out = ordered_json::object();
  out["signed_in"] = status.signed_in;
  out["user"] = status.user ? user_json(*status.user) : ordered_json(nullptr);
  out["expires_at"] = status.expires_at ? ordered_json(*status.expires_at) : ordered_json(nullptr);
  out["reason"] = optional_json(status.reason);
  // Compact output. Here invalid bytes become U+FFFD instead of throwing, so a status can still be
  // delivered when a text in it is damaged.
  return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Uses only the middle part of a token of the form header.payload.signature; the other two are
// ignored. Anything that does not fit gives nullopt, since an access token need not be a JWT.
std::optional<int64_t> jwt_expiry(std::string_view token) {
  size_t first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view rest = token.substr(first + 1);
  // Without a second dot, find returns npos and substr takes all the rest, so "a.b" yields "b"
  // just as "a.b.c" does.
  std::string_view payload = rest.substr(0, rest.find('.'));
  auto decoded = decode_base64url(payload);
  if (!decoded) return std::nullopt;
  // Parses without exceptions; a discarded value is not an object and leaves at the next test.
  ordered_json object = ordered_json::parse(*decoded, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  const ordered_json* exp = member(object, "exp");
  return exp ? as_int64(*exp) : std::nullopt;
}

// With `now` 1000: `expires_in` 600 gives 1600; 0 with a token whose `exp` is 5000 gives 5000; 0
// without a readable `exp` gives 4600.
int64_t exchange_expiry(const TokenResponse& answer, int64_t now) {
  if (answer.expires_in >= 1) return saturating_add(now, answer.expires_in);
  // `exp` is already an absolute time, so `now` is not added.
  if (auto exp = jwt_expiry(answer.access_token)) return *exp;
  return saturating_add(now, kDefaultLifetime);
}

// Does not look into the token: a lifetime that is missing, negative or short is raised to the
// minimum, so at `now` 1000 an `expires_in` of 0 gives 1060.
int64_t refresh_expiry(const TokenResponse& answer, int64_t now) {
  return saturating_add(now, std::max(answer.expires_in, kMinimumRefreshLifetime));
}

// Accepts five lowercase letters, an underscore and 32 lowercase hex digits: 5 + 1 + 32 = 38. The
// length test must come first, as it keeps id[5] in range.
bool is_valid_client_id(std::string_view id) {
  if (id.size() != 38 || id[5] != '_') return false;
  for (size_t i = 0; i < 5; ++i)
    if (id[i] < 'a' || id[i] > 'z') return false;
  for (size_t i = 6; i < id.size(); ++i)
    if (!((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f'))) return false;
  return true;
}

// Joins the pairs in their given order: ("a", "1 2") and ("b", "x&y") become a=1%202&b=x%26y.
// Names and values are escaped alike, so "&" and "=" inside them cannot be taken for separators.
std::string encode_form(const FormPairs& pairs) {
  auto escape = [](const std::string& text) {
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    std::string out = escaped ? escaped : "";
    // The escaped text is allocated by curl and has to go back through curl_free, which accepts
    // null.
    curl_free(escaped);
    return out;
  };
  std::string body;
  for (const auto& [name, value] : pairs) {
    if (!body.empty()) body += '&';
    body += escape(name) + "=" + escape(value);
  }
  return body;
}

}  // namespace velk::dilmo_auth
