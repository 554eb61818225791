// The paged list of outgoing letters through HTTP against a real PostgreSQL: every filter, the
// search, every sort (and sort texts that are no column), paging over equal times, the related rows
// of a page and the refusals.
#include "integration/outgoing_fixture.hpp"

namespace {

using namespace outgoingtest;

// A letter written straight into the tables.
struct Seed {
  std::string subject = "";
  std::string status = "approved";
  // Both times are RFC 3339 texts cast to timestamptz by the insert; created_at also fills
  // updated_at, and the list's default order is newest created_at first.
  std::string created_at = "2025-01-01T00:00:00Z";
  std::string issue_date = "2025-01-01T00:00:00Z";
  std::optional<std::string> reference = std::nullopt;
  std::optional<std::string> number = std::nullopt;  // a fresh one when unset
  // Left unset, priority and institution go in as NULL and created_by falls back to caller_.
  std::optional<crypto::Uuid> priority = std::nullopt, institution = std::nullopt, created_by = std::nullopt;
  int caller_rows = 1;  // recipient rows of the caller
  // When set, deleted_at becomes now(); otherwise the CASE without ELSE leaves it NULL.
  bool deleted = false;
};

// Extends the letter fixture with direct seeding of letters and a compact rendering of the list
// answer that tests compare as a list of strings.
class OutgoingListTest : public OutgoingLetterTest {
 protected:
  // Inserts one letter and caller_rows recipient rows for caller_, then returns the new id.
  crypto::Uuid Letter(const Seed& s) {
    // $9 fills both created_at and updated_at. The value_or argument is always evaluated, so
    // seeded_ rises on every call, even when a number is given. For example, the first call
    // without a number gets "N-1".
    const auto id =
        pool_
            ->Query("INSERT INTO letters_outgoing (letter_number, reference_number, subject, priority_id, "
                    "receiver_institution_id, issue_date, status, created_by, created_at, updated_at, deleted_at) "
                    "VALUES ($1, $2, $3, $4::uuid, $5::uuid, $6::timestamptz, $7, $8::uuid, $9::timestamptz, "
                    "$9::timestamptz, CASE WHEN $10::boolean THEN now() END) RETURNING id",
                    s.number.value_or("N-" + std::to_string(++seeded_)), s.reference, s.subject, s.priority,
                    s.institution, s.issue_date, s.status, s.created_by.value_or(caller_), s.created_at, s.deleted)[0]
            .Uuid("id");
    // With zero rows the caller is no recipient and the letter stays out of the caller's list;
    // with two rows the letter must still count once.
    for (int i = 0; i < s.caller_rows; ++i) {
      pool_->Query("INSERT INTO letter_outgoing_recipients (letter_id, user_id) VALUES ($1, $2)", id, caller_);
    }
    // Keyed by the id text so that List can print the subject of each returned item.
    names_[id.String()] = s.subject;
    return id;
  }

  // The list's answer for the query: the subjects in page order, then "total=<n>".
  Strings List(const std::string& query, const std::string& user = "") {
    auto res = Do("GET", query.empty() ? "" : "?" + query, "", "", user);
    EXPECT_EQ(res.status, 200) << query << ": " << res.body;
    // On any other status, the body alone is returned, so the failing comparison shows the
    // server's error text.
    if (res.status != 200) return {res.body};
    auto d = Parse(res).at("data");
    // The data object must hold exactly these two keys, nothing more.
    EXPECT_EQ(Keys(d), (Strings{"items", "total"}));
    Strings out;
    // An id unknown to names_ turns into an empty string through operator[].
    for (const auto& item : d.at("items").as_array()) out.push_back(names_[std::string(item.at("id").as_string())]);
    // The total is appended after the page, so expectations also check the count beyond the page.
    out.push_back("total=" + std::to_string(d.at("total").as_int64()));
    return out;
  }

  int seeded_ = 0;
  std::map<std::string, std::string> names_;
};

// Six letters are seeded, but "Budget elsewhere" has no caller row and "Budget deleted" is
// soft-deleted, so at most four are ever listed.
TEST_F(OutgoingListTest, FiltersAndSearch) {
  const auto p1 = Id("INSERT INTO priorities (name, level) VALUES ('High', 1) RETURNING id");
  const auto p2 = Id("INSERT INTO priorities (name, level) VALUES ('Low', 2) RETURNING id");
  const auto i1 = Id("INSERT INTO institutions (name, type) VALUES ('Ministry', 'gov') RETURNING id");
  const auto i2 = Id("INSERT INTO institutions (name, type) VALUES ('Bank', 'private') RETURNING id");
  // The only letter not created by caller_ belongs to this user, which makes the created_by filter
  // distinguishable.
  const auto author = User("author");
  const auto l1 = Letter({.subject = "Budget plan", .created_at = "2025-01-01T01:00:00Z",
                          .issue_date = "2025-03-07T23:59:59Z", .reference = "REF-1", .priority = p1,
                          .institution = i1});
  Letter({.subject = "Audit 100% done", .status = "archived", .created_at = "2025-01-01T02:00:00Z",
          .issue_date = "2025-03-08T00:00:00Z", .priority = p2, .institution = i2, .created_by = author});
  // Its reference "budget-ref" is what lets q=BUDGET match it; the search ignores case.
  Letter({.subject = "Contract", .status = "sent", .created_at = "2025-01-01T03:00:00Z",
          .issue_date = "2025-03-06T12:00:00Z", .reference = "budget-ref", .caller_rows = 2});
  // The explicit number lets q=xb-0 show that the search also covers letter numbers, again without
  // regard to case.
  Letter({.subject = "Memo", .status = "draft", .created_at = "2025-01-01T04:00:00Z",
          .issue_date = "2025-03-01T00:00:00Z", .number = "XB-004"});
  Letter({.subject = "Budget elsewhere", .caller_rows = 0});
  Letter({.subject = "Budget deleted", .deleted = true});
  // The caller's own row on "Budget plan" is archived and "rejected": only the letter's status counts.
  pool_->Query("UPDATE letter_outgoing_recipients SET is_archived = true, status = 'rejected' WHERE letter_id = $1", l1);

  // Newest created_at first: Memo at 04:00, Contract at 03:00, Audit at 02:00, Budget plan at
  // 01:00.
  const Strings all{"Memo", "Contract", "Audit 100% done", "Budget plan", "total=4"};
  // is_archived follows the letter's own status "archived", so combining it with status=archived
  // and is_archived=false leaves nothing. to_date=2025-03-07 still takes Budget plan at 23:59:59,
  // while from_date=2025-03-08 takes Audit at 00:00:00 exactly. In the last case, filters are
  // combined with AND: status=sent and q=ref select Contract only, but p1 belongs to Budget plan.
  const std::vector<std::pair<std::string, Strings>> cases = {
      {"", all},
      {"department_id=" + crypto::Uuid::Random().String(), all},  // accepted, restricts nothing
      {"status=approved", {"Budget plan", "total=1"}},
      {"status=archived&is_archived=false", {"total=0"}},
      {"is_archived=true", {"Audit 100% done", "total=1"}},
      {"is_archived=false", {"Memo", "Contract", "Budget plan", "total=3"}},
      {"is_archived=", {"Memo", "Contract", "Budget plan", "total=3"}},  // empty: false
      {"q=BUDGET", {"Contract", "Budget plan", "total=2"}},               // subject or reference
      {"q=Bu%25plan", {"Budget plan", "total=1"}},                        // % matches any text
      {"q=xb-0", {"Memo", "total=1"}},                                    // letter number
      {"q=", all},
      {"created_by=" + author.String(), {"Audit 100% done", "total=1"}},
      {"receiver_institution_id=" + i1.String(), {"Budget plan", "total=1"}},
      {"priority_id=" + p2.String(), {"Audit 100% done", "total=1"}},
      {"to_date=2025-03-07", {"Memo", "Contract", "Budget plan", "total=3"}},  // up to 23:59:59
      {"from_date=2025-03-08", {"Audit 100% done", "total=1"}},
      {"from_date=2025-03-07&to_date=2025-03-07", {"Budget plan", "total=1"}},
      {"from_date=2025-3-7", all},  // not a date in the expected form: ignored
      {"to_date=yesterday", all},
      {"status=sent&q=ref&priority_id=" + p1.String(), {"total=0"}},
  };
  // Each case is a separate request; the query is appended to any failure.
  for (const auto& [query, want] : cases) EXPECT_EQ(List(query), want) << query;

  // A caller who is a recipient of nothing sees nothing, whatever the filters.
  const auto outsider = User("outsider").String();
  // This user has no recipient rows at all.
  EXPECT_EQ(List("", outsider), (Strings{"total=0"}));
  EXPECT_EQ(List("status=approved&q=budget", outsider), (Strings{"total=0"}));
}

// The three letters order differently by created_at (a, b, c), subject (a, b, c), status (approved
// a, draft c, sent b), issue_date (c, b, a) and letter number (c, b, a), so each sort is
// recognisable.
TEST_F(OutgoingListTest, SortingIsWhitelisted) {
  Letter({.subject = "b", .status = "sent", .created_at = "2025-01-01T10:00:00Z",
          .issue_date = "2025-01-02T00:00:00Z", .number = "N2"});
  Letter({.subject = "a", .status = "approved", .created_at = "2025-01-01T09:00:00Z",
          .issue_date = "2025-01-03T00:00:00Z", .number = "N3"});
  Letter({.subject = "c", .status = "draft", .created_at = "2025-01-01T11:00:00Z",
          .issue_date = "2025-01-01T00:00:00Z", .number = "N1"});
  // Without sort_by the order is newest first, while sort_by=created_at alone is ascending. Both
  // injection-shaped texts come back as a, b, c, the ascending order.
  const std::vector<std::pair<std::string, Strings>> cases = {
      {"", {"c", "b", "a"}},  // newest first
      {"sort_by=subject", {"a", "b", "c"}},
      {"sort_by=subject&sort_order=desc", {"c", "b", "a"}},
      {"sort_by=subject&sort_order=DESC", {"c", "b", "a"}},
      {"sort_by=subject&sort_order=Desc", {"a", "b", "c"}},  // only "desc" and "DESC" descend
      {"sort_by=status", {"a", "c", "b"}},
      {"sort_by=status&sort_order=desc", {"b", "c", "a"}},
      {"sort_by=issue_date", {"c", "b", "a"}},
      {"sort_by=letter_number&sort_order=desc", {"a", "b", "c"}},
      {"sort_by=created_at", {"a", "b", "c"}},  // oldest first without an order
      {"sort_by=description", {"a", "b", "c"}},  // not in the whitelist: created_at
      {"sort_by=subject%3B%20DROP%20TABLE%20letters_outgoing%3B--", {"a", "b", "c"}},
      {"sort_by=subject&sort_order=desc%2C%20(SELECT%201)", {"a", "b", "c"}},
  };
  for (const auto& [query, want] : cases) {
    auto got = List(query);
    // Drops the "total=" entry so only the order is compared.
    got.pop_back();
    EXPECT_EQ(got, want) << query;
  }
  // All three letters are still there after the injection-shaped sort texts.
  EXPECT_EQ(Count("SELECT count(*) FROM letters_outgoing"), 3);
}

// All seven letters share the default created_at and status, so each sort ties on every row. Three
// pages of 3 must then hold 3 + 3 + 1 rows, with every id seen exactly once.
TEST_F(OutgoingListTest, PagesOverEqualTimesNeitherRepeatNorSkip) {
  for (int i = 0; i < 7; ++i) Letter({.subject = "same " + std::to_string(i)});
  for (const std::string sort : {"", "&sort_by=subject", "&sort_by=status&sort_order=desc"}) {
    // Equal subjects too, for the subject sort.
    pool_->Query("UPDATE letters_outgoing SET subject = 'same'");
    std::set<std::string> seen;
    std::size_t rows = 0;
    for (int page = 1; page <= 3; ++page) {
      auto res = Parse(Do("GET", "?limit=3&page=" + std::to_string(page) + sort)).at("data");
      EXPECT_EQ(res.at("total"), 7);
      for (const auto& item : res.at("items").as_array()) seen.insert(std::string(item.at("id").as_string()));
      rows += res.at("items").as_array().size();
    }
    EXPECT_EQ(rows, 7u) << sort;
    EXPECT_EQ(seen.size(), 7u) << sort;
  }
  auto sizeOf = [&](const std::string& q) { return Parse(Do("GET", "?" + q)).at("data").at("items").as_array().size(); };
  // A page of 0 and a negative limit fall back to page 1 with a limit of 10, which holds all 7
  // letters.
  EXPECT_EQ(sizeOf("page=0&limit=-5"), 7u);  // page 1 of up to 10
  EXPECT_EQ(sizeOf("limit=2"), 2u);
  // With 7 letters and a limit of 2, pages 1 to 3 are full, page 4 holds 1 and page 5 is empty.
  EXPECT_EQ(sizeOf("limit=2&page=4"), 1u);
  EXPECT_EQ(sizeOf("limit=2&page=5"), 0u);
  EXPECT_EQ(sizeOf("page=&limit="), 7u);
  // sizeOf reads data.items without checking the status, so this page number must still produce an
  // answer with an items array.
  EXPECT_EQ(sizeOf("limit=3&page=9223372036854775807"), 0u);  // far past the end: an empty page
  for (int i = 0; i < 12; ++i) Letter({.subject = "more"});
  // With 19 letters the default page stops at 10, while a limit of 1000 returns all 19.
  EXPECT_EQ(sizeOf(""), 10u);
  EXPECT_EQ(sizeOf("limit=1000"), 19u);
}

TEST_F(OutgoingListTest, ItemsCarryTheirRelatedRows) {
  const auto p = Id("INSERT INTO priorities (name, level) VALUES ('High', 1) RETURNING id");
  const auto inst = Id("INSERT INTO institutions (name, type, email) VALUES ('Ministry', 'gov', 'm@x.test') RETURNING id");
  const auto dept = Id("INSERT INTO departments (name, code, path) VALUES ('Finance', 'FIN', 'FIN') RETURNING id");
  const auto other = User("other");
  // Its created_at is later than bare's default, so full comes first in the default newest-first
  // order.
  const auto full = Letter({.subject = "full", .created_at = "2025-01-02T00:00:00Z", .priority = p,
                            .institution = inst, .caller_rows = 2});
  Letter({.subject = "bare"});
  // A third recipient, primary and with a department, created after the caller's two rows yet
  // listed before them.
  pool_->Query("INSERT INTO letter_outgoing_recipients (letter_id, user_id, department_id, is_primary, created_at) "
               "VALUES ($1, $2, $3, true, '2025-01-03T00:00:00Z')",
               full, other, dept);
  // second.pdf is inserted first but uploaded later; attachments follow upload time, so first.pdf
  // leads.
  for (const std::string name : {"second.pdf", "first.pdf"}) {
    pool_->Query("INSERT INTO letter_outgoing_attachments (letter_id, file_url, file_name, file_type, uploaded_at) "
                 "VALUES ($1, 'http://files.test/' || $2::text, $2::text, 'application/pdf', $3::timestamptz)",
                 full, name, name == "first.pdf" ? "2025-01-01T00:00:00Z" : "2025-01-02T00:00:00Z");
  }
  // The step id is random and matches no flow step; the row must still appear among the approvals.
  pool_->Query("INSERT INTO letter_outgoing_approvals (letter_id, step_id, step_order, approver_id) "
               "VALUES ($1, $2, 1, $3)",
               full, crypto::Uuid::Random(), other);

  auto d = Parse(Do("GET", "")).at("data");
  // Recipient rows do not multiply the count: two letters, two items.
  EXPECT_EQ(d.at("total"), 2);  // two rows of the caller on "full": counted once
  const auto& items = d.at("items").as_array();
  ASSERT_EQ(items.size(), 2u);
  const auto& item = items[0].as_object();
  EXPECT_EQ(item.at("id").as_string(), full.String());
  EXPECT_EQ(Keys(item), (Strings{"id", "letter_number", "subject", "priority_id", "priority", "receiver_institution_id",
                                 "receiver_institution", "issue_date", "status", "created_by", "created_at",
                                 "updated_at", "recipients", "attachments", "approvals"}));
  EXPECT_EQ(item.at("priority").at("name"), "High");
  EXPECT_EQ(item.at("receiver_institution").at("email"), "m@x.test");
  const auto& recipients = item.at("recipients").as_array();
  ASSERT_EQ(recipients.size(), 3u);  // primary first, then by creation
  // The nested user carries is_active false, the zero-value times and a null department_response
  // as the list returns them.
  EXPECT_EQ(recipients[0].at("user"), (boost::json::value{{"id", other.String()},
                                                          {"name", "other"},
                                                          {"email", "other@x.test"},
                                                          {"is_active", false},
                                                          {"created_at", "0001-01-01T00:00:00Z"},
                                                          {"updated_at", "0001-01-01T00:00:00Z"},
                                                          {"department_response", nullptr}}));
  EXPECT_EQ(recipients[0].at("department"),
            (boost::json::value{{"id", dept.String()}, {"name", "Finance"}, {"code", "FIN"}, {"path", ""}}));
  EXPECT_EQ(recipients[1].at("user").at("name"), "caller");
  EXPECT_EQ(item.at("attachments").at(0).at("file_name"), "first.pdf");
  EXPECT_EQ(item.at("attachments").at(1).at("file_name"), "second.pdf");
  EXPECT_EQ(item.at("approvals").as_array().size(), 1u);
  // A letter without related rows leaves their keys out.
  EXPECT_FALSE(items[1].as_object().contains("attachments"));
  EXPECT_FALSE(items[1].as_object().contains("priority"));
  EXPECT_EQ(items[1].at("recipients").as_array().size(), 1u);
}

TEST_F(OutgoingListTest, RefusalsAndFailures) {
  // A malformed UUID, a text or fractional or overflowing number, or a non-boolean is_archived
  // each earn the same 400. An empty is_archived, by contrast, is accepted as false.
  for (const std::string query : {"created_by=nope", "priority_id=1", "receiver_institution_id=x", "page=abc",
                                  "limit=1.5", "page=99999999999999999999", "is_archived=maybe"}) {
    auto res = Do("GET", "?" + query);
    EXPECT_EQ(res.status, 400) << query;
    EXPECT_EQ(Parse(res), Error("invalid query parameters", 400)) << query;
  }
  // A failing look-up of the page's institutions fails the list, though the other look-ups succeed.
  const auto inst = Id("INSERT INTO institutions (name, type) VALUES ('Ministry', 'gov') RETURNING id");
  Letter({.subject = "addressed", .institution = inst});
  // The renamed table breaks only the institution look-up, and it runs because the seeded letter
  // names an institution.
  pool_->Query("ALTER TABLE institutions RENAME TO institutions_gone");
  auto res = Do("GET", "");
  EXPECT_EQ(res.status, 500);
  // The 500 error text names the table that failed.
  EXPECT_NE(Parse(res).at("error").as_string().find("institutions"), std::string::npos) << res.body;
}

}  // namespace
