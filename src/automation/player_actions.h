// Player actions (whitelist, operator, ban, kick) sent as console commands.
// The player name is checked against a strict pattern, so no name can add
// words or a second command to the console line.
#ifndef COBBLEDEN_AUTOMATION_PLAYER_ACTIONS_H_
#define COBBLEDEN_AUTOMATION_PLAYER_ACTIONS_H_

#include <string>
#include <string_view>

#include "base/status.h"

namespace cobbleden {

// 1 to 32 bytes of A-Z, a-z, 0-9, "_", "-" and ".".
bool ValidPlayerName(std::string_view name);

// The console command for an action ("unban" Steve_01 gives
// "pardon Steve_01"). kInvalid "invalid player name" or "invalid player
// action", the name checked first.
Result<std::string> PlayerActionCommand(std::string_view action, std::string_view name);

}  // namespace cobbleden

#endif  // COBBLEDEN_AUTOMATION_PLAYER_ACTIONS_H_
