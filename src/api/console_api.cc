#include "api/handlers.h"

#include <thread>

namespace cobbleden::api {

namespace {

// How long a busy stream gathers lines between writes. Short enough that
// the 64-line queue holds the gathered lines at 20,000 lines per second.
constexpr std::chrono::milliseconds kBatchWindow{2};

// {"time":...,"text":...,"kind":...[,"seq":n]} appended to out.
void AppendEvent(std::string& out, const ConsoleLine& line) {
  out += "{\"time\":";
  AppendJsonString(out, line.time);
  out += ",\"text\":";
  AppendJsonString(out, line.text);
  out += ",\"kind\":";
  AppendJsonString(out, line.kind);
  if (line.seq) out += ",\"seq\":" + std::to_string(line.seq);
  out += "}";
}

}  // namespace

void HandleConsoleHistory(App& app, http::Request& req, http::Response& res) {
  std::vector<ConsoleLine> lines = app.events().History();
  JsonWriter w;
  w.BeginObject().Key("lines").BeginArray();
  for (const auto& l : lines) WriteJson(w, l);
  w.EndArray().EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void HandleConsoleEvents(App& app, http::Request& req, http::Response& res) {
  Result<std::unique_ptr<EventHub::Subscription>> subscribed = app.events().Subscribe();
  if (!subscribed.ok()) return http::Bad(res, subscribed.status());
  // Shared so the stream function stays copyable; the stream alone uses it.
  std::shared_ptr<EventHub::Subscription> sub = std::move(subscribed).value();
  res.SetStatus(200);
  res.SetStream("text/event-stream", [sub](http::StreamSink& sink) {
    if (!sink.Write("retry: 1500\n\n")) return;
    // Lines that queued up while the last write was under way go out in one
    // write, one "data:" line per event.
    std::vector<ConsoleLinePtr> batch;
    std::string events;
    while (true) {
      batch.clear();
      if (sub->queue().PopAll(&batch, std::chrono::milliseconds(100)) == 0) {
        if (!sink.IsOpen()) break;
        continue;
      }
      events.clear();
      for (const auto& line : batch) {
        events += "data: ";
        AppendEvent(events, *line);
        events += "\n\n";
      }
      // Write errors are not examined: the loop ends when the connection
      // does, which IsOpen notices.
      if (!sink.Write(events) && !sink.IsOpen()) break;
      // While lines keep coming, collect them for a moment instead of
      // waking for each one: the publisher then never has to wake this
      // reader, and the browser gets fewer, larger writes.
      std::this_thread::sleep_for(kBatchWindow);
    }
  });
}

}  // namespace cobbleden::api
