// The user store against a real PostgreSQL: creation (atomic, refusals), reads with profile,
// departments and roles, role assignment, memberships, the filtered list, profiles and passwords.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "platform/crypto/bcrypt.hpp"
#include "platform/json/json.hpp"
#include "processor/user_processor.hpp"
#include "processor/user_role_processor.hpp"
#include "repository/tx_manager.hpp"
#include "repository/user_department_repository.hpp"
#include "repository/user_profile_repository.hpp"
#include "repository/user_repository.hpp"
#include "support/test_env.hpp"
#include "util/error.hpp"

namespace {

using crypto::Uuid;

// A role processor that always fails (to show that a failed assignment leaves nothing behind).
struct FailingRoleProcessor : processor::UserRoleProcessor {
  // This throws on every call, so any creation that assigns a role fails at that step.
  void AssignRoleToUser(const appctx::Context&, const Uuid&, const Uuid&) override {
    throw util::Error("role store unavailable");
  }
};

// A user repository whose e-mail lookup never finds anyone, as when two creations race.
struct RacingUserRepository : repository::UserRepositoryImpl {
  using repository::UserRepositoryImpl::UserRepositoryImpl;
  // The lookup always misses, so the processor's up-front e-mail check passes and the duplicate
  // can only surface at the insert.
  entities::User GetByEmail(const appctx::Context&, const std::string&) override { throw util::NotFound(); }
};

// Records every user it is given and then throws. The create test shows that this throw does not
// fail the creation.
struct RecordingHook : processor::NovuProcessor {
  std::vector<entities::User> seen;
  void CreateSubscriber(const appctx::Context&, const entities::User& u) override {
    seen.push_back(u);
    throw util::Error("notification service not configured");
  }
};

// Real repositories and the processor all run over one fresh pool; some tests rebuild proc_ or
// build another processor with different collaborators.
class UserStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testenv::HasDatabase()) GTEST_SKIP() << "no test database";
    // The tests count rows starting from zero, so each expects this pool's database to start
    // empty.
    pool_ = testenv::FreshPool();
    users_ = repository::NewUserRepository(pool_);
    profiles_ = repository::NewUserProfileRepository(pool_);
    memberships_ = repository::NewUserDepartmentRepository(pool_);
    roles_ = processor::NewUserRoleProcessor(pool_);
    tx_ = repository::NewTxManager(pool_);
    proc_ = processor::NewUserProcessor(users_, profiles_, roles_, tx_);
  }

  // Reads the first column of the first row as an integer; it is meant for count(*) queries.
  std::int64_t Count(const std::string& sql) { return pool_->Query(sql)[0].Int(0); }

  Uuid Department(const std::string& name, const std::string& path) {
    // The code is the last ltree label: "a.b" gives "b". A path with no dot uses the whole path,
    // because a missing '.' (npos) maps to offset 0.
    auto code = path.substr(path.rfind('.') == std::string::npos ? 0 : path.rfind('.') + 1);
    return pool_->Query("INSERT INTO departments (name, code, path) VALUES ($1, $2, $3::ltree) RETURNING id", name,
                        code, path)[0]
        .Uuid(0);
  }
  Uuid Role(const std::string& code) {
    return pool_->Query("INSERT INTO roles (name, code) VALUES ($1, $2) RETURNING id", "Role " + code, code)[0].Uuid(0);
  }
  contract::UserResponse Create(const std::string& name, const std::string& email, std::optional<Uuid> role = {},
                                std::vector<Uuid> deps = {}) {
    // The password is "pw-" followed by the name, which later tests verify against.
    contract::CreateUserRequest req{name, email, "pw-" + name, role, std::move(deps)};
    return proc_->CreateUser(ctx_, req);
  }
  // ToJson gives the wire form, so the tests check both the keys and their order through it.
  boost::json::object Json(const contract::UserResponse& u) { return contract::ToJson(u).as_object(); }

  appctx::Context ctx_;
  std::shared_ptr<pg::Pool> pool_;
  // The concrete types let the tests call repository methods such as GetByEmail and
  // UpdateDepartments directly.
  std::shared_ptr<repository::UserRepositoryImpl> users_;
  std::shared_ptr<repository::UserProfileRepository> profiles_;
  std::shared_ptr<repository::UserDepartmentRepository> memberships_;
  std::shared_ptr<processor::UserRoleProcessorImpl> roles_;
  std::shared_ptr<repository::TxManager> tx_;
  std::shared_ptr<processor::UserProcessorImpl> proc_;
};

TEST_F(UserStoreTest, CreateAnswersStoredUserWithProfileAndDepartmentsButNoRoles) {
  // Departments are created in reverse path order, so the sorted answer cannot be an artefact of
  // insertion order.
  Uuid b = Department("Beta", "b"), a = Department("Alpha", "a");
  Uuid role = Role("staff");
  auto hook = std::make_shared<RecordingHook>();
  // The hook is passed as the fifth constructor argument.
  proc_ = processor::NewUserProcessor(users_, profiles_, roles_, tx_, hook);

  // b is given twice, yet the answer lists two departments, so duplicate ids collapse.
  auto u = Create("Ann", "ann@example.com", role, {b, a, b});
  auto j = Json(u);
  EXPECT_EQ(j["name"], "Ann");
  EXPECT_EQ(j["is_active"], true);
  // The role was assigned (user_role has one row), but the create answer carries no roles key.
  EXPECT_FALSE(j.contains("roles"));
  ASSERT_TRUE(j["department_response"].is_array());
  auto deps = j["department_response"].as_array();
  ASSERT_EQ(deps.size(), 2u);  // ordered by path
  EXPECT_EQ(deps[0].at("id"), json::FromUuid(a));
  EXPECT_EQ(deps[1].at("id"), json::FromUuid(b));
  auto profile = j["profile"].as_object();
  EXPECT_EQ(profile["full_name"], "Ann");
  // Timezone, locale and preferences come from the profile defaults, not from the request.
  EXPECT_EQ(profile["timezone"], "Asia/Jakarta");
  EXPECT_EQ(profile["locale"], "id-ID");
  EXPECT_EQ(profile["preferences"], boost::json::object());
  EXPECT_TRUE(profile["roles"].is_null());
  EXPECT_FALSE(profile.contains("display_name"));

  auto stored = users_->GetByEmail(ctx_, "ann@example.com");
  EXPECT_EQ(stored.Username, "ann@example.com");
  EXPECT_TRUE(crypto::BcryptVerify("pw-Ann", stored.PasswordHash));
  // Creation hashes in the "$2a$" format with cost 10.
  EXPECT_EQ(stored.PasswordHash.substr(0, 7), "$2a$10$");
  EXPECT_EQ(Count("SELECT count(*) FROM user_role"), 1);
  // The hook got the inserted record (no profile, no departments, no hash) and its failure was ignored.
  ASSERT_EQ(hook->seen.size(), 1u);
  EXPECT_EQ(hook->seen[0].ID, u.ID);
  EXPECT_FALSE(hook->seen[0].Profile.has_value());
  EXPECT_TRUE(hook->seen[0].Departments.empty());
  EXPECT_TRUE(hook->seen[0].PasswordHash.empty());
}

TEST_F(UserStoreTest, RefusedCreationsWriteNothing) {
  // One existing user with a profile and no role or departments; every refusal must leave exactly
  // this behind.
  Create("Ann", "ann@example.com");
  Uuid dep = Department("Alpha", "a");
  const std::int64_t departments = Count("SELECT count(*) FROM departments");

  struct Case {
    std::string name;
    std::function<void()> run;
    std::string error;
  };
  // In each case the user and profile are written in one transaction, so a later failure (unknown
  // department, role assignment) leaves none of them. A 73-byte password exceeds bcrypt's 72-byte
  // limit.
  std::vector<Case> cases = {
      {"existing e-mail", [&] { Create("Other", "ann@example.com"); }, "user with email ann@example.com already exists"},
      {"unknown department", [&] { Create("Bob", "bob@example.com", {}, {dep, Uuid::Random()}); },
       "failed to assign departments: record not found"},
      {"failed role assignment",
       [&] {
         // This is a separate processor whose role step always fails; fixture state is untouched.
         processor::NewUserProcessor(users_, profiles_, std::make_shared<FailingRoleProcessor>(), tx_)
             ->CreateUser(ctx_, {"Bob", "bob@example.com", "pw", Uuid::Random(), {dep}});
       },
       "failed to assign role to user: role store unavailable"},
      {"password over 72 bytes",
       [&] { proc_->CreateUser(ctx_, {"Bob", "bob@example.com", std::string(73, 'x'), {}, {}}); },
       "failed to hash password: bcrypt: password length exceeds 72 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.run();
      // Reached only if run returned without throwing.
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    // Only the first user's rows remain. The unchanged department count shows that a failed
    // creation adds no departments.
    EXPECT_EQ(Count("SELECT count(*) FROM users"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM user_profiles"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM user_role"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM user_department"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM departments"), departments);
  }
}

TEST_F(UserStoreTest, RacingDuplicateFindsTheEmailTakenAndAFailedInsertNeverLogsTheHash) {
  Create("Ann", "ann@example.com");
  // Returns the exception's text, or "no error" when run returns normally.
  auto errorOf = [](const std::function<void()>& run) {
    try {
      run();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };

  // The lookup misses the account, as when two creations race: the insert still finds the e-mail
  // taken and answers as a later creation does.
  processor::UserProcessorImpl racing(std::make_shared<RacingUserRepository>(pool_), profiles_, roles_, tx_, nullptr);
  // The insert's unique violation is mapped to the same message that the lookup path gives.
  EXPECT_EQ(errorOf([&] { racing.CreateUser(ctx_, {"Ann2", "ann@example.com", "pw", {}, {}}); }),
            "user with email ann@example.com already exists");
  EXPECT_EQ(Count("SELECT count(*) FROM users"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM user_profiles"), 1);

  // A refused insert (a name over the column's 255 characters) is logged without the hash.
  testing::internal::CaptureStdout();
  // A 256-character name is longer than the column allows; PostgreSQL reports this as SQLSTATE
  // 22001.
  std::string err = errorOf([&] { proc_->CreateUser(ctx_, {std::string(256, 'n'), "bob@example.com", "pw", {}, {}}); });
  std::string out = testing::internal::GetCapturedStdout();
  // rfind with position 0 tests whether the text starts with this prefix.
  EXPECT_EQ(err.rfind("failed to create user: ERROR: ", 0), 0u) << err;
  EXPECT_NE(err.find("(SQLSTATE 22001)"), std::string::npos) << err;
  EXPECT_NE(out.find("INSERT INTO users"), std::string::npos) << "the failed statement is logged";
  // No bcrypt prefix in the log shows the hash parameter is kept out of the logged statement.
  EXPECT_EQ(out.find("$2a$"), std::string::npos) << out;
  EXPECT_EQ(Count("SELECT count(*) FROM users"), 1);
}

TEST_F(UserStoreTest, ShownNameDepartmentsAndRoles) {
  auto plain = Create("Plain", "plain@example.com");
  // With an empty profile full_name, the shown name falls back to users.name.
  pool_->Query("UPDATE users SET name = 'Account Name' WHERE id = $1", plain.ID);
  pool_->Query("UPDATE user_profiles SET full_name = '' WHERE user_id = $1", plain.ID);
  auto noProfile = Create("Lost", "lost@example.com");
  pool_->Query("DELETE FROM user_profiles WHERE user_id = $1", noProfile.ID);
  auto named = Create("Named", "named@example.com");
  pool_->Query("UPDATE users SET name = 'Account Name' WHERE id = $1", named.ID);

  auto j = Json(proc_->GetUserByID(ctx_, plain.ID));
  EXPECT_EQ(j["name"], "Account Name");  // empty full name
  // A user with no departments gets null here, whereas the create answer gave an array.
  EXPECT_TRUE(j["department_response"].is_null());
  EXPECT_FALSE(j.contains("roles"));
  j = Json(proc_->GetUserByID(ctx_, noProfile.ID));
  EXPECT_EQ(j["name"], "Lost");
  // With no profile row, the name comes from users.name and the profile key is left out.
  EXPECT_FALSE(j.contains("profile"));
  EXPECT_EQ(Json(proc_->GetUserByID(ctx_, named.ID))["name"], "Named");  // profile full name wins

  // Key order of a full answer.
  Uuid role = Role("staff");
  // A role is assigned so that the full answer includes the roles key.
  roles_->AssignRoleToUser(ctx_, named.ID, role);
  auto full = Json(proc_->GetUserByID(ctx_, named.ID));
  std::vector<std::string> keys;
  for (const auto& kv : full) keys.emplace_back(kv.key());
  // The key order is fixed: roles come before department_response, and profile comes last.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "email", "is_active", "created_at", "updated_at", "roles",
                                             "department_response", "profile"}));
  EXPECT_EQ(full["roles"].as_array()[0].at("code"), "staff");

  try {
    proc_->GetUserByID(ctx_, Uuid::Random());
    ADD_FAILURE();
  } catch (const std::exception& e) {
    // The not-found error is wrapped with "user not found: " yet IsNotFound still recognises it.
    EXPECT_EQ(std::string(e.what()), "user not found: record not found");
    EXPECT_TRUE(util::IsNotFound(e));
  }
}

TEST_F(UserStoreTest, RoleAssignmentAndPermissions) {
  auto u = Create("Ann", "ann@example.com");
  Uuid keep = Role("keep"), gone = Role("gone");
  roles_->AssignRoleToUser(ctx_, u.ID, keep);
  // Assigning the same role twice leaves a single row.
  roles_->AssignRoleToUser(ctx_, u.ID, keep);
  EXPECT_EQ(Count("SELECT count(*) FROM user_role"), 1);
  roles_->AssignRoleToUser(ctx_, u.ID, gone);

  // Creates a permission, links it to the role and returns its id.
  auto perm = [&](const std::string& code, const Uuid& r) {
    Uuid p = pool_->Query("INSERT INTO permissions (code) VALUES ($1) RETURNING id", code)[0].Uuid(0);
    pool_->Query("INSERT INTO role_permissions (role_id, permission_id) VALUES ($1, $2)", r, p);
    return p;
  };
  Uuid shared = perm("letters_read", keep);
  // The shared permission is linked to both roles, yet it appears only once in the result.
  pool_->Query("INSERT INTO role_permissions (role_id, permission_id) VALUES ($1, $2)", gone, shared);
  perm("users_manage", gone);
  EXPECT_EQ(proc_->GetUserPermissionCodes(ctx_, u.ID), (std::vector<std::string>{"letters_read", "users_manage"}));

  // A deleted role's leftover links grant nothing; a removed assignment neither.
  pool_->Query("DELETE FROM roles WHERE id = $1", gone);
  EXPECT_EQ(proc_->GetUserPermissionCodes(ctx_, u.ID), (std::vector<std::string>{"letters_read"}));
  // The assignment is marked removed through removed_at rather than deleted, and it then grants
  // nothing.
  pool_->Query("UPDATE user_role SET removed_at = now() WHERE role_id = $1", keep);
  EXPECT_TRUE(proc_->GetUserPermissionCodes(ctx_, u.ID).empty());
  EXPECT_TRUE(proc_->GetUserRoles(ctx_, u.ID).empty());
}

TEST_F(UserStoreTest, MembershipsReplacedAndRemovedOnesIgnored) {
  Uuid a = Department("A", "a"), b = Department("B", "a.b"), c = Department("C", "c");
  auto u = Create("Ann", "ann@example.com", {}, {c, a});
  auto other = Create("Bob", "bob@example.com", {}, {a});

  // This replaces the whole set: the user moves from {c, a} to {b, c}. The entries leave every
  // other field empty.
  users_->UpdateDepartments(ctx_, u.ID, {{b, "", "", "", {}, {}}, {c, "", "", "", {}, {}}});
  auto pairs = memberships_->ListActiveByDepartmentIDs(ctx_, {a, b, c});
  EXPECT_EQ(pairs.size(), 3u);  // Ann in b and c, Bob in a
  // Only two rows remain for the user, so the dropped membership in a was deleted, not marked
  // removed.
  EXPECT_EQ(Count("SELECT count(*) FROM user_department WHERE user_id = '" + u.ID.String() + "'"), 2);

  // A removed membership is neither listed nor part of the user's departments.
  pool_->Query("UPDATE user_department SET removed_at = now() WHERE user_id = $1 AND department_id = $2", u.ID, c);
  pairs = memberships_->ListActiveByDepartmentIDs(ctx_, {c});
  EXPECT_TRUE(pairs.empty());
  auto shown = proc_->GetUserByID(ctx_, u.ID);
  // Departments is optional, and here it must be set.
  ASSERT_TRUE(shown.Departments);
  ASSERT_EQ(shown.Departments->size(), 1u);
  EXPECT_EQ((*shown.Departments)[0].ID, b);
  EXPECT_EQ((*shown.Departments)[0].Path, "a.b");
  // An empty id list gives an empty result.
  EXPECT_TRUE(memberships_->ListActiveByDepartmentIDs(ctx_, {}).empty());

  // Inside a transaction the read sees the transaction's own writes.
  tx_->WithTransaction(ctx_, [&](const appctx::Context& txctx) {
    // Clears the second user's only membership, in a, inside the transaction.
    users_->UpdateDepartments(txctx, other.ID, {});
    EXPECT_TRUE(memberships_->ListActiveByDepartmentIDs(txctx, {a}).empty());
  });
  // After WithTransaction returns, a read outside the transaction also sees the change, so the
  // lambda's normal return committed it.
  EXPECT_TRUE(memberships_->ListActiveByDepartmentIDs(ctx_, {a}).empty());
}

TEST_F(UserStoreTest, FilteredListAndMentions) {
  Uuid admin = Role("admin");
  auto ann = Create("Ann Smith", "ann@example.com", admin);
  Create("Andy Smith", "andy@example.com");
  // This user matches "SMITH" only through the e-mail domain, so the search covers e-mail and
  // ignores case.
  auto cat = Create("Cat", "cat@smith.example", admin);
  auto dan = Create("Dan", "dan@example.com", admin);
  pool_->Query("UPDATE users SET is_active = false WHERE id = $1", dan.ID);

  // The search "SMITH" with the admin role and no activity filter matches the first and third
  // users. The second has no role, and the inactive admin does not match the search, so Total is
  // 2.
  auto list = proc_->ListUsersWithFilters(ctx_, "SMITH", "admin", std::nullopt, 10, 0);
  EXPECT_EQ(list.Total, 2);
  ASSERT_EQ(list.Users.size(), 2u);
  EXPECT_EQ(list.Users[0].ID, ann.ID);  // created_at order
  EXPECT_EQ(list.Users[1].ID, cat.ID);
  ASSERT_EQ(list.Users[0].Roles.size(), 1u);
  EXPECT_EQ(list.Users[0].Roles[0].Code, "admin");

  list = proc_->ListUsersWithFilters(ctx_, "", "", false, 10, 0);
  ASSERT_EQ(list.Users.size(), 1u);
  EXPECT_EQ(list.Users[0].ID, dan.ID);

  // With limit 2 and offset 2, the third user in created_at order comes first. Total still counts
  // all 4.
  list = proc_->ListUsersWithFilters(ctx_, "", "", std::nullopt, 2, 2);
  EXPECT_EQ(list.Total, 4);
  ASSERT_EQ(list.Users.size(), 2u);
  EXPECT_EQ(list.Users[0].ID, cat.ID);
  // An offset past the end gives an empty page, but Total stays 4.
  list = proc_->ListUsersWithFilters(ctx_, "", "", std::nullopt, 2, 100);
  EXPECT_TRUE(list.Users.empty());
  EXPECT_EQ(list.Total, 4);

  // The mention list leaves out inactive users, so 3 of the 4 remain.
  auto mentions = proc_->GetActiveUsersForMention(ctx_, "", 10);
  EXPECT_EQ(mentions.size(), 3u);  // Dan is inactive
  EXPECT_FALSE(Json(mentions[1]).contains("roles"));  // Andy holds no role
}

TEST_F(UserStoreTest, ProfileUpdates) {
  auto u = Create("Ann", "ann@example.com");
  pool_->Query(
      "UPDATE user_profiles SET phone = '123', bio = 'hello', preferences = '{\"b\":1,\"a\":2}' WHERE user_id = $1",
      u.ID);
  auto before = profiles_->GetByUserID(ctx_, u.ID);

  // Only AvatarURL is set, so every other profile field must stay as it was.
  contract::UpdateUserProfileRequest avatar;
  avatar.AvatarURL = "http://store/profile/a.png";
  auto answer = proc_->UpdateUserProfile(ctx_, u.ID, avatar);
  EXPECT_EQ(answer.AvatarURL, "http://store/profile/a.png");
  auto after = profiles_->GetByUserID(ctx_, u.ID);
  EXPECT_EQ(after.AvatarURL, "http://store/profile/a.png");
  EXPECT_EQ(after.Phone, before.Phone);
  EXPECT_EQ(after.Bio, before.Bio);
  EXPECT_EQ(after.FullName, "Ann");
  EXPECT_EQ(after.Timezone, "Asia/Jakarta");
  EXPECT_EQ(json::Encode(after.Preferences.ToJson()), R"({"a":2,"b":1})");
  EXPECT_TRUE(after.CreatedAt.SameInstant(before.CreatedAt));
  // UpdatedAt advances while CreatedAt stays the same instant.
  EXPECT_TRUE(before.UpdatedAt < after.UpdatedAt);

  // Fields set to "" are written as empty, unlike absent fields; AvatarURL is absent here and
  // keeps its value.
  contract::UpdateUserProfileRequest empties;
  empties.FullName = "";
  empties.Timezone = "";
  empties.Locale = "";
  empties.Phone = "";
  proc_->UpdateUserProfile(ctx_, u.ID, empties);
  after = profiles_->GetByUserID(ctx_, u.ID);
  EXPECT_EQ(after.FullName, "");
  EXPECT_EQ(after.Timezone, "");
  EXPECT_EQ(after.Locale, "");
  EXPECT_EQ(after.Phone, "");
  EXPECT_EQ(after.AvatarURL, "http://store/profile/a.png");
  EXPECT_EQ(Json(proc_->GetUserByID(ctx_, u.ID))["name"], "Ann");  // empty full name: users.name

  // No profile yet: one is created with the table defaults.
  pool_->Query("DELETE FROM user_profiles WHERE user_id = $1", u.ID);
  // Turns the thrown error into a value so that IsNotFound can test it. A missing profile makes
  // GetUserProfile throw a not-found error.
  EXPECT_TRUE(util::IsNotFound([&]() -> util::Error {
    try {
      proc_->GetUserProfile(ctx_, u.ID);
    } catch (const util::Error& e) {
      return e;
    }
    return util::Error("no error");
  }()));
  // Updating a user with no profile creates one. Its full_name stays empty rather than copying
  // users.name, and timezone and locale take the table defaults.
  answer = proc_->UpdateUserProfile(ctx_, u.ID, avatar);
  auto created = profiles_->GetByUserID(ctx_, u.ID);
  EXPECT_EQ(created.FullName, "");
  EXPECT_EQ(created.Timezone, "Asia/Jakarta");
  EXPECT_EQ(created.Locale, "id-ID");
  // notification_prefs is encoded as an empty object, not null.
  EXPECT_EQ(json::Encode(contract::ToJson(proc_->GetUserProfile(ctx_, u.ID)).at("notification_prefs")), "{}");
}

TEST_F(UserStoreTest, ChangePassword) {
  auto u = Create("Ann", "ann@example.com");
  auto hashOf = [&] { return pool_->Query("SELECT password_hash FROM users WHERE id = $1", u.ID)[0].Str(0); };
  const std::string original = hashOf();

  struct Case {
    std::string name, current, next, error;
  };
  // The 73-byte new password fails at hashing, after the current password checked out. Either way
  // the stored hash stays unchanged.
  std::vector<Case> refused = {
      {"wrong current", "nope", "new-pw", "current password is incorrect"},
      {"too long", "pw-Ann", std::string(73, 'y'), "failed to hash new password: bcrypt: password length exceeds 72 bytes"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    try {
      proc_->ChangePassword(ctx_, u.ID, {c.current, c.next});
      ADD_FAILURE();
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_EQ(hashOf(), original);
  }

  // Hashes made by other implementations verify.
  struct Foreign {
    std::string password, hash;
  };
  std::vector<Foreign> foreign = {
      {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
      {"\xff\xff\xa3", "$2b$05$/OK.fbVrR/bpIqNJ5ianF.CE5elHaaO4EbggVDjb8P19RukzXSM3e"},
      {"other-impl-secret", "$2y$10$KPeaJGxNu0gIjgl0RN442.AkpETFfXoev318EjpZ4eyI0MnDazRWC"},
  };
  for (const auto& f : foreign) {
    SCOPED_TRACE(f.hash);
    // Each stored hash is written through pg::Secret and then must verify as the current password.
    pool_->Query("UPDATE users SET password_hash = $1 WHERE id = $2", pg::Secret{f.hash}, u.ID);
    // The processor accepts a five-character new password here.
    EXPECT_NO_THROW(proc_->ChangePassword(ctx_, u.ID, {f.password, "fresh"}));
    EXPECT_TRUE(crypto::BcryptVerify("fresh", hashOf()));
  }

  try {
    // An unknown id is answered with the wrapped not-found message.
    proc_->ChangePassword(ctx_, Uuid::Random(), {"a", "b"});
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "user not found: record not found");
  }
}

TEST_F(UserStoreTest, OnlyTheLoginLookUpReadsThePasswordHash) {
  auto u = Create("Ann", "ann@example.com");
  EXPECT_TRUE(users_->GetByID(ctx_, u.ID).PasswordHash.empty());  // the guard's look-up, on every request
  // Reading users with profiles by id leaves PasswordHash empty as well.
  EXPECT_TRUE(repository::GetUsersWithProfilesByIDs(*pool_, {u.ID}).at(0).PasswordHash.empty());
  // Only GetByEmail and GetPasswordHash return the stored hash.
  EXPECT_TRUE(crypto::BcryptVerify("pw-Ann", users_->GetByEmail(ctx_, "ann@example.com").PasswordHash));
  EXPECT_TRUE(crypto::BcryptVerify("pw-Ann", users_->GetPasswordHash(ctx_, u.ID)));
}

}  // namespace
