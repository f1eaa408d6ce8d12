/*
 * Serves the hub's console lines over HTTP, as a one-time JSON copy of the history and as a
 * long-lived stream fed by a subscription of its own. The stream ends when the connection closes.
 */
#include "events/console_routes.h"

#include "http/api.h"
#include "panel/app.h"

namespace cobbleden {

void ConsoleHistory(App& app, http::Request& req, http::Response& res) {
  if (!http::Method(res, req, "GET")) return;
  std::vector<ConsoleLine> lines = app.events().History();
  JsonWriter w;
  w.BeginObject().Key("lines").BeginArray();
  for (const auto& l : lines) WriteJson(w, l);
  w.EndArray().EndObject();
  http::JsonOutRaw(res, 200, std::move(w).str());
}

void ConsoleEvents(App& app, http::Request& req, http::Response& res) {
  if (!http::Method(res, req, "GET")) return;
  EventHub* hub = &app.events();
  res.SetStatus(200);
  res.SetHeader("Connection", "keep-alive");
  res.SetStream("text/event-stream", [hub](http::StreamSink& sink) {
    auto sub = hub->Subscribe();
    if (!sink.Write("retry: 1500\n\n")) return;
    std::string event;
    while (true) {
      // The short wait bounds how long a quiet console goes without the IsOpen check below; a
      // time-out alone doesn't end the stream.
      ConsoleLinePtr line = sub->queue().Pop(std::chrono::milliseconds(100));
      if (!line) {
        if (!sink.IsOpen()) break;
        continue;
      }
      event.assign("data: ");
      event += ToJson(*line);
      // The blank line ends the event; without it the browser would keep collecting data.
      event += "\n\n";
      // Write errors are not examined here: the loop ends when the
      // connection does, which IsOpen notices.
      if (!sink.Write(event) && !sink.IsOpen()) break;
    }
  });
}

}  // namespace cobbleden
