// Status changes of one outgoing letter requested at the same time: the status guard reads the
// letter before the write's transaction, so the write must check again under the row's lock, or
// a letter is sent (or deleted) once per request that passed the guard.
#include "integration/outgoing_fixture.hpp"

#include <future>
#include <set>

namespace {

using namespace outgoingtest;

class OutgoingRaceTest : public OutgoingLetterTest {
 protected:
  // Sends kN copies of one request at once; answers the statuses and the error texts of failures.
  std::pair<int, std::set<std::string>> Burst(const std::string& method, const std::string& path) {
    constexpr int kN = 8;
    std::vector<std::future<testenv::HttpResult>> results;
    for (int i = 0; i < kN; ++i) {
      results.push_back(std::async(std::launch::async, [&] { return Do(method, path); }));
    }
    int ok = 0;
    std::set<std::string> errors;
    for (auto& f : results) {
      auto res = f.get();
      if (res.status == 200) {
        ++ok;
      } else {
        EXPECT_EQ(res.status, 500) << res.body;
        errors.insert(std::string(Parse(res).as_object()["error"].as_string()));
      }
    }
    return {ok, errors};
  }
};

TEST_F(OutgoingRaceTest, ConcurrentSendsArchivesAndDeletesHappenOnce) {
  // Without a department the letter is approved at once.
  const auto letter = *crypto::Uuid::Parse(std::string(Create({{"subject", "s"}})["id"].as_string()));
  const std::string path = "/" + letter.String();

  auto [sent, sendErrors] = Burst("POST", path + "/send");
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(sendErrors, (std::set<std::string>{"unsupported data"}));
  auto [archived, archiveErrors] = Burst("POST", path + "/archive");
  EXPECT_EQ(archived, 1);
  EXPECT_EQ(archiveErrors, (std::set<std::string>{"unsupported data"}));
  EXPECT_EQ(Status(letter), "archived");
  EXPECT_EQ(Actions(letter), (Strings{"created", "sent", "archived"}));

  const auto draft = Draft();
  auto [deleted, deleteErrors] = Burst("DELETE", "/" + draft.String());
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(deleteErrors, (std::set<std::string>{"record not found"}));
  EXPECT_EQ(Actions(draft), (Strings{"created", "deleted"}));
}

}  // namespace
