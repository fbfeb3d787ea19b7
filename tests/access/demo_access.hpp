// The access layer of one program run against a demo instance: the settings name the instance,
// its service constants and the demonstration account; profiles and their key live in `folder`.
#pragma once

#include <filesystem>
#include <memory>

#include "access/access_commands.hpp"
#include "demo/instance.hpp"

namespace brivel::access::testing {

// One demo instance for the whole test program, started on first use; its thread ends with the
// process.
inline demo::DemoInstance& sharedDemoInstance() {
  static demo::DemoInstance* instance = [] {
    auto made = demo::make_demo_instance();
    made->start();
    return made.release();
  }();
  return *instance;
}

inline std::unique_ptr<AccessContext> demoAccess(host::Host& host,
                                                 const demo::DemoInstance& instance,
                                                 const std::filesystem::path& folder) {
  host.config.config_dir = folder;
  auto& s = host.config.settings;
  const auto& c = instance.constants();
  s.rsa_modulus_hex = c.rsa_modulus;
  s.rsa_exponent_hex = c.rsa_exponent;
  s.mobile_app_id = c.mobile_app_id;
  s.bydlg_guid = c.bydlg;
  s.demo_url = instance.url() + "/";
  s.demo_username = "demo";
  s.demo_password = "demo";
  return std::make_unique<AccessContext>(
      host,
      std::make_unique<ProfileKeyProvider>(nullptr,
                                           std::make_unique<FileKeyStore>(folder / "profiles.key")),
      NativeAuth::FetcherFactory{});
}

}  // namespace brivel::access::testing
