#include "platform/lan_address.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qm::platform {
namespace {

TEST(LanAddress, the_machines_addresses_include_loopback_unless_tests_give_their_own) {
  auto addresses = machine_ipv4_addresses().value();
  EXPECT_NE(std::ranges::find(addresses, "127.0.0.1"), addresses.end());

  set_machine_ipv4_addresses_for_tests(std::vector<std::string>{"8.8.4.4"});
  EXPECT_EQ(machine_ipv4_addresses().value(), std::vector<std::string>{"8.8.4.4"});
  set_machine_ipv4_addresses_for_tests(std::nullopt);
  EXPECT_EQ(machine_ipv4_addresses().value(), addresses);
}

}  // namespace
}  // namespace qm::platform
