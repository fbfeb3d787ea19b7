// The program's own client against the shared demo instance: the protocol client and the native
// sign-in functions over real libcurl on loopback, with a session registry of their own. Each test
// gets a fresh io_context, registry and sign-in functions; the instance is shared.
#pragma once

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <string>

#include "../net/loopback.hpp"
#include "access/native_auth.hpp"
#include "access/session_registry.hpp"
#include "demo/instance.hpp"
#include "demo/school.hpp"
#include "pronote/errors.hpp"
#include "wire_client.hpp"

namespace brivel::demo::testing {

// What the program would be configured with to talk to this instance instead of the school
// service.
inline pronote::ServiceConstants client_constants(const DemoInstance& instance) {
  const ServiceConstants& c = instance.constants();
  return {c.rsa_modulus, c.rsa_exponent, c.mobile_app_id, c.bydlg};
}

// The class name and message of a protocol failure, or of whatever else `action` raised.
struct Raised {
  std::string name;
  std::string message;
};

class RealClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    brivel::testing::clear_proxy_environment();
    shared_demo_instance();
  }

  RealClient() : auth(registry, io.get_executor(), client_constants(demo())) {}

  static DemoInstance& demo() { return shared_demo_instance(); }
  static School& school() { return *demo().school(); }

  // Runs one coroutine to completion. The presence pings of signed-in sessions stay pending on
  // the io_context; they are dropped with the registry at the end of the test.
  template <class T>
  T run(asio::awaitable<T> task) {
    auto future = asio::co_spawn(io, std::move(task), asio::use_future);
    io.restart();
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      if (io.run_one() == 0) break;
    }
    return future.get();
  }

  template <class T>
  Raised raised_by(asio::awaitable<T> task) {
    try {
      run(std::move(task));
    } catch (const pronote::PronoteError& e) {
      return {std::string(e.name()), e.what()};
    } catch (const std::exception& e) {
      return {"other", e.what()};
    }
    return {"nothing", ""};
  }

  // A password sign-in of `username` on the instance under `prefix`.
  access::NativeLoginResult sign_in(const std::string& prefix = "/pronote",
                                    const std::string& username = "demo") {
    return run(auth.nativeLoginCredentials(demo().url_of(prefix), username, "demo"));
  }

  asio::io_context io;
  access::SessionRegistry registry;
  access::NativeAuth auth;
};

}  // namespace brivel::demo::testing
