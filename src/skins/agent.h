#pragma once
// The skin agent: once this computer is linked (skin-agent.json exists) it syncs every 5 seconds:
// lists the service's skins, fetches each new revision, checks its digest, validates, stores and
// registers it, tells the pages, and acknowledges revisions. A cycle's failures reach the settings
// window as one "wsp:skin_error"; the agent never stops.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "core/app.h"
#include "skins/service.h"

namespace wsp::skins {

inline constexpr std::chrono::milliseconds kAgentPeriod{5000};
inline constexpr std::size_t kMaxBundleBytes = 1400000;

// Starts the agent's thread with the application handle and its client.
Status start_skin_agent(App& app, std::shared_ptr<ServiceClient> client);

void skin_agent_thread_main(const AppHandle& app, const std::shared_ptr<ServiceClient>& client);

// Cycles forever, each followed by `sleep` with the period (5 s after the cycle ended, however long it
// took); stops only when `sleep` answers false, which the real one never does.
void skin_agent_poll_loop(const AppHandle& app, ServiceClient& client,
                          const std::function<bool(std::chrono::milliseconds)>& sleep);

// One cycle: nothing at all without skin-agent.json; else the device id, one pass, and its failure
// sent to the settings window.
void skin_agent_cycle(App& app, ServiceClient& client);

// One pass: success, or the entries' error texts ("<listed id> <message>") joined by "\n", or one text
// when the list itself failed.
Status skin_sync_pass(App& app, ServiceClient& client, const std::string& device_id);

std::string format_digest_hex(const std::array<std::uint8_t, 32>& digest);

}  // namespace wsp::skins
