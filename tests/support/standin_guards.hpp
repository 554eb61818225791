#pragma once
// Stand-in guards for route-level tests that do not exercise the real authentication:
// "Authorization: Bearer ok" passes and the caller is taken from test headers:
//   X-Test-User  (UserID, default 6b1c5f0e-2f4a-4c1e-9d3b-0a1b2c3d4e5f)
//   X-Test-Dept  (DepartmentID, default empty)
//   X-Test-Name  (UserName)
//   X-Test-Perms (comma-separated permission codes)
#include <algorithm>
#include <sstream>

#include "router/router.hpp"

namespace testenv {

struct StandInGuards : router::AuthMiddleware {
  http::HandlerFunc RequireAuth() override {
    return [](http::Ctx& c) {
      if (c.Header("Authorization") != "Bearer ok") {
        c.AbortWithJSON(401, R"({"error":"auth_error"})");
        return;
      }
      std::string user = c.Header("X-Test-User");
      c.SetValue("UserID", user.empty() ? "6b1c5f0e-2f4a-4c1e-9d3b-0a1b2c3d4e5f" : user);
      c.SetValue("DepartmentID", c.Header("X-Test-Dept"));
      c.SetValue("UserName", c.Header("X-Test-Name"));
      std::vector<std::string> perms;
      std::stringstream ss(c.Header("X-Test-Perms"));
      for (std::string p; std::getline(ss, p, ',');) {
        if (!p.empty()) perms.push_back(p);
      }
      c.context.Store()->Set("user_permissions", perms);
    };
  }
  http::HandlerFunc RequirePermissions(std::vector<std::string> codes) override {
    return [codes](http::Ctx& c) {
      auto v = c.context.Store()->Get("user_permissions");
      auto* have = v ? std::get_if<std::vector<std::string>>(&*v) : nullptr;
      for (const auto& code : codes) {
        if (!have || std::find(have->begin(), have->end(), code) == have->end()) {
          c.AbortWithJSON(403, R"({"error":"auth_error"})");
          return;
        }
      }
    };
  }
};

}  // namespace testenv
