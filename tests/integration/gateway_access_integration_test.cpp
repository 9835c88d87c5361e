// Gateway access against the real OpenClaw of setup-openclaw.sh: the gateway
// the manager starts (the release's shared one) lets a socket client through
// with the connect parameters the back end signs, as the page's socket does.
#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/config/release/openclaw_release.h"
#include "commands/gateway/connect_params.h"
#include "commands/gateway/dashboard_urls.h"
#include "commands/gateway/device_identity.h"
#include "commands/gateway/operator_access.h"
#include "commands/process/probes.h"
#include "commands/service/gateway_owner.h"
#include "platform/process_table.h"
#include "support/real_openclaw.h"
#include "support/reserved_port.h"
#include "support/shared_real_gateway.h"
#include "support/websocket_client.h"

namespace qm {
namespace {

namespace gateway = commands::gateway;
using namespace std::chrono_literals;

class RealGatewayAccess : public test::SharedRealGateway {
 protected:
  void SetUp() override {
    SharedRealGateway::SetUp();
    if (temp_) temp_->env.set("XDG_DATA_HOME", (temp_->root / "data").string());
  }

  // The manager's device identity is sealed with a key in this test's own
  // data folder: one left in the shared state folder could not be read again.
  void TearDown() override {
    std::error_code ignored;
    if (temp_) std::filesystem::remove(gateway::device_identity_path(), ignored);
    SharedRealGateway::TearDown();
  }

  std::string manager_log() const { return test::read_text(temp_->state / "logs" / "manager.log"); }

  // The answer frame to request `id`, skipping events.
  static std::optional<Json> answer_to(test::WebSocketClient& socket, const std::string& id) {
    for (int frames = 0; frames < 200; ++frames) {
      auto text = socket.receive_text(20s);
      if (!text) return std::nullopt;
      auto frame = Json::parse(*text, nullptr, false);
      if (frame.value("type", "") == "res" && frame.value("id", "") == id) return frame;
    }
    return std::nullopt;
  }
};

TEST_F(RealGatewayAccess, a_socket_client_with_the_connect_params_gets_through_and_is_answered) {
  // The start wrote the page's origins before the gateway read its configuration.
  auto origins = test::read_json(temp_->config_path())["gateway"]["controlUi"]["allowedOrigins"];
  EXPECT_EQ(origins.size(), gateway::kLocalUiOrigins.size());

  // Releases with their own pairing database pair the page without the file.
  bool file_store = commands::config::release_reads_pairing_file();
  auto paired = gateway::ensure_gateway_operator_access();
  ASSERT_TRUE(paired.has_value()) << paired.error();
  EXPECT_EQ(*paired, file_store ? "设备配对成功" : "设备已配对");
  EXPECT_EQ(std::filesystem::exists(temp_->state / "devices" / "paired.json"), file_store);

  auto url = gateway::get_dashboard_url();
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(*url, "http://127.0.0.1:" + std::to_string(port_) + "?token=" + token_);

  // A gateway still loading its side services asks to retry; the page does the same.
  std::optional<Json> connected;
  std::string last_answer;
  std::optional<test::WebSocketClient> client;
  for (int attempt = 0; attempt < 60 && !connected; ++attempt) {
    auto& socket = client.emplace();
    if (auto refused = socket.open(port_, "/ws?token=" + token_, "app://localhost")) {
      last_answer = *refused;
      std::this_thread::sleep_for(1s);
      continue;
    }
    auto challenge_text = socket.receive_text(20s);
    ASSERT_TRUE(challenge_text.has_value()) << "no challenge; closed: " << socket.close_reason();
    auto challenge = Json::parse(*challenge_text);
    ASSERT_EQ(challenge["event"], "connect.challenge") << *challenge_text;
    auto params = gateway::build_gateway_connect_params(
        token_, challenge["payload"]["nonce"].get<std::string>());
    ASSERT_TRUE(params.has_value()) << params.error();
    ASSERT_TRUE(socket.send_text(to_json_text(
        Json{{"type", "req"}, {"id", "c1"}, {"method", "connect"}, {"params", *params}})));
    auto answer = answer_to(socket, "c1");
    ASSERT_TRUE(answer.has_value()) << "no connect answer; closed: " << socket.close_reason();
    last_answer = answer->dump();
    if ((*answer)["ok"] == true) {
      connected = answer;
      break;
    }
    ASSERT_EQ((*answer)["error"].value("code", ""), "UNAVAILABLE") << last_answer;
    std::this_thread::sleep_for(1s);
  }
  ASSERT_TRUE(connected.has_value()) << last_answer << "\n" << manager_log();
  auto& socket = *client;
  EXPECT_EQ((*connected)["payload"]["auth"]["role"], "operator") << connected->dump();

  ASSERT_TRUE(socket.send_text(to_json_text(
      Json{{"type", "req"}, {"id", "h1"}, {"method", "health"}, {"params", Json::object()}})));
  auto health = answer_to(socket, "h1");
  ASSERT_TRUE(health.has_value()) << "no health answer; closed: " << socket.close_reason();
  EXPECT_EQ((*health)["ok"], true) << health->dump();

  // The gateway runs with the secret of the env file (openclaw.json names it
  // as `${OPENCLAW_GATEWAY_TOKEN}`, see SharedRealGateway): that text itself,
  // a string anyone can guess, is no token of the gateway's.
  EXPECT_EQ(test::read_json(temp_->config_path())["gateway"]["auth"]["token"],
            "${OPENCLAW_GATEWAY_TOKEN}");
  test::WebSocketClient guess;
  auto opened = guess.open(port_, "/ws", "app://localhost");
  ASSERT_FALSE(opened.has_value()) << *opened;
  {
    auto challenge_text = guess.receive_text(20s);
    ASSERT_TRUE(challenge_text.has_value()) << "no challenge; closed: " << guess.close_reason();
    auto params = gateway::build_gateway_connect_params(
        "${OPENCLAW_GATEWAY_TOKEN}",
        Json::parse(*challenge_text)["payload"]["nonce"].get<std::string>());
    ASSERT_TRUE(params.has_value()) << params.error();
    ASSERT_TRUE(guess.send_text(to_json_text(
        Json{{"type", "req"}, {"id", "g1"}, {"method", "connect"}, {"params", *params}})));
    // Refused with an error answer, or the socket closed without one.
    auto refused = answer_to(guess, "g1");
    if (refused) {
      EXPECT_NE((*refused)["ok"], true) << refused->dump();
    }
  }

  // The gateway keeps its own records in the store now; asking again changes nothing.
  auto store = file_store ? test::read_text(temp_->state / "devices" / "paired.json") : "";
  auto again = gateway::ensure_gateway_operator_access();
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, "设备已配对");
  if (file_store) {
    EXPECT_EQ(test::read_text(temp_->state / "devices" / "paired.json"), store);
  }
  EXPECT_EQ(std::filesystem::exists(temp_->state / "devices" / "paired.json"), file_store);
}

}  // namespace
}  // namespace qm
