// Error values. Every fallible operation returns a Status or a Result<T>;
// nothing in the panel throws across an interface. A Status carries the
// message the owner sees, an optional hint, and a Code that decides the HTTP
// status when a handler answers with it (see http/api.h).
#ifndef COBBLEDEN_BASE_STATUS_H_
#define COBBLEDEN_BASE_STATUS_H_

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace cobbleden {

// What kind of failure a Status is. Each maps to exactly one HTTP status in
// HttpStatusFor (http/api.cc).
enum class Code {
  kOk,
  kInvalid,          // 400: bad input
  kForbidden,        // 403: refused
  kNotFound,         // 404: a named thing does not exist
  kMethodNotAllowed, // 405: a route asked with a method it does not take
  kConflict,         // 409: conflicts with the server's state
  kTooManyRequests,  // 429
  kInternal,         // 500: a local operation failed
  kNotSupported,     // 501: not supported on this host
  kUpstream,         // 502: an outside service failed
};

class [[nodiscard]] Status {
 public:
  Status() = default;  // OK

  static Status Ok() { return Status(); }
  static Status Error(Code code, std::string message, std::string hint = {}) {
    return Status(code, std::move(message), std::move(hint));
  }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }
  const std::string& hint() const { return hint_; }

  // The same error under another code: domain code gives an error that
  // comes up from a shared helper the kind its own callers should see. An
  // OK status stays OK.
  Status WithCode(Code code) const& {
    if (ok()) return *this;
    Status s = *this;
    s.code_ = code;
    return s;
  }
  Status WithHint(std::string hint) const& {
    if (ok()) return *this;
    Status s = *this;
    s.hint_ = std::move(hint);
    return s;
  }
  // "prefix" + message, keeping code and hint ("could not ...: %w").
  Status Wrap(const std::string& prefix) const& {
    if (ok()) return *this;
    Status s = *this;
    s.message_ = prefix + s.message_;
    return s;
  }

  // Marks a deliberately ignored result.
  void IgnoreError() const {}

 private:
  Status(Code code, std::string message, std::string hint)
      : code_(code), message_(std::move(message)), hint_(std::move(hint)) {
    assert(code_ != Code::kOk);
  }

  Code code_ = Code::kOk;
  std::string message_;
  std::string hint_;
};

inline Status InvalidError(std::string m) { return Status::Error(Code::kInvalid, std::move(m)); }
inline Status NotFoundError(std::string m) { return Status::Error(Code::kNotFound, std::move(m)); }
inline Status ConflictError(std::string m) { return Status::Error(Code::kConflict, std::move(m)); }
inline Status InternalError(std::string m) { return Status::Error(Code::kInternal, std::move(m)); }
inline Status UpstreamError(std::string m) { return Status::Error(Code::kUpstream, std::move(m)); }
inline Status ForbiddenError(std::string m) { return Status::Error(Code::kForbidden, std::move(m)); }
inline Status MethodNotAllowedError(std::string m) {
  return Status::Error(Code::kMethodNotAllowed, std::move(m));
}
inline Status NotSupportedError(std::string m) { return Status::Error(Code::kNotSupported, std::move(m)); }

// A value or the Status that explains why there is none.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Status status) : v_(std::move(status)) {  // NOLINT
    assert(!std::get<Status>(v_).ok());
  }

  bool ok() const { return std::holds_alternative<T>(v_); }
  const Status& status() const {
    static const Status kOk;
    return ok() ? kOk : std::get<Status>(v_);
  }
  // The value. Asking an error for its value is a programming fault: the
  // process prints the error and aborts. TRY and ASSIGN_OR_RETURN are the
  // normal way to reach the value.
  T& value() & {
    CheckOk();
    return *std::get_if<T>(&v_);
  }
  const T& value() const& {
    CheckOk();
    return *std::get_if<T>(&v_);
  }
  T&& value() && {
    CheckOk();
    return std::move(*std::get_if<T>(&v_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  void CheckOk() const {
    if (ok()) return;
    const Status& s = std::get<Status>(v_);
    std::fprintf(stderr, "Result::value() called on an error: %s\n", s.message().c_str());
    std::fflush(stderr);
    std::abort();
  }

  std::variant<T, Status> v_;
};

// The same Result with an error's kind replaced (an OK result is kept).
template <typename T>
Result<T> WithCode(Result<T> r, Code code) {
  if (r.ok()) return r;
  return r.status().WithCode(code);
}

namespace status_internal {
inline Status AsStatus(Status s) { return s; }
template <typename T>
Status AsStatus(const Result<T>& r) { return r.status(); }
}  // namespace status_internal

}  // namespace cobbleden

#define COBBLEDEN_CONCAT_INNER(a, b) a##b
#define COBBLEDEN_CONCAT(a, b) COBBLEDEN_CONCAT_INNER(a, b)

// Returns the Status of a failed expression (a Status or a Result) from the
// enclosing function.
#define TRY(expr)                                                       \
  do {                                                                  \
    ::cobbleden::Status _try_status =                                   \
        ::cobbleden::status_internal::AsStatus((expr));                 \
    if (!_try_status.ok()) return _try_status;                          \
  } while (0)

// ASSIGN_OR_RETURN(auto x, ComputeX()): binds the value of a Result or returns
// its Status.
#define ASSIGN_OR_RETURN(lhs, expr) \
  ASSIGN_OR_RETURN_IMPL(COBBLEDEN_CONCAT(_result_, __LINE__), lhs, expr)
#define ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                          \
  if (!tmp.ok()) return tmp.status();         \
  lhs = std::move(tmp).value()

#endif  // COBBLEDEN_BASE_STATUS_H_
