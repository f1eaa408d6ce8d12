// Telling the game server's own answer to a console command apart from
// every other console line that happens to hold the same words.
//
// The server logs the answers to console commands from its own thread at
// level INFO, as Paper's console prints it ("[12:00:00 INFO]: Saved the
// game") or as its log file and a vanilla console do ("[12:00:00] [Server
// thread/INFO]: Saved the game"). A player's chat, the "[Server]" lines of
// "say", plugins and other threads log lines of the same shape, but their
// message carries its sender ("<Steve> Saved the game", "[Server] Saved the
// game", "[SomePlugin] ..."), or another thread or level; so an answer is a
// line of that shape whose whole message is the answer's text.
#ifndef COBBLEDEN_SERVER_CONSOLE_ANSWER_H_
#define COBBLEDEN_SERVER_CONSOLE_ANSWER_H_

#include <optional>
#include <string>
#include <string_view>

namespace cobbleden {

// The message of a line the server logged itself at INFO level, without
// colour codes and trimmed; nothing for any other line (stack frames,
// lines without the log prefix, warnings and errors, other threads).
std::optional<std::string> ServerInfoMessage(std::string_view line);

// Whether the line is the server's own log line whose whole message is
// `message`.
bool IsServerMessage(std::string_view line, std::string_view message);

}  // namespace cobbleden

#endif  // COBBLEDEN_SERVER_CONSOLE_ANSWER_H_
