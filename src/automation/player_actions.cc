/*
 * Builds the console line for a player action by joining a fixed command from a table with a
 * checked player name. Text from the caller reaches the line only as the name, and only after
 * ValidPlayerName accepts it.
 */
#include "automation/player_actions.h"

namespace cobbleden {

namespace {

struct ActionCommand {
  const char* action;
  const char* command;
};

constexpr ActionCommand kActions[] = {
    {"whitelist-add", "whitelist add"},
    {"whitelist-remove", "whitelist remove"},
    {"op", "op"},
    {"deop", "deop"},
    {"ban", "ban"},
    {"unban", "pardon"},
    {"kick", "kick"},
};

}  // namespace

bool ValidPlayerName(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

Result<std::string> PlayerActionCommand(std::string_view action, std::string_view name) {
  if (!ValidPlayerName(name)) return InvalidError("invalid player name");
  // The action has to equal a table entry exactly, including case; the line uses the table's own
  // text, not the caller's.
  for (const ActionCommand& a : kActions) {
    if (action == a.action) return std::string(a.command) + " " + std::string(name);
  }
  return InvalidError("invalid player action");
}

}  // namespace cobbleden
