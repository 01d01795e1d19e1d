// The machine-identifier library the program ships beside its executable,
// loaded the way the program loads it: stable bytes derived from the
// machine id and the program's identifier, never the machine id itself.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <string>

#include "platform/host/app_identity.h"
#include "platform/host/machine_id.h"

namespace tw::host {
namespace {

using Bytes = std::array<std::uint8_t, 16>;

// The machine id as machine-id(5) writes it, from the first file that holds one.
std::optional<Bytes> machine_id() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path);
    std::string text;
    if (!std::getline(in, text) || text.size() != 32) continue;
    Bytes id{};
    bool any = false;
    for (std::size_t i = 0; i < 16; ++i) {
      id[i] = static_cast<std::uint8_t>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
      any = any || id[i] != 0;
    }
    if (any) return id;
  }
  return std::nullopt;
}

TEST(MachineIdLibrary, DerivesStableBytesFromTheMachineIdAndTheIdentifier) {
  const std::filesystem::path library = std::string(TW_BINARY_DIR) + "/app/vorlan.so";
  auto first = call_machine_id_library(library);
  ASSERT_TRUE(first.ok()) << first.error();
  const auto id = machine_id();
  if (!id) {
    // No machine id on this system: the library says so instead of inventing one.
    EXPECT_LT(first->status, 0);
    return;
  }
  ASSERT_EQ(first->status, 0);
  const std::string app(app_identifier());
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_length = 0;
  ASSERT_NE(HMAC(EVP_sha256(), id->data(), int(id->size()),
                 reinterpret_cast<const unsigned char*>(app.data()), app.size(), mac, &mac_length),
            nullptr);
  Bytes expected{};
  std::copy(mac, mac + 16, expected.begin());
  EXPECT_EQ(first->bytes, expected);
  EXPECT_NE(first->bytes, *id);

  auto second = call_machine_id_library(library);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->bytes, first->bytes);
}

}  // namespace
}  // namespace tw::host
