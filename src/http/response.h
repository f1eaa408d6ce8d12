// An HTTP answer under construction. A handler either sets a whole body or
// hands over a stream function that the server runs after the handler
// returns, on the same connection thread, until the function returns.
#ifndef COBBLEDEN_HTTP_RESPONSE_H_
#define COBBLEDEN_HTTP_RESPONSE_H_

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cobbleden::http {

// The writing end of a streamed answer.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // Sends bytes at once (no buffering beyond the socket's); false when the
  // client has gone.
  virtual bool Write(std::string_view data) = 0;
  // False once the client disconnected or the server is shutting down.
  // Cheap enough to call every 100 ms.
  virtual bool IsOpen() = 0;
  // Marks the answer as failed part-way: the connection closes without the
  // answer's proper end, so the client does not take what arrived as whole.
  virtual void Abort() {}
};

class Response {
 public:
  using StreamFn = std::function<void(StreamSink&)>;

  void SetStatus(int status) { status_ = status; }
  int status() const { return status_; }

  // Sets a header, replacing any earlier value of the same name.
  void SetHeader(std::string_view name, std::string value);
  // The value of a header, or "".
  std::string Header(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }

  void SetBody(std::string body, std::string content_type);
  const std::string& body() const { return body_; }

  void SetStream(std::string content_type, StreamFn fn);
  bool is_stream() const { return static_cast<bool>(stream_); }
  const StreamFn& stream() const { return stream_; }

 private:
  int status_ = 200;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string body_;
  StreamFn stream_;
};

}  // namespace cobbleden::http

#endif  // COBBLEDEN_HTTP_RESPONSE_H_
